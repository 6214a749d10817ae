package vortaline.update;

import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * A raw Deflate stream taken apart into what its compressor decided (the blocks' Huffman tables and
 * the sequence of literals and matches) and written again from those decisions alone, without
 * searching for matches. The decisions travel as bytes, one token after another:
 *
 * <ul>
 *   <li>0x00 to 0xFC: that literal byte;
 *   <li>0xFD, b: the literal byte b (0xFD to 0xFF);
 *   <li>0xFE, length - 3, distance - 1 (2 bytes, little-endian): a match;
 *   <li>0xFF: the end of a block.
 * </ul>
 *
 * <p>Each block's Huffman tables travel apart from the tokens, as the exact bits that describe them
 * in the stream, so that writing the tokens again gives the same bytes.
 */
public final class DeflateTokens {
  /** A fixed-Huffman block. */
  public static final int FIXED = 1;
  /** A block with its own Huffman tables. */
  public static final int DYNAMIC = 2;

  private static final int LITERAL_ESCAPE = 0xFD;
  private static final int MATCH = 0xFE;
  private static final int END_OF_BLOCK = 0xFF;
  private static final int TABLE_BITS = 12;
  private static final int[] LENGTH_BASE = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59,
      67, 83, 99, 115, 131, 163, 195, 227, 258};
  private static final int[] LENGTH_EXTRA = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4,
      5, 5, 5, 5, 0};
  private static final int[] DISTANCE_BASE = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385,
      513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  private static final int[] DISTANCE_EXTRA = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10,
      10, 11, 11, 12, 12, 13, 13};
  private static final int[] LENGTH_ORDER = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  private static final byte[] LENGTH_CODE = new byte[259];
  private static final byte[] DISTANCE_CODE = new byte[32769];
  private static final Huffman FIXED_LITERALS;
  private static final Huffman FIXED_DISTANCES;

  static {
    for (int c = 0; c < LENGTH_BASE.length; c++) {
      for (int n = LENGTH_BASE[c]; n < LENGTH_BASE[c] + (1 << LENGTH_EXTRA[c]) && n <= 258; n++) {
        LENGTH_CODE[n] = (byte) c;
      }
    }
    LENGTH_CODE[258] = 28;
    for (int c = 0; c < DISTANCE_BASE.length; c++) {
      for (int d = DISTANCE_BASE[c]; d < DISTANCE_BASE[c] + (1 << DISTANCE_EXTRA[c]) && d <= 32768; d++) {
        DISTANCE_CODE[d] = (byte) c;
      }
    }
    int[] literals = new int[288];
    Arrays.fill(literals, 0, 144, 8);
    Arrays.fill(literals, 144, 256, 9);
    Arrays.fill(literals, 256, 280, 7);
    Arrays.fill(literals, 280, 288, 8);
    int[] distances = new int[30];
    Arrays.fill(distances, 5);
    try {
      FIXED_LITERALS = new Huffman(literals);
      FIXED_DISTANCES = new Huffman(distances);
    } catch (DeliveryFormatException e) {
      throw new ExceptionInInitializerError(e);
    }
  }

  /**
   * One block's kind and the bits of its Huffman tables as the stream holds them (none for a fixed
   * block), least significant bit first.
   *
   * @param type {@link #FIXED} or {@link #DYNAMIC}
   * @param headerBits how many bits the tables take
   * @param header the bits, {@code (headerBits + 7) / 8} bytes; not to be changed
   */
  public record Block(int type, int headerBits, byte[] header) {}

  /**
   * A stream taken apart.
   *
   * @param blocks its blocks, the last one final
   * @param tokens its tokens, each block's ending with 0xFF; not to be changed
   * @param packedLength the bytes of the stream it was read from, up to the end of its final block
   */
  public record Parsed(List<Block> blocks, byte[] tokens, int packedLength) {}

  private DeflateTokens() {}

  /**
   * Takes a raw Deflate stream apart. Stored blocks give their bytes as literals and are listed as
   * no block, so a stream with one is read for its tokens but cannot be written again alike.
   *
   * @param data holds the stream
   * @param offset where it starts
   * @param length how many bytes it may take
   * @param maxTokens the longest token sequence accepted
   * @return its blocks and tokens
   * @throws DeliveryFormatException when it is not whole Deflate data, or its tokens are longer
   */
  public static Parsed parse(byte[] data, int offset, int length, int maxTokens) throws DeliveryFormatException {
    return parse(data, offset, length, maxTokens, true);
  }

  /**
   * The tokens of a raw Deflate stream alone, as {@link #parse} gives them.
   *
   * @param data holds the stream
   * @param offset where it starts
   * @param length how many bytes it may take
   * @param maxTokens the longest token sequence accepted
   * @return its tokens
   * @throws DeliveryFormatException when it is not whole Deflate data, or its tokens are longer
   */
  public static byte[] tokens(byte[] data, int offset, int length, int maxTokens) throws DeliveryFormatException {
    return parse(data, offset, length, maxTokens, false).tokens();
  }

  private static Parsed parse(byte[] data, int offset, int length, int maxTokens, boolean keepBlocks)
      throws DeliveryFormatException {
    Bits in = new Bits(data, offset, length);
    Growing out = new Growing(Math.min(maxTokens, Math.max(64, length * 2)), maxTokens);
    List<Block> blocks = keepBlocks ? new ArrayList<>() : null;
    boolean last;
    do {
      last = in.take(1) == 1;
      int type = in.take(2);
      if (type == 0) {
        in.alignToByte();
        int n = in.take(16);
        if ((in.take(16) ^ 0xffff) != n) {
          throw new DeliveryFormatException("a stored Deflate block has a damaged length");
        }
        for (int i = 0; i < n; i++) {
          out.literal(in.take(8));
        }
        out.put(END_OF_BLOCK);
        blocks = null;
        continue;
      }
      Huffman literals;
      Huffman distances;
      long headerStart = in.bitPosition();
      if (type == 1) {
        literals = FIXED_LITERALS;
        distances = FIXED_DISTANCES;
      } else if (type == 2) {
        Huffman[] tables = readTables(in);
        literals = tables[0];
        distances = tables[1];
      } else {
        throw new DeliveryFormatException("a Deflate block of the reserved type");
      }
      if (blocks != null) {
        int bits = (int) (in.bitPosition() - headerStart);
        blocks.add(new Block(type, bits, bitsAt(data, offset, headerStart, bits)));
      }
      for (;;) {
        int symbol = literals.decode(in);
        if (symbol < 256) {
          out.literal(symbol);
        } else if (symbol == 256) {
          out.put(END_OF_BLOCK);
          break;
        } else {
          int code = symbol - 257;
          if (code >= 29) {
            throw new DeliveryFormatException("a Deflate block has an unknown length code");
          }
          int len = LENGTH_BASE[code] + in.take(LENGTH_EXTRA[code]);
          int dcode = distances.decode(in);
          if (dcode >= 30) {
            throw new DeliveryFormatException("a Deflate block has an unknown distance code");
          }
          int distance = DISTANCE_BASE[dcode] + in.take(DISTANCE_EXTRA[dcode]);
          if (len > 258 || distance > 32768) {
            throw new DeliveryFormatException("a Deflate match is out of bounds");
          }
          out.match(len, distance);
        }
      }
    } while (!last);
    return new Parsed(blocks == null || !keepBlocks ? null : List.copyOf(blocks), out.toArray(), in.bytesTaken());
  }

  /**
   * Writes a raw Deflate stream from its blocks and tokens; the last block is the final one, and
   * the stream ends on a byte boundary with zero bits.
   *
   * @param blocks the blocks, in order
   * @param tokens the tokens
   * @param tokenLength how many bytes of {@code tokens} are tokens
   * @param expected the length the stream must have
   * @return the stream, or null when it is not {@code expected} bytes long
   * @throws DeliveryFormatException when the tokens do not fit the blocks or their tables
   */
  public static byte[] encode(List<Block> blocks, byte[] tokens, int tokenLength, int expected)
      throws DeliveryFormatException {
    Writer out = new Writer(expected);
    int at = 0;
    for (int b = 0; b < blocks.size(); b++) {
      Block block = blocks.get(b);
      if (block.header().length != (block.headerBits() + 7) / 8) {
        throw new DeliveryFormatException("a block's tables are not as long as they say");
      }
      out.put(b == blocks.size() - 1 ? 1 : 0, 1);
      out.put(block.type(), 2);
      Huffman literals;
      Huffman distances;
      if (block.type() == FIXED) {
        literals = FIXED_LITERALS;
        distances = FIXED_DISTANCES;
      } else if (block.type() == DYNAMIC) {
        Bits header = new Bits(block.header(), 0, block.header().length);
        Huffman[] tables = readTables(header, false);
        if (header.bitPosition() != block.headerBits()) {
          throw new DeliveryFormatException("a block's tables are not as long as they say");
        }
        literals = tables[0];
        distances = tables[1];
        for (int i = 0; i + 8 <= block.headerBits(); i += 8) {
          out.put(block.header()[i >> 3] & 0xff, 8);
        }
        int rest = block.headerBits() & 7;
        if (rest > 0) {
          out.put(block.header()[block.headerBits() >> 3] & ((1 << rest) - 1), rest);
        }
      } else {
        throw new DeliveryFormatException("a block of an unknown kind");
      }
      for (;;) {
        if (at >= tokenLength) {
          throw new DeliveryFormatException("the tokens end inside a block");
        }
        int t = tokens[at++] & 0xff;
        if (t == END_OF_BLOCK) {
          literals.write(out, 256);
          break;
        } else if (t == MATCH) {
          if (at + 3 > tokenLength) {
            throw new DeliveryFormatException("the tokens end inside a match");
          }
          int len = (tokens[at] & 0xff) + 3;
          int distance = ((tokens[at + 1] & 0xff) | (tokens[at + 2] & 0xff) << 8) + 1;
          at += 3;
          if (distance > 32768) {
            throw new DeliveryFormatException("a token's match reaches farther than Deflate's window");
          }
          int lc = LENGTH_CODE[len];
          literals.write(out, 257 + lc);
          out.put(len - LENGTH_BASE[lc], LENGTH_EXTRA[lc]);
          int dc = DISTANCE_CODE[distance];
          distances.write(out, dc);
          out.put(distance - DISTANCE_BASE[dc], DISTANCE_EXTRA[dc]);
        } else {
          if (t == LITERAL_ESCAPE) {
            if (at >= tokenLength) {
              throw new DeliveryFormatException("the tokens end inside a literal");
            }
            t = tokens[at++] & 0xff;
          }
          literals.write(out, t);
        }
        if (out.over()) {
          return null;
        }
      }
    }
    if (at != tokenLength) {
      throw new DeliveryFormatException("tokens are left after the last block");
    }
    return out.finish();
  }

  private static Huffman[] readTables(Bits in) throws DeliveryFormatException {
    return readTables(in, true);
  }

  private static Huffman[] readTables(Bits in, boolean decoding) throws DeliveryFormatException {
    int literalCount = in.take(5) + 257;
    int distanceCount = in.take(5) + 1;
    int lengthCount = in.take(4) + 4;
    if (literalCount > 286 || distanceCount > 30) {
      throw new DeliveryFormatException("a Deflate block has too many codes");
    }
    int[] codeLengths = new int[19];
    for (int i = 0; i < lengthCount; i++) {
      codeLengths[LENGTH_ORDER[i]] = in.take(3);
    }
    Huffman lengths = new Huffman(codeLengths);
    int[] all = new int[literalCount + distanceCount];
    for (int i = 0; i < all.length;) {
      int symbol = lengths.decode(in);
      if (symbol < 16) {
        all[i++] = symbol;
        continue;
      }
      int repeat;
      int value = 0;
      if (symbol == 16) {
        if (i == 0) {
          throw new DeliveryFormatException("a Deflate block repeats a code length before the first");
        }
        value = all[i - 1];
        repeat = 3 + in.take(2);
      } else if (symbol == 17) {
        repeat = 3 + in.take(3);
      } else {
        repeat = 11 + in.take(7);
      }
      if (i + repeat > all.length) {
        throw new DeliveryFormatException("a Deflate block's code lengths run past their count");
      }
      Arrays.fill(all, i, i + repeat, value);
      i += repeat;
    }
    if (all[256] == 0) {
      throw new DeliveryFormatException("a Deflate block has no end-of-block code");
    }
    return new Huffman[] {new Huffman(Arrays.copyOf(all, literalCount), decoding),
        new Huffman(Arrays.copyOfRange(all, literalCount, all.length), decoding)};
  }

  private static byte[] bitsAt(byte[] data, int offset, long start, int count) throws DeliveryFormatException {
    byte[] out = new byte[(count + 7) / 8];
    int from = offset + (int) (start >>> 3);
    Bits in = new Bits(data, from, Math.min(out.length + 1, data.length - from));
    in.skip((int) (start & 7));
    for (int i = 0; i < count; i += 8) {
      out[i >> 3] = (byte) in.take(Math.min(8, count - i));
    }
    return out;
  }

  /** A canonical Huffman code, for decoding and for writing. */
  private static final class Huffman {
    private final int[] table;
    private final int bits;
    private final int[] count = new int[16];
    private final int[] sorted;
    private final int[] codes;

    Huffman(int[] lengths) throws DeliveryFormatException {
      this(lengths, true);
    }

    Huffman(int[] lengths, boolean decoding) throws DeliveryFormatException {
      for (int l : lengths) {
        count[l]++;
      }
      count[0] = 0;
      int longest = 1;
      for (int l = 1; l < 16; l++) {
        if (count[l] != 0) {
          longest = l;
        }
      }
      bits = decoding ? Math.min(TABLE_BITS, longest) : 0;
      table = new int[1 << bits];
      int left = 1;
      for (int l = 1; l < 16; l++) {
        left = (left << 1) - count[l];
        if (left < 0) {
          throw new DeliveryFormatException("a Deflate block's Huffman code is over-subscribed");
        }
      }
      int[] offsets = new int[16];
      for (int l = 1; l < 15; l++) {
        offsets[l + 1] = offsets[l] + count[l];
      }
      sorted = new int[lengths.length];
      for (int s = 0; s < lengths.length; s++) {
        if (lengths[s] != 0) {
          sorted[offsets[lengths[s]]++] = s;
        }
      }
      codes = new int[lengths.length];
      int code = 0;
      int[] next = new int[16];
      for (int l = 1; l < 16; l++) {
        next[l] = code;
        code = (code + count[l]) << 1;
      }
      for (int s = 0; s < lengths.length; s++) {
        int l = lengths[s];
        if (l == 0) {
          continue;
        }
        int reversed = Integer.reverse(next[l]++) >>> (32 - l);
        codes[s] = reversed | l << 16;
        if (!decoding) {
          continue;
        }
        if (l <= bits) {
          for (int i = reversed; i < table.length; i += 1 << l) {
            table[i] = s << 4 | l;
          }
        } else {
          table[reversed & ((1 << bits) - 1)] = -1;
        }
      }
    }

    int decode(Bits in) throws DeliveryFormatException {
      int peek = in.peek(15);
      int entry = table[peek & (table.length - 1)];
      if (entry > 0) {
        in.skip(entry & 15);
        return entry >>> 4;
      }
      int code = 0;
      int first = 0;
      int index = 0;
      for (int l = 1; l < 16; l++) {
        code |= peek >> (l - 1) & 1;
        int n = count[l];
        if (code - n < first) {
          in.skip(l);
          return sorted[index + (code - first)];
        }
        index += n;
        first = (first + n) << 1;
        code <<= 1;
      }
      throw new DeliveryFormatException("a Deflate block holds a code its table does not have");
    }

    void write(Writer out, int symbol) throws DeliveryFormatException {
      int code = symbol < codes.length ? codes[symbol] : 0;
      if (code == 0) {
        throw new DeliveryFormatException("a token has no code in its block's table");
      }
      out.put(code & 0xffff, code >>> 16);
    }
  }

  /** Reads bits least significant first; reading past the end is refused. */
  private static final class Bits {
    private final byte[] data;
    private final int start;
    private final int end;
    private int at;
    private long buffer;
    private int count;

    Bits(byte[] data, int offset, int length) {
      this.data = data;
      this.start = offset;
      this.end = offset + length;
      this.at = offset;
    }

    private void fill() {
      while (count <= 56 && at < end) {
        buffer |= (long) (data[at++] & 0xff) << count;
        count += 8;
      }
    }

    int peek(int n) {
      if (count < n) {
        fill();
      }
      return (int) (buffer & ((1L << n) - 1));
    }

    void skip(int n) throws DeliveryFormatException {
      if (count < n) {
        fill();
        if (count < n) {
          throw new DeliveryFormatException("a Deflate stream ends before its final block");
        }
      }
      buffer >>>= n;
      count -= n;
    }

    int take(int n) throws DeliveryFormatException {
      int v = peek(n);
      skip(n);
      return v;
    }

    void alignToByte() throws DeliveryFormatException {
      skip(count & 7);
    }

    long bitPosition() {
      return (long) (at - start) * 8 - count;
    }

    int bytesTaken() {
      return (int) ((bitPosition() + 7) / 8);
    }
  }

  /** A growing token sequence with a bound. */
  private static final class Growing {
    private byte[] bytes;
    private int length;
    private final int max;

    Growing(int initial, int max) {
      this.bytes = new byte[Math.max(16, initial)];
      this.max = max;
    }

    private void room(int n) throws DeliveryFormatException {
      if (length + n > bytes.length) {
        if ((long) length + n > max) {
          throw new DeliveryFormatException("a Deflate stream holds more tokens than allowed");
        }
        bytes = Arrays.copyOf(bytes, (int) Math.min(max, Math.max((long) length + n, bytes.length * 2L)));
      }
    }

    void put(int b) throws DeliveryFormatException {
      room(1);
      bytes[length++] = (byte) b;
    }

    void literal(int b) throws DeliveryFormatException {
      room(2);
      if (b >= LITERAL_ESCAPE) {
        bytes[length++] = (byte) LITERAL_ESCAPE;
      }
      bytes[length++] = (byte) b;
    }

    void match(int len, int distance) throws DeliveryFormatException {
      room(4);
      bytes[length++] = (byte) MATCH;
      bytes[length++] = (byte) (len - 3);
      bytes[length++] = (byte) (distance - 1);
      bytes[length++] = (byte) ((distance - 1) >>> 8);
    }

    byte[] toArray() {
      return Arrays.copyOf(bytes, length);
    }
  }

  /** Writes bits least significant first into at most one byte more than expected. */
  private static final class Writer {
    private final byte[] out;
    private int at;
    private long buffer;
    private int count;
    private boolean over;

    private final int expected;

    Writer(int expected) {
      this.expected = expected;
      out = new byte[expected + 8];
    }

    void put(int bits, int n) {
      buffer |= (long) bits << count;
      count += n;
      if (count >= 32) {
        if (at + 4 > out.length) {
          over = true;
          at = 0;
        }
        out[at] = (byte) buffer;
        out[at + 1] = (byte) (buffer >>> 8);
        out[at + 2] = (byte) (buffer >>> 16);
        out[at + 3] = (byte) (buffer >>> 24);
        at += 4;
        buffer >>>= 32;
        count -= 32;
      }
    }

    boolean over() {
      return over || at > expected;
    }

    byte[] finish() {
      while (count > 0 && at < out.length) {
        out[at++] = (byte) buffer;
        buffer >>>= 8;
        count -= 8;
      }
      return over() || at != expected ? null : Arrays.copyOf(out, at);
    }
  }
}
