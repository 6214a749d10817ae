package vortaline.publisher;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;
import java.util.zip.Deflater;
import java.util.zip.DeflaterOutputStream;
import java.util.zip.Inflater;
import java.util.zip.InflaterInputStream;
import vortaline.update.PatchFormat;

/** A patch's body opened for tests: its top-level instructions, where they lie, and the body packed again. */
final class PatchWalk {
  /**
   * One top-level instruction: its opcode, where it starts in the body, and for an entry its CRC-32
   * and where that lies (else -1), and for tokens where its first block's kind lies (else -1).
   */
  record Instruction(int op, int at, long crc, int crcAt, int firstBlockAt) {}

  private PatchWalk() {}

  static byte[] body(byte[] patch) throws IOException {
    Inflater inflater = new Inflater(true);
    try (InputStream in = new InflaterInputStream(new ByteArrayInputStream(patch, 4, patch.length - 4), inflater)) {
      return in.readAllBytes();
    } finally {
      inflater.end();
    }
  }

  static byte[] pack(byte[] patch, byte[] body) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    out.write(patch, 0, 4);
    try (var z = new DeflaterOutputStream(out, new Deflater(9, true))) {
      z.write(body);
    }
    return out.toByteArray();
  }

  static List<Instruction> instructions(byte[] body) {
    List<Instruction> all = new ArrayList<>();
    int[] at = {skip(body, 0) + 32};
    at[0] = skip(body, at[0]) + 32;
    for (int op = body[at[0]]; op != PatchFormat.END; op = body[at[0]]) {
      int start = at[0]++;
      long crc = -1;
      int crcAt = -1;
      int blockAt = -1;
      switch (op) {
        case PatchFormat.COPY -> {
          varint(body, at);
          varint(body, at);
        }
        case PatchFormat.ADD -> {
          int n = (int) varint(body, at);
          at[0] += n;
        }
        case PatchFormat.ENTRY -> {
          at[0]++;
          for (int i = 0; i < 4; i++) {
            varint(body, at);
          }
          crcAt = at[0];
          crc = int32(body, at[0]);
          at[0] += 4;
          inner(body, at);
        }
        case PatchFormat.TOKENS -> {
          for (int i = 0; i < 4; i++) {
            varint(body, at);
          }
          crcAt = at[0];
          crc = int32(body, at[0]);
          at[0] += 4;
          long blocks = varint(body, at);
          blockAt = at[0];
          for (long b = 0; b < blocks; b++) {
            at[0]++;
            int n = (int) (varint(body, at) + 7) / 8;
            at[0] += n;
          }
          inner(body, at);
        }
        default -> throw new IllegalArgumentException("opcode " + op);
      }
      all.add(new Instruction(op, start, crc, crcAt, blockAt));
    }
    return all;
  }

  private static void inner(byte[] body, int[] at) {
    for (int op = body[at[0]++]; op != PatchFormat.END; op = body[at[0]++]) {
      if (op == PatchFormat.COPY) {
        varint(body, at);
        varint(body, at);
      } else {
        int n = (int) varint(body, at);
        at[0] += n;
      }
    }
  }

  private static long int32(byte[] b, int at) {
    return ((b[at] & 0xffL) << 24) | ((b[at + 1] & 0xffL) << 16) | ((b[at + 2] & 0xffL) << 8) | (b[at + 3] & 0xffL);
  }

  static int skip(byte[] b, int at) {
    while ((b[at] & 0x80) != 0) {
      at++;
    }
    return at + 1;
  }

  static long varint(byte[] b, int[] at) {
    long v = 0;
    for (int shift = 0; ; shift += 7) {
      int x = b[at[0]++];
      v |= (long) (x & 0x7f) << shift;
      if ((x & 0x80) == 0) {
        return v;
      }
    }
  }
}
