package vortaline.publisher;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.ByteArrayOutputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.zip.CRC32;
import java.util.zip.Deflater;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import vortaline.update.DeliveryFormatException;
import vortaline.update.PatchDecoder;
import vortaline.update.PatchFormat;
import vortaline.update.PatchResult;

/**
 * Which instruction carries each changed entry of a jar, and the decoder's answer to a patch
 * whose entries are written again from their tokens: the file rebuilt, or a damaged one refused.
 */
class PatchTokensTest {
  /** Each entry: its name, how its new bytes are compressed, and the instruction expected for it. */
  static final String[][] ENTRIES = {
    {"same.class", "6", "none"},         // unchanged: copied as bytes from the base
    {"edited.class", "6", "ENTRY"},      // bytes inserted before repeats: every later match moves, the bytes do not
    {"huffman.class", "huffman", "TOKENS"},  // a compressor this JDK cannot match at any level
    {"stored.bin", "0", "none"},         // stored blocks: matched as bytes
    {"large.txt", "6", "TOKENS"},        // rebuilding would cost more to apply than the file's budget
  };
  static byte[] base;
  static byte[] target;
  static byte[] patch;

  static byte[] content(String name, boolean second) {
    if (name.equals("edited.class")) {
      // A run of 3000 letters, four times: the later runs are matches 3000 bytes back.
      java.util.Random random = new java.util.Random(7);
      StringBuilder run = new StringBuilder();
      for (int i = 0; i < 3000; i++) {
        run.append((char) ('a' + random.nextInt(26)));
      }
      if (second) {
        run.insert(100, "dez letras");
      }
      return run.toString().repeat(4).getBytes(StandardCharsets.UTF_8);
    }
    StringBuilder b = new StringBuilder();
    int lines = name.equals("large.txt") ? 60_000 : 400;
    for (int i = 0; i < lines; i++) {
      b.append("linha ").append(name).append(' ').append(i * 31 % 977).append(" valor=").append(i % 13).append('\n');
      if (second && !name.equals("same.class") && i == lines / 2) {
        b.append("uma linha nova na versão seguinte\n");
      }
    }
    return b.toString().getBytes(StandardCharsets.UTF_8);
  }

  static byte[] deflate(byte[] plain, String how) {
    Deflater d = new Deflater(how.equals("huffman") ? 6 : Integer.parseInt(how), true);
    if (how.equals("huffman")) {
      d.setStrategy(Deflater.HUFFMAN_ONLY);
    }
    d.setInput(plain);
    d.finish();
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    byte[] buffer = new byte[65536];
    while (!d.finished()) {
      out.write(buffer, 0, d.deflate(buffer));
    }
    d.end();
    return out.toByteArray();
  }

  /** A zip of Deflate entries: local headers, data, central directory. */
  static byte[] zip(boolean second) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    ByteArrayOutputStream central = new ByteArrayOutputStream();
    for (String[] e : ENTRIES) {
      byte[] plain = content(e[0], second);
      byte[] packed = deflate(plain, second ? e[1] : "6");
      CRC32 crc = new CRC32();
      crc.update(plain);
      byte[] name = e[0].getBytes(StandardCharsets.UTF_8);
      int offset = out.size();
      int[] fields = {0x04034b50, 20, 0, 8, 0, 0, (int) crc.getValue(), packed.length, plain.length, name.length, 0};
      int[] widths = {4, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2};
      put(out, fields, widths);
      out.writeBytes(name);
      out.writeBytes(packed);
      put(central, new int[] {0x02014b50, 20, 20, 0, 8, 0, 0, (int) crc.getValue(), packed.length, plain.length,
          name.length, 0, 0, 0, 0, 0, offset}, new int[] {4, 2, 2, 2, 2, 2, 2, 4, 4, 4, 2, 2, 2, 2, 2, 4, 4});
      central.writeBytes(name);
    }
    int cd = out.size();
    out.writeBytes(central.toByteArray());
    put(out, new int[] {0x06054b50, 0, 0, ENTRIES.length, ENTRIES.length, central.size(), cd, 0},
        new int[] {4, 2, 2, 2, 2, 4, 4, 2});
    return out.toByteArray();
  }

  static void put(ByteArrayOutputStream out, int[] values, int[] widths) {
    for (int i = 0; i < values.length; i++) {
      for (int k = 0; k < widths[i]; k++) {
        out.write(values[i] >>> (8 * k));
      }
    }
  }

  @BeforeAll
  static void makePatch() throws Exception {
    base = zip(false);
    target = zip(true);
    patch = PatchEncoder.encode(base, target).patch();
  }

  @Test
  void eachChangedEntryTakesItsPathAndTheDecoderRebuildsTheFile() throws Exception {
    Map<Long, String> byCrc = new HashMap<>();
    for (ZipLayout.Entry e : ZipLayout.read(target).orElseThrow()) {
      byCrc.put(PatchDecoder.crc32(Arrays.copyOfRange(target, e.dataOffset(), e.dataOffset() + e.packedSize())),
          e.name());
    }
    Map<String, String> taken = new LinkedHashMap<>();
    for (String[] e : ENTRIES) {
      taken.put(e[0], "none");
    }
    for (PatchWalk.Instruction i : PatchWalk.instructions(PatchWalk.body(patch))) {
      if (i.op() == PatchFormat.ENTRY || i.op() == PatchFormat.TOKENS) {
        taken.put(byCrc.get(i.crc()), i.op() == PatchFormat.ENTRY ? "ENTRY" : "TOKENS");
      }
    }
    Map<String, String> expected = new LinkedHashMap<>();
    for (String[] e : ENTRIES) {
      expected.put(e[0], e[2]);
    }
    assertEquals(expected, taken);

    ByteArrayOutputStream out = new ByteArrayOutputStream();
    PatchResult r = PatchDecoder.apply(base, patch, out, (offset, length) -> {
      throw new AssertionError("nothing is fetched");
    });
    assertArrayEquals(target, out.toByteArray());
    assertEquals(List.of(3, 0), List.of(r.entriesRebuilt(), r.entriesFetched()));
  }

  @ParameterizedTest(name = "{0}")
  @CsvSource({
    "the entry's CRC-32 changed, crc",
    "a block of an unknown kind, kind",
    "a bit of a block's Huffman tables changed, header",
    "the patch cut inside the tokens, cut",
  })
  void aDamagedTokensEntryIsRefusedNotFetched(String what, String damage) throws Exception {
    byte[] body = PatchWalk.body(patch);
    PatchWalk.Instruction tokens = PatchWalk.instructions(body).stream()
        .filter(i -> i.op() == PatchFormat.TOKENS).findFirst().orElseThrow();
    byte[] bad;
    switch (damage) {
      case "crc" -> {
        body[tokens.crcAt() + 3] ^= 1;
        bad = PatchWalk.pack(patch, body);
      }
      case "kind" -> {
        body[tokens.firstBlockAt()] = 7;
        bad = PatchWalk.pack(patch, body);
      }
      case "header" -> {
        int bits = PatchWalk.skip(body, tokens.firstBlockAt() + 1);
        body[bits + 2] ^= 0x10;
        bad = PatchWalk.pack(patch, body);
      }
      default -> bad = PatchWalk.pack(patch, Arrays.copyOf(body, tokens.firstBlockAt() + 200));
    }
    assertThrows(DeliveryFormatException.class, () -> PatchDecoder.apply(base, bad, OutputStream.nullOutputStream(),
        (offset, length) -> Arrays.copyOfRange(target, (int) offset, (int) offset + length)));
  }
}
