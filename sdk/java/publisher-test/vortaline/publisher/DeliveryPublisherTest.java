package vortaline.publisher;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.math.BigInteger;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.PublicKey;
import java.security.Signature;
import java.security.spec.RSAPublicKeySpec;
import java.util.Arrays;
import java.util.Enumeration;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import java.util.Random;
import java.util.stream.Collectors;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipOutputStream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import vortaline.update.ChannelDocument;
import vortaline.update.DeliveryFormatException;
import vortaline.update.DeliveryIndex;
import vortaline.update.PatchDecoder;
import vortaline.update.PatchResult;
import vortaline.update.RangeSource;
import vortaline.update.Sha256;

/**
 * Two releases of a generated installation with a real jar (one of Debian's, and a second
 * version of it with changed, added and removed entries, every entry compressed again by the JDK)
 * published into one delivery folder; every file of the second rebuilt from the first's files.
 */
class DeliveryPublisherTest {
  /** Debian's jars, the first present is used; commons-io and guava come with the build's tools. */
  static final List<String> JARS = List.of("/usr/share/java/commons-io.jar", "/usr/share/java/guava.jar",
      "/usr/share/java/junit4.jar");
  static final String PASS = "senha de teste";

  @TempDir static Path dir;
  static Path tool;
  static Path key;
  static PublicKey publicKey;
  static Path delivery;
  static Path v1;
  static Path v2;

  @BeforeAll
  static void publishTwoReleases() throws Exception {
    tool = Path.of(System.getProperty("vortaline.root"), "build/native/bin/vortaline-publicar");
    Path pass = passphraseFile(dir, PASS);
    key = dir.resolve("chave.pem");
    String printed = runTool("--gerar-chave", key.toString(), "--senha-arquivo", pass.toString());
    publicKey = publicKey(printed.lines().filter(l -> l.startsWith("VORTALINE_SIGNING_PUBLIC_KEY="))
        .findFirst().orElseThrow().substring("VORTALINE_SIGNING_PUBLIC_KEY=".length()));
    Path jar = JARS.stream().map(Path::of).filter(Files::isRegularFile).findFirst().orElseThrow();

    Random random = new Random(41);
    byte[] data = new byte[300_000];
    random.nextBytes(data);
    v1 = dir.resolve("10.1");
    write(v1, "app/Vortaline.jar", Files.readAllBytes(jar));
    write(v1, "app/Vortaline.args", "-Xmx512m\n-jar\nVortaline.jar\n".getBytes(StandardCharsets.UTF_8));
    write(v1, "app/dados.bin", data);
    write(v1, "app/antigo.txt", "só na 10.1\n".getBytes(StandardCharsets.UTF_8));
    write(v1, "drivers/leitor.sys", "driver 1\n".getBytes(StandardCharsets.UTF_8));
    v2 = dir.resolve("10.2");
    write(v2, "app/Vortaline.jar", secondVersion(jar));
    write(v2, "app/Vortaline.args", "-Xmx1g\n-jar\nVortaline.jar\n".getBytes(StandardCharsets.UTF_8));
    byte[] changed = data.clone();
    System.arraycopy(new byte[5000], 0, changed, 100_000, 5000);
    write(v2, "app/dados.bin", changed);
    write(v2, "drivers/leitor.sys", "driver 1\n".getBytes(StandardCharsets.UTF_8));
    sign(v1, "10.1.0", "101", pass);
    sign(v2, "10.2.0", "102", pass);

    delivery = dir.resolve("entrega");
    assertEquals(0, publish(v1, pass));
    assertEquals(0, publish(v2, pass));
  }

