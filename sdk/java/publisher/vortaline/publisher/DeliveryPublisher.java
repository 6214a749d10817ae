package vortaline.publisher;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.time.Duration;
import java.time.Instant;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import vortaline.update.ChannelDocument;
import vortaline.update.DeliveryIndex;
import vortaline.update.PatchDecoder;
import vortaline.update.RangeSource;
import vortaline.update.Sha256;

/**
 * Writes a signed update into a delivery folder that any HTTP server serves as it is: its files as
 * content-addressed objects, patches from the files of the last K releases of the folder, the
 * release's manifest, signature, delivery index and key statements (when a successor key signed it),
 * and last the channel document, signed by the publisher's tool. Re-running it keeps what is already there.
 *
 * <pre>
 * publish-delivery --delivery DIR --channel NAME --update DIR --tool vortaline-publicar
 *                  --key KEY.pem [--pass-file FILE | --allow-unprotected-key] [--bases K] [--channel-days N]
 * publish-delivery --renew-channel --delivery DIR --channel NAME --tool ... --key ... [--channel-days N]
 * </pre>
 *
 * <p>--allow-unprotected-key is passed on to the publisher's tool, which then signs with a key
 * stored without a passphrase (a build's development key).
 */
public final class DeliveryPublisher {
  static final int DEFAULT_BASES = 3;
  static final int DEFAULT_CHANNEL_DAYS = 7;
  static final String HISTORY = "versoes.txt";

  private final Map<String, String> options;
  private final Path delivery;
  private final long started = System.nanoTime();

  private DeliveryPublisher(Map<String, String> options) {
    this.options = options;
    this.delivery = Path.of(required("--delivery"));
  }

  /** One file of a manifest. */
  record ManifestFile(String sha256, long size, String path) {}

  /** What a manifest says, read as far as the delivery needs it. */
  record Manifest(String version, long buildId, String keyId, List<ManifestFile> files) {
    static Manifest read(Path file) throws IOException {
      String version = null;
      long buildId = -1;
      String keyId = "";
      List<ManifestFile> files = new ArrayList<>();
      for (String line : Files.readAllLines(file, StandardCharsets.UTF_8)) {
        String[] w = line.split(" ", 3);
        if (w[0].equals("versao") && w.length == 2) {
          version = w[1];
        } else if (w[0].equals("buildid") && w.length == 2) {
          buildId = Long.parseLong(w[1]);
        } else if (w[0].equals("key_id") && w.length == 2) {
          keyId = w[1];
        } else if (w.length == 3 && Sha256.isDigest(w[0])) {
          files.add(new ManifestFile(w[0], Long.parseLong(w[1]), w[2]));
        }
      }
      if (version == null || buildId < 0 || files.isEmpty()) {
        throw new IOException(file + " is not a manifest");
      }
      return new Manifest(version, buildId, keyId, files);
    }

    String folderName() {
      return version + "-" + buildId;
    }
  }

  /**
   * Runs the publisher.
   *
   * @param args the command line
   */
  public static void main(String[] args) {
    int code = run(args);
    if (code != 0) {
      System.exit(code);
    }
  }

  /** Runs the publisher; 0 done, 1 refused or failed, 2 bad command line. */
  static int run(String[] args) {
    Map<String, String> options = new HashMap<>();
    for (int i = 0; i < args.length; i++) {
      if (args[i].equals("--renew-channel") || args[i].equals("--allow-unprotected-key")) {
        options.put(args[i], "");
      } else if (args[i].startsWith("--") && i + 1 < args.length) {
        options.put(args[i], args[++i]);
      } else {
        System.err.println("publish-delivery: unknown argument " + args[i]);
        return 2;
      }
    }
    try {
      DeliveryPublisher publisher = new DeliveryPublisher(options);
      if (options.containsKey("--renew-channel")) {
        publisher.renewChannel();
      } else {
        publisher.publish();
      }
    } catch (IOException | IllegalArgumentException e) {
      System.err.println("publish-delivery: " + e.getMessage());
      return 1;
    }
    return 0;
  }

