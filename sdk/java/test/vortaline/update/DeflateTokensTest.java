package vortaline.update;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.Random;
import java.util.zip.Deflater;
import java.util.zip.Inflater;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** Deflate streams taken apart into their tokens and written again, byte for byte. */
class DeflateTokensTest {
  /** Text with repeats, then random bytes, then text: matches, escaped literals and several blocks. */
  static byte[] sample(int size) {
    byte[] out = new byte[size];
    Random random = new Random(size);
    byte[] words = "public final class Entrada extends Objeto { int tamanho; } // ção\n"
        .getBytes(StandardCharsets.UTF_8);
    for (int i = 0; i < size; i++) {
      out[i] = i % 7000 < 5000 ? words[(i * 7 + random.nextInt(3)) % words.length] : (byte) random.nextInt(256);
    }
    return out;
  }

  static byte[] deflate(byte[] plain, int level, int strategy) {
    Deflater d = new Deflater(level, true);
    d.setStrategy(strategy);
    d.setInput(plain);
    d.finish();
    byte[] out = new byte[plain.length * 2 + 64];
    int n = 0;
    while (!d.finished()) {
      n += d.deflate(out, n, out.length - n);
    }
    d.end();
    return Arrays.copyOf(out, n);
  }

  static byte[] inflate(byte[] packed, int size) throws Exception {
    Inflater i = new Inflater(true);
    i.setInput(packed);
    byte[] out = new byte[size];
    int n = 0;
    while (!i.finished()) {
      n += i.inflate(out, n, size - n);
    }
    i.end();
    return out;
  }

  /** Walks the tokens into the bytes they stand for. */
  static byte[] expand(byte[] tokens, int size) {
    byte[] out = new byte[size];
    int n = 0;
    for (int at = 0; at < tokens.length;) {
      int t = tokens[at++] & 0xff;
      if (t == 0xFE) {
        int len = (tokens[at] & 0xff) + 3;
        int distance = ((tokens[at + 1] & 0xff) | (tokens[at + 2] & 0xff) << 8) + 1;
        at += 3;
        for (int k = 0; k < len; k++, n++) {
          out[n] = out[n - distance];
        }
      } else if (t != 0xFF) {
        out[n++] = (byte) (t == 0xFD ? tokens[at++] : t);
      }
    }
    assertEquals(size, n);
    return out;
  }

  @ParameterizedTest(name = "{0} bytes, level {1}, strategy {2}")
  @CsvSource({
    "40, 6, 0",          // a fixed-Huffman block
    "0, 6, 0",           // nothing: one fixed block with its end alone
    "20000, 1, 0",
    "20000, 6, 0",
    "20000, 9, 0",
    "300000, 6, 0",      // several dynamic blocks
    "20000, 6, 1",       // filtered
    "20000, 6, 2",       // Huffman codes alone, no match
  })
  void aStreamIsWrittenAgainFromItsTokensAlone(int size, int level, int strategy) throws Exception {
    byte[] plain = sample(size);
    byte[] packed = deflate(plain, level, strategy);
    byte[] framed = new byte[packed.length + 10];
    System.arraycopy(packed, 0, framed, 5, packed.length);
    DeflateTokens.Parsed p = DeflateTokens.parse(framed, 5, packed.length + 5, 1 << 30);
    assertEquals(packed.length, p.packedLength());
    assertArrayEquals(plain, expand(p.tokens(), size));
    assertArrayEquals(p.tokens(), DeflateTokens.tokens(framed, 5, packed.length, 1 << 30));
    assertArrayEquals(packed, DeflateTokens.encode(p.blocks(), p.tokens(), p.tokens().length, packed.length));
    assertNull(DeflateTokens.encode(p.blocks(), p.tokens(), p.tokens().length, packed.length - 1));
    assertArrayEquals(plain, inflate(packed, size));
  }

  @ParameterizedTest(name = "{0}")
  @CsvSource({
    "stored blocks are read but cannot be written again, stored",
    "a stream cut short, cut",
    "more tokens than allowed, bound",
    "tokens that end inside a block, short",
    "a match farther than the window, far",
  })
  void whatCannotBeWrittenAgainIsSaid(String what, String kind) throws Exception {
    byte[] plain = sample(20000);
    byte[] packed = deflate(plain, 6, 0);
    DeflateTokens.Parsed p = DeflateTokens.parse(packed, 0, packed.length, 1 << 30);
    switch (kind) {
      case "stored" -> {
        byte[] stored = deflate(plain, 0, 0);
        DeflateTokens.Parsed s = DeflateTokens.parse(stored, 0, stored.length, 1 << 30);
        assertNull(s.blocks());
        assertArrayEquals(plain, expand(s.tokens(), plain.length));
      }
      case "cut" -> assertThrows(DeliveryFormatException.class,
          () -> DeflateTokens.parse(packed, 0, packed.length / 2, 1 << 30));
      case "bound" -> assertThrows(DeliveryFormatException.class,
          () -> DeflateTokens.parse(packed, 0, packed.length, p.tokens().length - 1));
      case "far" -> {
        byte[] far = {'a', (byte) 0xFE, 0, (byte) 0xFF, (byte) 0xFF, (byte) 0xFF};
        assertThrows(DeliveryFormatException.class, () -> DeflateTokens.encode(
            java.util.List.of(new DeflateTokens.Block(DeflateTokens.FIXED, 0, new byte[0])), far, far.length, 100));
      }
      default -> assertThrows(DeliveryFormatException.class,
          () -> DeflateTokens.encode(p.blocks(), p.tokens(), p.tokens().length - 1, packed.length));
    }
  }
}