  /** The jar again with 5 class entries changed, one removed, one added, all compressed by the JDK. */
  static byte[] secondVersion(Path jar) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    try (ZipFile zip = new ZipFile(jar.toFile()); ZipOutputStream z = new ZipOutputStream(out)) {
      int classes = 0;
      for (Enumeration<? extends ZipEntry> e = zip.entries(); e.hasMoreElements(); ) {
        ZipEntry entry = e.nextElement();
        byte[] bytes;
        try (InputStream in = zip.getInputStream(entry)) {
          bytes = in.readAllBytes();
        }
        if (entry.getName().endsWith(".class") && classes++ % 40 == 7 && classes < 300) {
          if (classes == 8) {
            continue;
          }
          bytes = Arrays.copyOf(bytes, bytes.length + 16);
          bytes[bytes.length / 3] ^= 0x55;
        }
        z.putNextEntry(new ZipEntry(entry.getName()));
        z.write(bytes);
      }
      z.putNextEntry(new ZipEntry("vortaline/Nova.txt"));
      z.write("uma entrada nova\n".getBytes(StandardCharsets.UTF_8));
    }
    return out.toByteArray();
  }

  static void write(Path root, String path, byte[] bytes) throws IOException {
    Path file = root.resolve(path);
    Files.createDirectories(file.getParent());
    Files.write(file, bytes);
  }

  static String runTool(String... args) throws Exception {
    List<String> command = new java.util.ArrayList<>(List.of(tool.toString()));
    command.addAll(List.of(args));
    Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertEquals(0, p.waitFor(), out);
    return out;
  }

  static void sign(Path folder, String version, String build, Path pass) throws Exception {
    runTool("--pasta", folder.toString(), "--versao", version, "--buildid", build, "--base-compat", "base-a",
        "--validade", validUntil(), "--chave", key.toString(), "--senha-arquivo", pass.toString());
  }

  static int publish(Path update, Path pass) {
    return DeliveryPublisher.run(new String[] {"--delivery", delivery.toString(), "--channel", "estavel",
        "--update", update.toString(), "--tool", tool.toString(), "--key", key.toString(), "--pass-file",
        pass.toString()});
  }

  /** A passphrase file that only its owner may read: the publisher's tool signs with no other. */
  static Path passphraseFile(Path folder, String passphrase) throws IOException {
    return Files.writeString(Files.createFile(folder.resolve("senha.txt"),
        java.nio.file.attribute.PosixFilePermissions.asFileAttribute(
            java.nio.file.attribute.PosixFilePermissions.fromString("rw-------"))), passphrase + "\n");
  }

  /** The end of a validity window the publisher's tool accepts: a month from now. */
  static String validUntil() {
    return java.time.Instant.now().plus(java.time.Duration.ofDays(30))
        .truncatedTo(java.time.temporal.ChronoUnit.SECONDS).toString();
  }

  /** The public key from the block a build of Vortaline is given ("RSA1", sizes, exponent, modulus). */
  static PublicKey publicKey(String hex) throws Exception {
    byte[] blob = HexFormat.of().parseHex(hex);
    int exponent = blob[8] & 0xff;
    int modulus = (blob[12] & 0xff) | (blob[13] & 0xff) << 8;
    BigInteger e = new BigInteger(1, Arrays.copyOfRange(blob, 24, 24 + exponent));
    BigInteger n = new BigInteger(1, Arrays.copyOfRange(blob, 24 + exponent, 24 + exponent + modulus));
    return KeyFactory.getInstance("RSA").generatePublic(new RSAPublicKeySpec(n, e));
  }

  static ChannelDocument verifiedChannel() throws Exception {
    byte[] text = Files.readAllBytes(delivery.resolve("canais/estavel.txt"));
    Signature s = Signature.getInstance("SHA256withRSA");
    s.initVerify(publicKey);
    s.update(text);
    assertTrue(s.verify(Files.readAllBytes(delivery.resolve("canais/estavel.sig"))), "the channel's signature");
    return ChannelDocument.parse(text);
  }

  static Map<String, String> manifestFiles(Path update) throws IOException {
    return DeliveryPublisher.Manifest.read(update.resolve("manifesto.txt")).files().stream()
        .collect(Collectors.toMap(DeliveryPublisher.ManifestFile::path, DeliveryPublisher.ManifestFile::sha256));
  }

  @Test
  void everyFileOfTheNewReleaseIsRebuiltFromTheOldOnesFiles() throws Exception {
    ChannelDocument channel = verifiedChannel();
    assertEquals("10.2.0", channel.version());
    assertEquals(102, channel.buildId());
    Path release = delivery.resolve(channel.releaseFolder());
    byte[] manifest = Files.readAllBytes(release.resolve("manifesto.txt"));
    byte[] indexBytes = Files.readAllBytes(release.resolve("entrega.txt"));
    assertEquals(List.of(channel.manifestSha256(), channel.manifestSize()),
        List.of(Sha256.hex(manifest), (long) manifest.length));
    assertEquals(List.of(channel.indexSha256(), channel.indexSize()),
        List.of(Sha256.hex(indexBytes), (long) indexBytes.length));
    assertArrayEquals(Files.readAllBytes(v2.resolve("manifesto.sig")), Files.readAllBytes(release.resolve("manifesto.sig")));

    DeliveryIndex index = DeliveryIndex.parse(indexBytes);
    Map<String, String> installed = manifestFiles(v1);
    Map<String, String> wanted = manifestFiles(v2);
    assertEquals(List.of("app/antigo.txt"), index.removed());
    assertEquals(wanted.keySet(), index.files().stream().map(DeliveryIndex.FileEntry::path).collect(Collectors.toSet()));
    int patched = 0;
    for (DeliveryIndex.FileEntry f : index.files()) {
      byte[] made;
      String base = installed.get(f.path());
      if (f.sha256().equals(base)) {
        made = Files.readAllBytes(v1.resolve(f.path()));
      } else if (base != null && f.patchFrom(base).isPresent()) {
        DeliveryIndex.PatchEntry p = f.patchFrom(base).get();
        byte[] patch = Files.readAllBytes(delivery.resolve(f.patchPath(p)));
        assertEquals(List.of(p.sha256(), p.size()), List.of(Sha256.hex(patch), (long) patch.length));
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        PatchResult r = PatchDecoder.apply(Files.readAllBytes(v1.resolve(f.path())), patch, out, RangeSource.none());
        assertTrue(patch.length * 10L < f.size(), f.path() + ": a patch of " + patch.length + " bytes");
        if (f.path().endsWith(".jar")) {
          assertTrue(r.entriesRebuilt() > 0, "the jar's entries are rebuilt by the Deflater");
        }
        made = out.toByteArray();
        patched++;
      } else {
        made = Files.readAllBytes(delivery.resolve(f.objectPath()));
      }
      assertEquals(wanted.get(f.path()), Sha256.hex(made), f.path());
      assertEquals(f.sha256(), Sha256.hex(made), f.path());
    }
    assertEquals(2, patched, "the jar and the data file are patched; the 30-byte arguments file is whole");
  }

  @Test
  void republishingKeepsTheObjectsRenewingMovesOnlyTheChannelAndNeverBack() throws Exception {
    long sequence = verifiedChannel().sequence();
    Path jarObject = delivery.resolve("objetos").resolve(manifestFiles(v2).get("app/Vortaline.jar"));
    var modified = Files.getLastModifiedTime(jarObject);
    byte[] index = Files.readAllBytes(delivery.resolve("versoes/10.2.0-102/entrega.txt"));
    assertEquals(0, publish(v2, dir.resolve("senha.txt")));
    assertEquals(modified, Files.getLastModifiedTime(jarObject));
    assertArrayEquals(index, Files.readAllBytes(delivery.resolve("versoes/10.2.0-102/entrega.txt")));
    ChannelDocument again = verifiedChannel();
    assertEquals(sequence + 1, again.sequence());

    assertEquals(0, DeliveryPublisher.run(new String[] {"--renew-channel", "--delivery", delivery.toString(),
        "--channel", "estavel", "--tool", tool.toString(), "--key", key.toString(), "--pass-file",
        dir.resolve("senha.txt").toString(), "--channel-days", "2"}));
    ChannelDocument renewed = verifiedChannel();
    assertEquals(sequence + 2, renewed.sequence());
    assertEquals(List.of(again.version(), again.buildId(), again.indexSha256()),
        List.of(renewed.version(), renewed.buildId(), renewed.indexSha256()));
    assertEquals(java.time.Duration.ofDays(2), java.time.Duration.between(renewed.issuedAt(), renewed.expiresAt()));

    // The channel never goes back to an older build.
    byte[] channel = Files.readAllBytes(delivery.resolve("canais/estavel.txt"));
    assertEquals(1, publish(v1, dir.resolve("senha.txt")));
    assertArrayEquals(channel, Files.readAllBytes(delivery.resolve("canais/estavel.txt")));
  }

  @Test
  void aPatchIsRefusedOnAnotherBaseOrWhenDamaged() throws Exception {
    byte[] base = Files.readAllBytes(v1.resolve("app/Vortaline.jar"));
    byte[] target = Files.readAllBytes(v2.resolve("app/Vortaline.jar"));
    byte[] patch = PatchEncoder.encode(base, target).patch();
    byte[] otherBase = base.clone();
    otherBase[otherBase.length / 2] ^= 1;
    byte[] damaged = patch.clone();
    damaged[damaged.length / 2] ^= 0x10;
    byte[] cut = Arrays.copyOf(patch, patch.length / 2);
    for (byte[][] c : new byte[][][] {{otherBase, patch}, {base, damaged}, {base, cut}}) {
      assertThrows(java.io.IOException.class,
          () -> PatchDecoder.apply(c[0], c[1], java.io.OutputStream.nullOutputStream(), RangeSource.none()));
    }
    // Another base is refused before a byte of the new file is written.
    java.io.ByteArrayOutputStream written = new java.io.ByteArrayOutputStream();
    assertThrows(DeliveryFormatException.class, () -> PatchDecoder.apply(otherBase, patch, written, RangeSource.none()));
    assertEquals(0, written.size(), "nothing written from another base");
    // An entry this runtime cannot rebuild is taken from the object's bytes, at its offset.
    PatchResult fetched = PatchDecoder.apply(base, withOtherLevel(patch, base, target),
        java.io.OutputStream.nullOutputStream(), (offset, length) -> Arrays.copyOfRange(target, (int) offset,
            (int) offset + length));
    assertTrue(fetched.entriesFetched() > 0 && fetched.bytesFetched() > 0, fetched.toString());
    assertThrows(DeliveryFormatException.class, () -> PatchDecoder.apply(base, withOtherLevel(patch, base, target),
        java.io.OutputStream.nullOutputStream(), (offset, length) -> new byte[length]));
  }

  /** The patch with the level of its first entry changed to 0, as a runtime with another zlib would see it. */
  static byte[] withOtherLevel(byte[] patch, byte[] base, byte[] target) throws IOException {
    byte[] body = PatchWalk.body(patch);
    int at = PatchWalk.instructions(body).stream().filter(i -> i.op() == vortaline.update.PatchFormat.ENTRY)
        .findFirst().orElseThrow().at();
    body[at + 1] = 0;  // stored blocks: never what a level of 1 to 9 made
    return PatchWalk.pack(patch, body);
  }
}