  private String required(String name) {
    String value = options.get(name);
    if (value == null) {
      throw new IllegalArgumentException("missing " + name);
    }
    return value;
  }

  private void step(String name, long since) {
    System.out.printf("step %s %.2f s%n", name, (System.nanoTime() - since) / 1e9);
  }

  private void publish() throws IOException {
    Path update = Path.of(required("--update"));
    String channel = required("--channel");
    int k = Integer.parseInt(options.getOrDefault("--bases", Integer.toString(DEFAULT_BASES)));
    long t = System.nanoTime();
    Manifest manifest = Manifest.read(update.resolve("manifesto.txt"));
    if (!Files.isRegularFile(update.resolve("manifesto.sig"))) {
      throw new IOException(update + " has no manifesto.sig: sign the update first");
    }
    requireReleaseKey(manifest);
    ChannelDocument current = readChannel(channel);
    if (current != null && current.buildId() > manifest.buildId()) {
      throw new IOException("the channel " + channel + " already offers build " + current.buildId()
          + ", later than " + manifest.buildId() + "; nothing was written");
    }
    Path objects = Files.createDirectories(delivery.resolve("objetos"));
    Path patches = Files.createDirectories(delivery.resolve("patches"));
    int written = 0;
    for (ManifestFile f : manifest.files()) {
      Path object = objects.resolve(f.sha256());
      if (!Files.exists(object)) {
        byte[] bytes = Files.readAllBytes(update.resolve(f.path()));
        if (bytes.length != f.size() || !Sha256.hex(bytes).equals(f.sha256())) {
          throw new IOException(f.path() + " is not the file its manifest names");
        }
        writeAtomically(object, bytes);
        written++;
      }
    }
    step("objects (" + written + " new of " + manifest.files().size() + ")", t);

    t = System.nanoTime();
    List<String> history = readHistory();
    history.remove(manifest.folderName());
    List<Manifest> bases = new ArrayList<>();
    for (int i = history.size() - 1; i >= 0 && bases.size() < k; i--) {
      bases.add(Manifest.read(delivery.resolve("versoes").resolve(history.get(i)).resolve("manifesto.txt")));
    }
    List<DeliveryIndex.FileEntry> entries = new ArrayList<>();
    List<String> summary = new ArrayList<>();
    int made = 0;
    for (ManifestFile f : manifest.files()) {
      List<DeliveryIndex.PatchEntry> list = new ArrayList<>();
      StringBuilder line = new StringBuilder("file " + f.path() + " full=" + f.size());
      Map<String, DeliveryIndex.PatchEntry> done = new LinkedHashMap<>();
      for (Manifest b : bases) {
        ManifestFile old = baseFile(b, f);
        String bytes;
        if (old == null) {
          bytes = Long.toString(f.size());
        } else if (old.sha256().equals(f.sha256())) {
          bytes = "0";
        } else {
          DeliveryIndex.PatchEntry p = done.get(old.sha256());
          if (p == null && list.size() < DeliveryIndex.MAX_PATCHES) {
            Path patchFile = patches.resolve(old.sha256() + "-" + f.sha256());
            byte[] base = Files.readAllBytes(objects.resolve(old.sha256()));
            byte[] patch;
            if (Files.exists(patchFile)) {
              patch = Files.readAllBytes(patchFile);
              PatchDecoder.apply(base, patch, OutputStream.nullOutputStream(), RangeSource.none());
            } else {
              long one = System.nanoTime();
              patch = PatchEncoder.encode(base, Files.readAllBytes(objects.resolve(f.sha256()))).patch();
              // The progress of the longest step: one line per patch made.
              System.out.printf("patch %s from %s: %d bytes, %.2f s%n", f.path(), b.folderName(), patch.length,
                  (System.nanoTime() - one) / 1e9);
              if (patch.length < f.size()) {
                writeAtomically(patchFile, patch);
                made++;
              }
            }
            if (patch.length < f.size()) {
              p = new DeliveryIndex.PatchEntry(old.sha256(), old.size(), Sha256.hex(patch), patch.length);
              done.put(old.sha256(), p);
              list.add(p);
            }
          }
          bytes = p == null ? Long.toString(f.size()) : Long.toString(p.size());
        }
        line.append(" from_").append(b.folderName()).append('=').append(bytes);
      }
      entries.add(new DeliveryIndex.FileEntry(f.sha256(), f.size(), f.path(), list));
      summary.add(line.toString());
    }
    step("patches (" + made + " made, bases " + bases.size() + ")", t);
    summary.forEach(System.out::println);

    t = System.nanoTime();
    // Every file of the bases that the new release no longer has, so that a client on any of them
    // ends with exactly the new release's files.
    List<String> removed = new ArrayList<>();
    java.util.Set<String> seen = new java.util.HashSet<>();
    manifest.files().forEach(f -> seen.add(f.path().toLowerCase(java.util.Locale.ROOT)));
    for (Manifest b : bases) {
      for (ManifestFile old : b.files()) {
        if (seen.add(old.path().toLowerCase(java.util.Locale.ROOT))) {
          removed.add(old.path());
        }
      }
    }
    DeliveryIndex index = new DeliveryIndex(manifest.version(), manifest.buildId(), entries, removed);
    byte[] indexBytes = index.toBytes();
    byte[] manifestBytes = Files.readAllBytes(update.resolve("manifesto.txt"));
    Path release = Files.createDirectories(delivery.resolve("versoes").resolve(manifest.folderName()));
    writeAtomically(release.resolve("manifesto.txt"), manifestBytes);
    writeAtomically(release.resolve("manifesto.sig"), Files.readAllBytes(update.resolve("manifesto.sig")));
    writeAtomically(release.resolve("entrega.txt"), indexBytes);
    // A release signed by a successor key travels with the statements that lead to it: the channel
    // names them, and is signed by that key as well.
    Optional<ChannelDocument.SignedFile> statements = Optional.empty();
    Path chaves = update.resolve("chaves.txt");
    if (Files.exists(chaves)) {
      byte[] bytes = Files.readAllBytes(chaves);
      writeAtomically(release.resolve("chaves.txt"), bytes);
      statements = Optional.of(new ChannelDocument.SignedFile(Sha256.hex(bytes), bytes.length));
    }
    history.add(manifest.folderName());
    writeAtomically(delivery.resolve(HISTORY), (String.join("\n", history) + "\n").getBytes(StandardCharsets.UTF_8));
    step("release " + manifest.folderName(), t);

    t = System.nanoTime();
    long sequence = current == null ? 1 : current.sequence() + 1;
    Instant now = Instant.now();
    signChannel(new ChannelDocument(channel, sequence, manifest.version(), manifest.buildId(),
        Sha256.hex(manifestBytes), manifestBytes.length, Sha256.hex(indexBytes), indexBytes.length, now,
        now.plus(channelDays()), statements));
    step("channel " + channel + " sequence " + sequence, t);
    step("total", started);
  }

