package vortaline.update;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * A release's delivery index ({@code versoes/<versao>-<buildid>/entrega.txt}): for every file of
 * the release's manifest, its whole object and the patches that make it from exact base files;
 * and the files the release removes. Its lines, each ending in LF:
 *
 * <pre>
 * VORTALINE-ENTREGA 1
 * versao 10.2.0
 * buildid 102
 * arquivo &lt;sha256&gt; &lt;size&gt; app/Vortaline.jar
 * patch &lt;base sha256&gt; &lt;base size&gt; &lt;patch sha256&gt; &lt;patch size&gt;
 * remover app/old.jar
 * </pre>
 *
 * <p>{@code patch} lines belong to the {@code arquivo} line above them. The object of a file is
 * {@code objetos/<sha256>}, a patch {@code patches/<base sha256>-<sha256>}, both relative to the
 * delivery folder.
 *
 * @param version the release's version
 * @param buildId the release's build id
 * @param files the files of the manifest, in its order
 * @param removed the paths of earlier releases' files that this one removes
 */
public record DeliveryIndex(String version, long buildId, List<FileEntry> files, List<String> removed) {
  /** The first line. */
  public static final String HEADER = "VORTALINE-ENTREGA 1";
  /** The words that start lines, in the order they come. */
  public static final List<String> WORDS = List.of("versao", "buildid", "arquivo", "patch", "remover");
  /** The largest index a reader accepts. */
  public static final int MAX_BYTES = 4 << 20;
  /** The most files and removals an index holds. */
  public static final int MAX_FILES = 4097;
  /** The most patches one file has. */
  public static final int MAX_PATCHES = 16;

  /**
   * One file of the release.
   *
   * @param sha256 its SHA-256
   * @param size its size
   * @param path its path in the update ({@code app/...} or {@code drivers/...})
   * @param patches the patches that make it, each from one exact base
   */
  public record FileEntry(String sha256, long size, String path, List<PatchEntry> patches) {
    /**
     * Checks the values.
     *
     * @param sha256 see the record
     * @param size see the record
     * @param path see the record
     * @param patches see the record
     * @throws IllegalArgumentException when one is out of its form
     */
    public FileEntry {
      if (!Sha256.isDigest(sha256) || size < 0 || !safePath(path) || patches.size() > MAX_PATCHES) {
        throw new IllegalArgumentException("a file of the delivery index is out of its form");
      }
      patches = List.copyOf(patches);
    }

    /**
     * The whole file's object, relative to the delivery folder.
     *
     * @return {@code objetos/<sha256>}
     */
    public String objectPath() {
      return "objetos/" + sha256;
    }

    /**
     * The patch from a base, if the index has one.
     *
     * @param baseSha256 the installed file's SHA-256
     * @return the patch, or empty
     */
    public java.util.Optional<PatchEntry> patchFrom(String baseSha256) {
      return patches.stream().filter(p -> p.baseSha256().equals(baseSha256)).findFirst();
    }

    /**
     * A patch's path, relative to the delivery folder.
     *
     * @param patch one of this file's patches
     * @return {@code patches/<base sha256>-<sha256>}
     */
    public String patchPath(PatchEntry patch) {
      return "patches/" + patch.baseSha256() + "-" + sha256;
    }
  }

  /**
   * A patch from one exact base file.
   *
   * @param baseSha256 the base's SHA-256
   * @param baseSize the base's size
   * @param sha256 the patch's own SHA-256
   * @param size the patch's size
   */
  public record PatchEntry(String baseSha256, long baseSize, String sha256, long size) {
    /**
     * Checks the values.
     *
     * @param baseSha256 see the record
     * @param baseSize see the record
     * @param sha256 see the record
     * @param size see the record
     * @throws IllegalArgumentException when one is out of its form
     */
    public PatchEntry {
      if (!Sha256.isDigest(baseSha256) || !Sha256.isDigest(sha256) || baseSize < 0 || size < 0) {
        throw new IllegalArgumentException("a patch of the delivery index is out of its form");
      }
    }
  }

  /**
   * Checks the values.
   *
   * @param version see the record
   * @param buildId see the record
   * @param files see the record
   * @param removed see the record
   * @throws IllegalArgumentException when one is out of its form
   */
  public DeliveryIndex {
    if (!ChannelDocument.VERSION.matcher(version).matches() || buildId < 0
        || files.size() + removed.size() > MAX_FILES || !removed.stream().allMatch(DeliveryIndex::safePath)) {
      throw new IllegalArgumentException("the delivery index is out of its form");
    }
    files = List.copyOf(files);
    removed = List.copyOf(removed);
    Set<String> seen = new HashSet<>();
    for (FileEntry f : files) {
      if (!seen.add(f.path().toLowerCase(java.util.Locale.ROOT))) {
        throw new IllegalArgumentException("the delivery index names a file twice");
      }
    }
    for (String r : removed) {
      if (!seen.add(r.toLowerCase(java.util.Locale.ROOT))) {
        throw new IllegalArgumentException("the delivery index removes a file it names");
      }
    }
  }

