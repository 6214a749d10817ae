package vortaline.publisher;

import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.Optional;

/** Where the entries of a zip file (a jar) lie in its bytes, read from its central directory. */
final class ZipLayout {
  /** One entry: its name, how it is stored and where its compressed bytes are. */
  record Entry(String name, int method, long crc, int dataOffset, int packedSize, int plainSize) {}

  private ZipLayout() {}

  private static int u16(byte[] b, int at) {
    return (b[at] & 0xff) | (b[at + 1] & 0xff) << 8;
  }

  private static long u32(byte[] b, int at) {
    return (u16(b, at) | (long) u16(b, at + 2) << 16) & 0xffffffffL;
  }

  /** The entries in the order of their bytes, or empty when the file is not a plain zip. */
  static Optional<List<Entry>> read(byte[] zip) {
    int eocd = -1;
    for (int at = zip.length - 22; at >= Math.max(0, zip.length - 22 - 65535); at--) {
      if (u32(zip, at) == 0x06054b50L) {
        eocd = at;
        break;
      }
    }
    if (eocd < 0) {
      return Optional.empty();
    }
    int count = u16(zip, eocd + 10);
    long cd = u32(zip, eocd + 16);
    List<Entry> entries = new ArrayList<>();
    int at = (int) Math.min(cd, zip.length);
    for (int i = 0; i < count; i++) {
      if (at + 46 > zip.length || u32(zip, at) != 0x02014b50L) {
        return Optional.empty();
      }
      int method = u16(zip, at + 10);
      long crc = u32(zip, at + 16);
      long packed = u32(zip, at + 20);
      long plain = u32(zip, at + 24);
      int nameLength = u16(zip, at + 28);
      int next = at + 46 + nameLength + u16(zip, at + 30) + u16(zip, at + 32);
      long local = u32(zip, at + 42);
      if (next > zip.length || local + 30 > zip.length || u32(zip, (int) local) != 0x04034b50L) {
        return Optional.empty();
      }
      String name = new String(zip, at + 46, nameLength, java.nio.charset.StandardCharsets.UTF_8);
      long data = local + 30 + u16(zip, (int) local + 26) + u16(zip, (int) local + 28);
      if (data + packed > zip.length || plain > Integer.MAX_VALUE) {
        return Optional.empty();
      }
      entries.add(new Entry(name, method, crc, (int) data, (int) packed, (int) plain));
      at = next;
    }
    entries.sort(Comparator.comparingInt(Entry::dataOffset));
    for (int i = 1; i < entries.size(); i++) {
      Entry before = entries.get(i - 1);
      if (before.dataOffset() + before.packedSize() > entries.get(i).dataOffset()) {
        return Optional.empty();
      }
    }
    return Optional.of(entries);
  }
}