  /** The base's file at the same path, or else one whose name differs only in its digits. */
  private static ManifestFile baseFile(Manifest base, ManifestFile file) {
    ManifestFile stem = null;
    for (ManifestFile old : base.files()) {
      if (old.path().equalsIgnoreCase(file.path())) {
        return old;
      }
      if (stem == null && stemOf(old.path()).equals(stemOf(file.path()))) {
        stem = old;
      }
    }
    return stem;
  }

  private static String stemOf(String path) {
    return path.toLowerCase(java.util.Locale.ROOT).replaceAll("[0-9][0-9.]*", "#");
  }

  private Duration channelDays() {
    return Duration.ofDays(Long.parseLong(options.getOrDefault("--channel-days", "" + DEFAULT_CHANNEL_DAYS)));
  }

  private void renewChannel() throws IOException {
    long t = System.nanoTime();
    String channel = required("--channel");
    ChannelDocument old = readChannel(channel);
    if (old == null) {
      throw new IOException("the channel " + channel + " has not been published yet");
    }
    requireReleaseKey(Manifest.read(delivery.resolve("versoes").resolve(old.version() + "-" + old.buildId())
        .resolve("manifesto.txt")));
    Instant now = Instant.now();
    signChannel(new ChannelDocument(channel, old.sequence() + 1, old.version(), old.buildId(),
        old.manifestSha256(), old.manifestSize(), old.indexSha256(), old.indexSize(), now, now.plus(channelDays()),
        old.keyStatements()));
    step("channel " + channel + " renewed, sequence " + (old.sequence() + 1), t);
  }

