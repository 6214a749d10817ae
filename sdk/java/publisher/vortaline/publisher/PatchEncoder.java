package vortaline.publisher;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.zip.DataFormatException;
import java.util.zip.Deflater;
import java.util.zip.Inflater;
import vortaline.update.DeflateTokens;
import vortaline.update.DeliveryFormatException;
import vortaline.update.PatchDecoder;
import vortaline.update.PatchFormat;
import vortaline.update.PatchResult;
import vortaline.update.RangeSource;

/**
 * Makes a patch from one exact base file to one new file. A zip file is patched entry by entry: an
 * entry whose compressed bytes changed is carried either as a patch of its uncompressed bytes
 * against the base's entry of the same name ({@link PatchFormat#ENTRY}, where this JDK's Deflater
 * makes it again byte for byte at some level), or as a patch of its Deflate tokens against that
 * entry's ({@link PatchFormat#TOKENS}, where the stream is written again alike from its tokens):
 * the smaller, unless rebuilding entries would make the patch cost more to apply than its budget
 * per byte of the new file. Everything else (headers, unchanged or stored entries, the directory)
 * is matched as bytes against the whole base. Every patch is decoded by the library's own decoder
 * before it is returned.
 */
final class PatchEncoder {
  /** The levels tried, the JDK's default first. */
  private static final int[] LEVELS = {6, 9, 1, 2, 3, 4, 5, 7, 8};
  /**
   * The apply cost of a rebuilt entry, in nanoseconds per uncompressed byte of it and of its
   * source (their compression and inflation), as measured on one core of the benchmarks' x86-64 machine.
   */
  private static final int REBUILT_COST = 20;
  /** The apply cost of an entry written from tokens, in nanoseconds per compressed byte of it and of its source. */
  private static final int TOKENS_COST = 10;
  /**
   * The estimated apply time a patch may take per byte of the file it makes, in nanoseconds: a
   * patch is kept near its smallest, which is what a client on a slow link waits for, and only an
   * entry far costlier to apply than the file's size is worth moves to tokens.
   */
  private static final int APPLY_BUDGET = 100;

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
      List<Candidate> candidates = new ArrayList<>();
      for (ZipLayout.Entry e : newLayout.get()) {
        if (e.method() != 8 || e.packedSize() == 0) {
          continue;
        }
        ZipLayout.Entry old = byName.get(e.name());
        if (old != null && old.crc() == e.crc() && old.packedSize() == e.packedSize()
            && Arrays.equals(base, old.dataOffset(), old.dataOffset() + old.packedSize(),
                target, e.dataOffset(), e.dataOffset() + e.packedSize())) {
          continue;  // the same bytes: the byte matcher copies them
        }
        ZipLayout.Entry source = old != null && old.method() == 8 ? old : null;
        byte[] packed = Arrays.copyOfRange(target, e.dataOffset(), e.dataOffset() + e.packedSize());
        byte[] tokens = tokensEntry(base, source, target, e);
        byte[] rebuilt = null;
        byte[] plain = inflate(packed, e.plainSize());
        int level = plain == null ? -1 : reproducingLevel(plain, packed);
        if (level >= 0) {
          rebuilt = rebuiltEntry(base, source, plain, packed, level);
        }
        if (tokens != null || rebuilt != null) {
          candidates.add(new Candidate(e, source, tokens, rebuilt));
        }
      }
      Map<ZipLayout.Entry, byte[]> chosen = choose(candidates, target.length);
      for (ZipLayout.Entry e : newLayout.get()) {
        byte[] instruction = chosen.get(e);
        if (instruction == null || e.dataOffset() < cursor) {
          continue;
        }
        whole.encode(target, cursor, e.dataOffset(), top);
        body.write(instruction);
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

  /** The entry as a {@link PatchFormat#TOKENS} instruction, or null when its stream is not written again alike. */
  private static byte[] tokensEntry(byte[] base, ZipLayout.Entry old, byte[] target, ZipLayout.Entry e) {
    DeflateTokens.Parsed parsed;
    try {
      parsed = DeflateTokens.parse(target, e.dataOffset(), e.packedSize(), (int) PatchDecoder.MAX_SIZE);
      if (parsed.blocks() == null || parsed.packedLength() != e.packedSize()) {
        return null;
      }
      byte[] again = DeflateTokens.encode(parsed.blocks(), parsed.tokens(), parsed.tokens().length, e.packedSize());
      if (again == null || !Arrays.equals(again, 0, again.length, target, e.dataOffset(), e.dataOffset() + e.packedSize())) {
        return null;
      }
    } catch (DeliveryFormatException x) {
      return null;
    }
    byte[] source = null;
    if (old != null) {
      try {
        source = DeflateTokens.parse(base, old.dataOffset(), old.packedSize(), (int) PatchDecoder.MAX_SIZE).tokens();
      } catch (DeliveryFormatException x) {
        source = null;
      }
    }
    PatchBody body = new PatchBody();
    body.write(PatchFormat.TOKENS);
    body.varint(source == null ? 0 : old.dataOffset());
    body.varint(source == null ? 0 : old.packedSize());
    body.varint(parsed.tokens().length);
    body.varint(e.packedSize());
    body.int32(PatchDecoder.crc32(Arrays.copyOfRange(target, e.dataOffset(), e.dataOffset() + e.packedSize())));
    body.varint(parsed.blocks().size());
    for (DeflateTokens.Block b : parsed.blocks()) {
      body.write(b.type());
      body.varint(b.headerBits());
      body.write(b.header());
    }
    return inner(body, source, parsed.tokens());
  }

  /** The entry as an {@link PatchFormat#ENTRY} instruction. */
  private static byte[] rebuiltEntry(byte[] base, ZipLayout.Entry old, byte[] plain, byte[] packed, int level) {
    byte[] source = old == null ? null : inflate(Arrays.copyOfRange(base, old.dataOffset(),
        old.dataOffset() + old.packedSize()), old.plainSize());
    PatchBody body = new PatchBody();
    body.write(PatchFormat.ENTRY);
    body.write(level);
    body.varint(source == null ? 0 : old.dataOffset());
    body.varint(source == null ? 0 : old.packedSize());
    body.varint(plain.length);
    body.varint(packed.length);
    body.int32(PatchDecoder.crc32(packed));
    return inner(body, source, plain);
  }

  /** Ends an entry's instruction with the inner instructions that make {@code made} from {@code source} (or none). */
  private static byte[] inner(PatchBody body, byte[] source, byte[] made) {
    PatchBody.Scope inner = body.scope();
    if (source != null && source.length >= ByteMatcher.MIN) {
      new ByteMatcher(source, 0, source.length).encode(made, 0, made.length, inner);
    } else {
      inner.add(made, 0, made.length);
    }
    body.write(PatchFormat.END);
    return body.toByteArray();
  }

  /** A changed entry and the instructions that may carry it (null where one cannot). */
  private record Candidate(ZipLayout.Entry entry, ZipLayout.Entry source, byte[] tokens, byte[] rebuilt) {
    long tokensCost() {
      return (long) TOKENS_COST * (entry.packedSize() + (source == null ? 0 : source.packedSize()));
    }

    long rebuiltCost() {
      return (long) REBUILT_COST * (entry.plainSize() + (source == null ? 0 : source.plainSize()));
    }
  }

  /**
   * The instruction of each entry: the smaller one in the patch, then, while the estimated cost
   * of applying the patch is over its budget, the entries that give back the most cost for the
   * fewest bytes change from {@link PatchFormat#ENTRY} to {@link PatchFormat#TOKENS}.
   */
  private static Map<ZipLayout.Entry, byte[]> choose(List<Candidate> candidates, int targetSize) {
    Map<ZipLayout.Entry, byte[]> chosen = new HashMap<>();
    long cost = 0;
    List<Candidate> switchable = new ArrayList<>();
    Map<Candidate, long[]> sizes = new HashMap<>();
    for (Candidate c : candidates) {
      if (c.tokens() == null || c.rebuilt() == null) {
        chosen.put(c.entry(), c.tokens() == null ? c.rebuilt() : c.tokens());
        cost += c.tokens() == null ? c.rebuiltCost() : c.tokensCost();
        continue;
      }
      long t = deflatedSize(c.tokens());
      long r = deflatedSize(c.rebuilt());
      if (t <= r) {
        chosen.put(c.entry(), c.tokens());
        cost += c.tokensCost();
      } else {
        chosen.put(c.entry(), c.rebuilt());
        cost += c.rebuiltCost();
        sizes.put(c, new long[] {t - r});
        switchable.add(c);
      }
    }
    long budget = (long) APPLY_BUDGET * targetSize;
    switchable.sort(Comparator.comparingDouble((Candidate c) ->
        -(double) (c.rebuiltCost() - c.tokensCost()) / Math.max(1, sizes.get(c)[0])));
    for (Candidate c : switchable) {
      if (cost <= budget) {
        break;
      }
      if (c.rebuiltCost() > c.tokensCost()) {
        chosen.put(c.entry(), c.tokens());
        cost -= c.rebuiltCost() - c.tokensCost();
      }
    }
    return chosen;
  }

  static int deflatedSize(byte[] bytes) {
    Deflater deflater = new Deflater(9, true);
    try {
      deflater.setInput(bytes);
      deflater.finish();
      byte[] buffer = new byte[65536];
      int n = 0;
      while (!deflater.finished()) {
        n += deflater.deflate(buffer);
      }
      return n;
    } finally {
      deflater.end();
    }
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