  /**
   * Whether a path from outside may name a file of an update: relative, below {@code app/} or
   * {@code drivers/}, with no empty, {@code .} or {@code ..} segment, no backslash, colon or
   * control character.
   *
   * @param path the path
   * @return true when it stays inside the update's folder
   */
  public static boolean safePath(String path) {
    if (!(path.startsWith("app/") || path.startsWith("drivers/")) || path.length() > 1024) {
      return false;
    }
    for (String segment : path.split("/", -1)) {
      if (segment.isEmpty() || segment.equals(".") || segment.equals("..")) {
        return false;
      }
    }
    return path.chars().noneMatch(c -> c < 0x20 || c == 0x7f || c == '\\' || c == ':');
  }

  /**
   * The index's text.
   *
   * @return the UTF-8 bytes
   */
  public byte[] toBytes() {
    StringBuilder text = new StringBuilder(HEADER).append('\n');
    text.append("versao ").append(version).append('\n');
    text.append("buildid ").append(buildId).append('\n');
    for (FileEntry f : files) {
      text.append("arquivo ").append(f.sha256()).append(' ').append(f.size()).append(' ').append(f.path()).append('\n');
      for (PatchEntry p : f.patches()) {
        text.append("patch ").append(p.baseSha256()).append(' ').append(p.baseSize()).append(' ')
            .append(p.sha256()).append(' ').append(p.size()).append('\n');
      }
    }
    for (String r : removed) {
      text.append("remover ").append(r).append('\n');
    }
    return text.toString().getBytes(StandardCharsets.UTF_8);
  }

  /**
   * Reads an index; the caller checks its SHA-256 and size against the channel document first.
   *
   * @param bytes the index's bytes
   * @return the index
   * @throws DeliveryFormatException when it is not exactly of the form {@link #toBytes} writes
   */
  public static DeliveryIndex parse(byte[] bytes) throws DeliveryFormatException {
    if (bytes.length > MAX_BYTES) {
      throw new DeliveryFormatException("the delivery index is larger than " + MAX_BYTES + " bytes");
    }
    String[] lines = new String(bytes, StandardCharsets.UTF_8).split("\n", -1);
    if (lines.length < 4 || !lines[0].equals(HEADER) || !lines[1].startsWith("versao ")
        || !lines[2].startsWith("buildid ") || !lines[lines.length - 1].isEmpty()) {
      throw new DeliveryFormatException("the delivery index does not start with its lines");
    }
    try {
      List<FileEntry> files = new ArrayList<>();
      List<String> removed = new ArrayList<>();
      List<PatchEntry> patches = new ArrayList<>();
      String[] pending = null;
      for (int i = 3; i < lines.length - 1; i++) {
        String[] w = lines[i].split(" ", 4);
        if (w[0].equals("patch") && w.length == 4 && pending != null && removed.isEmpty()) {
          String[] p = lines[i].split(" ", -1);
          if (p.length != 5) {
            throw new DeliveryFormatException("line " + (i + 1) + " of the delivery index is malformed");
          }
          patches.add(new PatchEntry(p[1], ChannelDocument.decimal(p[2]), p[3], ChannelDocument.decimal(p[4])));
          continue;
        }
        if (pending != null) {
          files.add(new FileEntry(pending[1], ChannelDocument.decimal(pending[2]), pending[3], patches));
          pending = null;
          patches = new ArrayList<>();
        }
        if (w[0].equals("arquivo") && w.length == 4 && removed.isEmpty()) {
          pending = w;
        } else if (lines[i].startsWith("remover ")) {
          removed.add(lines[i].substring("remover ".length()));
        } else {
          throw new DeliveryFormatException("line " + (i + 1) + " of the delivery index is malformed");
        }
      }
      if (pending != null) {
        files.add(new FileEntry(pending[1], ChannelDocument.decimal(pending[2]), pending[3], patches));
      }
      DeliveryIndex index = new DeliveryIndex(lines[1].substring(7), ChannelDocument.decimal(lines[2].substring(8)),
          files, removed);
      if (!java.util.Arrays.equals(index.toBytes(), bytes)) {
        throw new DeliveryFormatException("the delivery index is not in its exact form");
      }
      return index;
    } catch (IllegalArgumentException e) {
      throw new DeliveryFormatException(e.getMessage());
    }
  }
}