  /**
   * A client checks the channel with the key that signed the release (the publisher's key, or the
   * successor its key statements lead to): a channel signed by another key would be refused by
   * every client, so it is not written.
   */
  private void requireReleaseKey(Manifest release) throws IOException {
    String shown = runTool(List.of("--show-key", required("--key")), false, "read the key " + required("--key"));
    String prefix = "VORTALINE_SIGNING_KEY_ID=";
    String keyId = shown.lines().filter(l -> l.startsWith(prefix)).map(l -> l.substring(prefix.length()))
        .findFirst().orElseThrow(() -> new IOException("the publisher's tool did not name the key's id"));
    if (!keyId.equals(release.keyId())) {
      throw new IOException("the key " + required("--key") + " is " + keyId + ", but release "
          + release.folderName() + " is signed by " + release.keyId()
          + ": every client would refuse a channel signed by it; sign with the key that signed the release;"
          + " nothing was written");
    }
  }

  private ChannelDocument readChannel(String channel) throws IOException {
    Path file = delivery.resolve("canais").resolve(channel + ".txt");
    return Files.exists(file) ? ChannelDocument.parse(Files.readAllBytes(file)) : null;
  }

  private List<String> readHistory() throws IOException {
    Path file = delivery.resolve(HISTORY);
    return Files.exists(file) ? new ArrayList<>(Files.readAllLines(file, StandardCharsets.UTF_8)) : new ArrayList<>();
  }

  /** Signs the document with the publisher's tool, then moves the signature and the text into place. */
  private void signChannel(ChannelDocument doc) throws IOException {
    Path folder = Files.createDirectories(delivery.resolve("canais"));
    Path text = folder.resolve(doc.channel() + ".txt.novo");
    Path signature = folder.resolve(doc.channel() + ".txt.novo.sig");
    Files.write(text, doc.toBytes());
    System.out.print(runTool(List.of("--sign-file", text.toString(), "--key", required("--key")), true,
        "sign the channel document"));
    if (!Files.exists(signature)) {
      throw new IOException("the publisher's tool did not sign the channel document");
    }
    Files.move(signature, folder.resolve(doc.channel() + ".sig"), StandardCopyOption.REPLACE_EXISTING,
        StandardCopyOption.ATOMIC_MOVE);
    Files.move(text, folder.resolve(doc.channel() + ".txt"), StandardCopyOption.REPLACE_EXISTING,
        StandardCopyOption.ATOMIC_MOVE);
  }

  /**
   * Runs the publisher's tool with {@code args} and the passphrase option, and with
   * {@code --allow-unprotected-key} where the publisher gave it and the command takes it; its errors
   * go to ours, its input is closed.
   *
   * @return what it wrote to its standard output
   * @throws IOException when it cannot be started or does not end with 0 ("could not {@code what}")
   */
  private String runTool(List<String> args, boolean signs, String what) throws IOException {
    List<String> command = new ArrayList<>(List.of(required("--tool")));
    command.addAll(args);
    if (options.containsKey("--pass-file")) {
      command.addAll(List.of("--pass-file", options.get("--pass-file")));
    }
    if (signs && options.containsKey("--allow-unprotected-key")) {
      command.add("--allow-unprotected-key");
    }
    Process p = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
    p.getOutputStream().close();
    try (java.io.InputStream out = p.getInputStream()) {
      String written = new String(out.readAllBytes(), StandardCharsets.UTF_8);
      if (p.waitFor() != 0) {
        throw new IOException("the publisher's tool could not " + what);
      }
      return written;
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      throw new IOException("interrupted while the publisher's tool was to " + what);
    }
  }

  private static void writeAtomically(Path file, byte[] bytes) throws IOException {
    Path temporary = file.resolveSibling(file.getFileName() + ".parcial");
    Files.write(temporary, bytes);
    Files.move(temporary, file, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
  }
}
