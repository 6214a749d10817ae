package vortaline.publisher;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HashMap;
import java.util.Map;
import java.util.zip.DataFormatException;
import java.util.zip.Deflater;
import java.util.zip.Inflater;
import vortaline.update.PatchDecoder;
import vortaline.update.PatchFormat;
import vortaline.update.PatchResult;
import vortaline.update.RangeSource;

/**
 * Makes a patch from one exact base file to one new file. A zip file is patched entry by entry: an
 * entry whose compressed bytes changed, and that this JDK's Deflater makes again byte for byte at
 * some level, is carried as a patch of its uncompressed bytes against the base's entry of the same
 * name; everything else (headers, unchanged entries, the directory) is matched as bytes against
 * the whole base. Every patch is decoded by the library's own decoder before it is returned.
 */
final class PatchEncoder {
  /** The levels tried, the JDK's default first. */
  private static final int[] LEVELS = {6, 9, 1, 2, 3, 4, 5, 7, 8};

  /** A checked patch and how it rebuilds entries. */
  record Made(byte[] patch, int entriesRebuilt) {}

  private PatchEncoder() {}

  static Made encode(byte[] base, byte[] target) throws IOException {
    PatchBody body = new PatchBody();
    body.varint(base.length);
    body.write(vortaline.update.Sha256.digest().digest(base));
    body.varint(target.length);
    body.write(vortaline.update.Sha256.digest().digest(target));
    ByteMatcher whole = new ByteMatcher(base, 0, base.length);
    PatchBody.Scope top = body.scope();
    int cursor = 0;
    int entries = 0;
    var newLayout = ZipLayout.read(target);
    var baseLayout = ZipLayout.read(base);
    if (newLayout.isPresent() && baseLayout.isPresent()) {
      Map<String, ZipLayout.Entry> byName = new HashMap<>();
      for (ZipLayout.Entry e : baseLayout.get()) {
        byName.put(e.name(), e);
      }
      for (ZipLayout.Entry e : newLayout.get()) {
        if (e.method() != 8 || e.packedSize() == 0 || e.dataOffset() < cursor) {
          continue;
        }
        ZipLayout.Entry old = byName.get(e.name());
        if (old != null && old.crc() == e.crc() && old.packedSize() == e.packedSize()
            && Arrays.equals(base, old.dataOffset(), old.dataOffset() + old.packedSize(),
                target, e.dataOffset(), e.dataOffset() + e.packedSize())) {
          continue;  // the same bytes: the byte matcher copies them
        }
        byte[] packed = Arrays.copyOfRange(target, e.dataOffset(), e.dataOffset() + e.packedSize());
        byte[] plain = inflate(packed, e.plainSize());
        int level = plain == null ? -1 : reproducingLevel(plain, packed);
        if (level < 0) {
          continue;
        }
        whole.encode(target, cursor, e.dataOffset(), top);
        boolean withSource = old != null && old.method() == 8;
        byte[] source = withSource ? inflate(Arrays.copyOfRange(base, old.dataOffset(),
            old.dataOffset() + old.packedSize()), old.plainSize()) : null;
        body.write(PatchFormat.ENTRY);
        body.write(level);
        body.varint(source == null ? 0 : old.dataOffset());
        body.varint(source == null ? 0 : old.packedSize());
        body.varint(plain.length);
        body.varint(packed.length);
        body.int32(PatchDecoder.crc32(packed));
        PatchBody.Scope inner = body.scope();
        if (source != null && source.length >= ByteMatcher.MIN) {
          new ByteMatcher(source, 0, source.length).encode(plain, 0, plain.length, inner);
        } else {
          inner.add(plain, 0, plain.length);
        }
        body.write(PatchFormat.END);
        cursor = e.dataOffset() + e.packedSize();
        entries++;
      }
    }
    whole.encode(target, cursor, target.length, top);
    body.write(PatchFormat.END);

    ByteArrayOutputStream patch = new ByteArrayOutputStream();
    patch.writeBytes(PatchFormat.MAGIC.getBytes(StandardCharsets.US_ASCII));
    Deflater deflater = new Deflater(9, true);
    try {
      deflater.setInput(body.toByteArray());
      deflater.finish();
      byte[] buffer = new byte[65536];
      while (!deflater.finished()) {
        patch.write(buffer, 0, deflater.deflate(buffer));
      }
    } finally {
      deflater.end();
    }
    byte[] made = patch.toByteArray();
    PatchResult check = PatchDecoder.apply(base, made, OutputStream.nullOutputStream(), RangeSource.none());
    if (check.size() != target.length || check.entriesRebuilt() != entries) {
      throw new IOException("the decoder did not rebuild the file the patch was made for");
    }
    return new Made(made, entries);
  }

  private static int reproducingLevel(byte[] plain, byte[] packed) {
    for (int level : LEVELS) {
      byte[] again = PatchDecoder.deflate(plain, level, packed.length);
      if (again != null && Arrays.equals(again, packed)) {
        return level;
      }
    }
    return -1;
  }

  private static byte[] inflate(byte[] packed, int plainSize) {
    Inflater inflater = new Inflater(true);
    try {
      inflater.setInput(packed);
      byte[] plain = new byte[plainSize];
      int at = 0;
      while (at < plainSize && !inflater.finished()) {
        int n = inflater.inflate(plain, at, plainSize - at);
        if (n == 0 && inflater.needsInput()) {
          return null;
        }
        at += n;
      }
      return at == plainSize ? plain : null;
    } catch (DataFormatException e) {
      return null;
    } finally {
      inflater.end();
    }
  }
}
