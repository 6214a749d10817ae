package vortaline.update;

import java.io.BufferedInputStream;
import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.DataInputStream;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import java.util.zip.CRC32;
import java.util.zip.DataFormatException;
import java.util.zip.Deflater;
import java.util.zip.Inflater;
import java.util.zip.InflaterInputStream;

/**
 * Builds a new file from its exact base and a patch (the format of {@link PatchFormat}), with the
 * JDK alone. The base's SHA-256 is checked before anything is written, and the new file's size
 * and SHA-256 after: a result that returns is the file the publisher meant.
 */
public final class PatchDecoder {
  /** The largest file a patch may make or an entry may hold uncompressed. */
  public static final long MAX_SIZE = 1L << 30;

  private PatchDecoder() {}

  /**
   * Applies a patch held in memory.
   *
   * @param base the whole base file
   * @param patch the whole patch
   * @param out receives the new file
   * @param fetch gives ranges of the new file's object where this runtime's Deflater differs
   * @return what was made and how
   * @throws IOException a malformed patch, a wrong base, a new file that fails its check, or a
   *     failure to write or fetch
   */
  public static PatchResult apply(byte[] base, byte[] patch, OutputStream out, RangeSource fetch)
      throws IOException {
    return apply(base, new ByteArrayInputStream(patch), out, fetch);
  }

  /**
   * Applies a patch read from a stream.
   *
   * @param base the whole base file
   * @param patch the patch, from its first byte
   * @param out receives the new file
   * @param fetch gives ranges of the new file's object where this runtime's Deflater differs
   * @return what was made and how
   * @throws IOException a malformed patch, a wrong base, a new file that fails its check, or a
   *     failure to write or fetch
   */
  public static PatchResult apply(byte[] base, InputStream patch, OutputStream out, RangeSource fetch)
      throws IOException {
    byte[] magic = patch.readNBytes(4);
    if (!Arrays.equals(magic, PatchFormat.MAGIC.getBytes(StandardCharsets.US_ASCII))) {
      throw new DeliveryFormatException("not a patch: it does not start with " + PatchFormat.MAGIC);
    }
    Inflater inflater = new Inflater(true);
    try {
      DataInputStream in = new DataInputStream(new BufferedInputStream(new InflaterInputStream(patch, inflater)));
      return new Run(base, in, out, fetch).run();
    } catch (EOFException e) {
      throw new DeliveryFormatException("the patch ends before its last instruction");
    } finally {
      inflater.end();
    }
  }

  private static final class Run {
    private final byte[] base;
    private final DataInputStream in;
    private final OutputStream out;
    private final RangeSource fetch;
    private final MessageDigest digest = Sha256.digest();
    private long written;
    private long newSize;
    private int rebuilt;
    private int fetched;
    private long bytesFetched;

    Run(byte[] base, DataInputStream in, OutputStream out, RangeSource fetch) {
      this.base = base;
      this.in = in;
      this.out = out;
      this.fetch = fetch;
    }

    PatchResult run() throws IOException {
      long baseSize = varint();
      byte[] baseSha = in.readNBytes(32);
      newSize = varint();
      byte[] newSha = in.readNBytes(32);
      if (baseSize != base.length || !Arrays.equals(baseSha, Sha256.digest().digest(base))) {
        throw new DeliveryFormatException("the patch is for another base file");
      }
      if (newSize > MAX_SIZE) {
        throw new DeliveryFormatException("the patch makes a file larger than " + MAX_SIZE + " bytes");
      }
      long previousEnd = 0;
      for (int op = in.readUnsignedByte(); op != PatchFormat.END; op = in.readUnsignedByte()) {
        switch (op) {
          case PatchFormat.COPY -> {
            long from = previousEnd + zigzag(varint());
            int length = length(varint());
            if (from < 0 || from + length > base.length) {
              throw new DeliveryFormatException("a copy reaches outside the base file");
            }
            emit(base, (int) from, length);
            previousEnd = from + length;
          }
          case PatchFormat.ADD -> emit(in.readNBytes(length(varint())), 0, -1);
          case PatchFormat.ENTRY -> entry();
          case PatchFormat.TOKENS -> tokens();
          default -> throw new DeliveryFormatException("unknown instruction " + op + " in the patch");
        }
      }
      String sha = HexFormat.of().formatHex(digest.digest());
      if (written != newSize || !sha.equals(HexFormat.of().formatHex(newSha))) {
        throw new DeliveryFormatException("the file the patch made is not the one it names");
      }
      return new PatchResult(written, sha, rebuilt, fetched, bytesFetched);
    }

    private void entry() throws IOException {
      int level = in.readUnsignedByte();
      long sourceOffset = varint();
      long sourceLength = varint();
      long plainLength = varint();
      int packedLength = length(varint());
      long crc = in.readInt() & 0xffffffffL;
      if (level > 9 || sourceOffset + sourceLength > base.length || plainLength > MAX_SIZE) {
        throw new DeliveryFormatException("an entry of the patch is out of bounds");
      }
      byte[] source = inflate((int) sourceOffset, (int) sourceLength);
      byte[] plain = new byte[(int) plainLength];
      inner(source, plain);
      byte[] packed = deflate(plain, level, packedLength);
      if (packed != null && crc32(packed) == crc) {
        rebuilt++;
      } else {
        packed = fetch.read(written, packedLength);
        if (packed.length != packedLength || crc32(packed) != crc) {
          throw new DeliveryFormatException("the bytes fetched for an entry are not the entry's");
        }
        fetched++;
        bytesFetched += packedLength;
      }
      emit(packed, 0, packedLength);
    }

