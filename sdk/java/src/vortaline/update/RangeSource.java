package vortaline.update;

import java.io.IOException;

/** Where a decoder fetches a byte range of the new file's object when its Deflater differs. */
@FunctionalInterface
public interface RangeSource {
  /**
   * Reads bytes of the new file's whole object.
   *
   * @param offset the first byte
   * @param length how many bytes
   * @return exactly {@code length} bytes
   * @throws IOException when they cannot be had
   */
  byte[] read(long offset, int length) throws IOException;

  /**
   * A source that has no bytes: for callers that can fetch nothing (the publisher's own check).
   *
   * @return a source that always fails
   */
  static RangeSource none() {
    return (offset, length) -> {
      throw new IOException("no source for the bytes " + offset + "+" + length + " of the object");
    };
  }
}
