package vortaline.publisher;

import java.io.ByteArrayOutputStream;
import vortaline.update.PatchFormat;

/** The uncompressed body of a patch, written instruction by instruction. */
final class PatchBody {
  private final ByteArrayOutputStream out = new ByteArrayOutputStream();

  /** Instructions that share one source: copies are coded from the previous copy's end. */
  final class Scope {
    private long previousEnd;

    long previousEnd() {
      return previousEnd;
    }

    void copy(long at, int length) {
      out.write(PatchFormat.COPY);
      long distance = at - previousEnd;
      varint((distance << 1) ^ (distance >> 63));
      varint(length);
      previousEnd = at + length;
    }

    void add(byte[] bytes, int offset, int length) {
      if (length > 0) {
        out.write(PatchFormat.ADD);
        varint(length);
        out.write(bytes, offset, length);
      }
    }
  }

  Scope scope() {
    return new Scope();
  }

  void varint(long value) {
    while ((value & ~0x7fL) != 0) {
      out.write((int) (value & 0x7f) | 0x80);
      value >>>= 7;
    }
    out.write((int) value);
  }

  void write(int b) {
    out.write(b);
  }

  void write(byte[] bytes) {
    out.writeBytes(bytes);
  }

  void int32(long value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.write((int) (value >>> shift) & 0xff);
    }
  }

  byte[] toByteArray() {
    return out.toByteArray();
  }
}