    private void tokens() throws IOException {
      long sourceOffset = varint();
      long sourceLength = varint();
      int tokenLength = length(varint());
      int packedLength = length(varint());
      long crc = in.readInt() & 0xffffffffL;
      long blockCount = varint();
      if (sourceOffset + sourceLength > base.length || blockCount == 0 || blockCount > tokenLength) {
        throw new DeliveryFormatException("an entry of the patch is out of bounds");
      }
      List<DeflateTokens.Block> blocks = new ArrayList<>();
      for (long b = 0; b < blockCount; b++) {
        int type = in.readUnsignedByte();
        long bits = varint();
        if (bits > 8 * 1024) {
          throw new DeliveryFormatException("a block's tables in the patch are too long");
        }
        byte[] header = new byte[(int) (bits + 7) / 8];
        in.readFully(header);
        blocks.add(new DeflateTokens.Block(type, (int) bits, header));
      }
      byte[] source = sourceLength == 0 ? new byte[0]
          : DeflateTokens.tokens(base, (int) sourceOffset, (int) sourceLength, (int) MAX_SIZE);
      byte[] tokens = new byte[tokenLength];
      inner(source, tokens);
      byte[] packed = DeflateTokens.encode(blocks, tokens, tokenLength, packedLength);
      if (packed == null || crc32(packed) != crc) {
        throw new DeliveryFormatException("an entry of the patch does not make the bytes it names");
      }
      rebuilt++;
      emit(packed, 0, packedLength);
    }

    /** Fills {@code into} from an entry's inner instructions, up to their END, copying from {@code source}. */
    private void inner(byte[] source, byte[] into) throws IOException {
      int at = 0;
      long previousEnd = 0;
      for (int op = in.readUnsignedByte(); op != PatchFormat.END; op = in.readUnsignedByte()) {
        int length;
        if (op == PatchFormat.COPY) {
          long from = previousEnd + zigzag(varint());
          length = length(varint());
          if (from < 0 || from + length > source.length || at + (long) length > into.length) {
            throw new DeliveryFormatException("a copy in an entry reaches outside its bounds");
          }
          System.arraycopy(source, (int) from, into, at, length);
          previousEnd = from + length;
        } else if (op == PatchFormat.ADD) {
          length = length(varint());
          if (at + (long) length > into.length) {
            throw new DeliveryFormatException("an entry of the patch is longer than it says");
          }
          in.readFully(into, at, length);
        } else {
          throw new DeliveryFormatException("unknown instruction " + op + " in an entry of the patch");
        }
        at += length;
      }
      if (at != into.length) {
        throw new DeliveryFormatException("an entry of the patch is shorter than it says");
      }
    }

    private byte[] inflate(int offset, int length) throws IOException {
      if (length == 0) {
        return new byte[0];
      }
      Inflater inflater = new Inflater(true);
      try {
        inflater.setInput(base, offset, length);
        ByteArrayOutputStream plain = new ByteArrayOutputStream(length * 3);
        byte[] buffer = new byte[65536];
        while (!inflater.finished()) {
          int n = inflater.inflate(buffer);
          if (n == 0 && (inflater.needsInput() || inflater.needsDictionary())) {
            throw new DeliveryFormatException("an entry the patch copies from is not whole in the base");
          }
          plain.write(buffer, 0, n);
          if (plain.size() > MAX_SIZE) {
            throw new DeliveryFormatException("an entry the patch copies from is too large");
          }
        }
        return plain.toByteArray();
      } catch (DataFormatException e) {
        throw new DeliveryFormatException("an entry the patch copies from is not Deflate data");
      } finally {
        inflater.end();
      }
    }

    private void emit(byte[] bytes, int offset, int length) throws IOException {
      int n = length < 0 ? bytes.length : length;
      if (written + n > newSize) {
        throw new DeliveryFormatException("the patch writes more than the new file's size");
      }
      out.write(bytes, offset, n);
      digest.update(bytes, offset, n);
      written += n;
    }

    private long varint() throws IOException {
      long value = 0;
      for (int shift = 0; shift < 64; shift += 7) {
        int b = in.readUnsignedByte();
        value |= (long) (b & 0x7f) << shift;
        if ((b & 0x80) == 0) {
          return value;
        }
      }
      throw new DeliveryFormatException("a number in the patch is too long");
    }

    private static int length(long value) throws DeliveryFormatException {
      if (value > MAX_SIZE) {
        throw new DeliveryFormatException("a length in the patch is too large");
      }
      return (int) value;
    }
  }

  /**
   * The raw Deflate stream this runtime makes of some bytes at a level, or null when it is longer
   * than the length expected.
   *
   * @param plain the uncompressed bytes
   * @param level 0 to 9
   * @param expected the length the publisher's bytes have
   * @return the compressed bytes, or null
   */
  public static byte[] deflate(byte[] plain, int level, int expected) {
    Deflater deflater = new Deflater(level, true);
    try {
      deflater.setInput(plain);
      deflater.finish();
      byte[] packed = new byte[expected + 1];
      int at = 0;
      while (!deflater.finished() && at < packed.length) {
        at += deflater.deflate(packed, at, packed.length - at);
      }
      return deflater.finished() && at == expected ? Arrays.copyOf(packed, at) : null;
    } finally {
      deflater.end();
    }
  }

  /**
   * The CRC-32 of some bytes, as entries in a patch name it.
   *
   * @param bytes the bytes
   * @return the CRC-32, 0 to 2<sup>32</sup>-1
   */
  public static long crc32(byte[] bytes) {
    CRC32 crc = new CRC32();
    crc.update(bytes);
    return crc.getValue();
  }

  private static long zigzag(long value) {
    return (value >>> 1) ^ -(value & 1);
  }
}
