package vortaline.update;

/**
 * The patch format's words. A patch is the 4 bytes {@code VLP1} followed by one raw Deflate stream
 * (no zlib header) of the body: the base file's size (varint) and SHA-256 (32 bytes), the new
 * file's size (varint) and SHA-256 (32 bytes), then instructions that write the new file from its
 * first byte to its last, each one opcode byte:
 *
 * <ul>
 *   <li>{@link #END}: the new file is complete.
 *   <li>{@link #COPY} distance length: copies {@code length} bytes of the base starting at the end
 *       of the previous copy plus the zigzag-coded {@code distance}.
 *   <li>{@link #ADD} length bytes: the bytes themselves.
 *   <li>{@link #ENTRY} level source-offset source-length plain-length packed-length crc32, then
 *       inner instructions up to their own {@link #END}: one Deflate-compressed zip entry. The inner
 *       {@link #COPY} and {@link #ADD} write the entry's uncompressed bytes, copying from the
 *       inflated bytes of the base's {@code source-length} compressed bytes at {@code
 *       source-offset} (none when the length is 0); the decoder compresses them with {@code
 *       java.util.zip.Deflater} at {@code level} (raw Deflate) and checks the result's length and
 *       CRC-32 against {@code packed-length} and {@code crc32}. Where its Deflater gives other
 *       bytes, it takes those {@code packed-length} bytes from the new file's object instead, at
 *       the offset the entry has in the new file.
 *   <li>{@link #TOKENS} source-offset source-length token-length packed-length crc32 block-count,
 *       then per block its kind (1 byte: 1 fixed, 2 dynamic), header-bits and the header's bytes,
 *       then inner instructions up to their own {@link #END}: one Deflate-compressed zip entry
 *       written again from its compressor's decisions ({@link DeflateTokens}). The inner {@link
 *       #COPY} and {@link #ADD} write the entry's {@code token-length} bytes of tokens, copying
 *       from the tokens of the base's {@code source-length} compressed bytes at {@code
 *       source-offset} (none when the length is 0); the decoder writes the tokens with each
 *       block's Huffman tables (the {@code header-bits} bits that describe them, least
 *       significant first) and checks the result's length and CRC-32 against {@code
 *       packed-length} and {@code crc32}. No match is searched for, so the entry costs about as
 *       much as reading it; a result that differs is a damaged patch.
 * </ul>
 *
 * <p>Numbers are unsigned LEB128 varints; the CRC-32 is 4 bytes, big-endian.
 */
public final class PatchFormat {
  /** The first 4 bytes of every patch. */
  public static final String MAGIC = "VLP1";
  /** The end of the instructions (or of an entry's inner instructions). */
  public static final int END = 0;
  /** Copy bytes from the base (or from the entry's inflated source). */
  public static final int COPY = 1;
  /** Bytes carried in the patch. */
  public static final int ADD = 2;
  /** One compressed zip entry rebuilt from its uncompressed bytes. */
  public static final int ENTRY = 3;
  /** One compressed zip entry written again from its compressor's tokens. */
  public static final int TOKENS = 4;

  private PatchFormat() {}
}
