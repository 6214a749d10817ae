package vortaline.publisher;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.net.Authenticator;
import java.net.PasswordAuthentication;
import java.net.ProxySelector;
import java.net.URI;
import java.net.http.HttpClient;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Clock;
import java.time.Duration;
import java.time.Instant;
import java.time.ZoneOffset;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.Random;
import java.util.TreeMap;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import vortaline.update.DeliveryClient;
import vortaline.update.DeliveryException;
import vortaline.update.DownloadPlan;
import vortaline.update.DownloadProgress;
import vortaline.update.UpdateCheck;

/**
 * The update client against Debian's nginx serving a delivery folder the publisher made from two
 * generated releases, directly and through a fault proxy of the tests' own: every case ends with
 * the update staged and equal to the new release, or with the named error, no staging folder and
 * the installation untouched.
 */
class DeliveryClientTest {
  static final String PASS = "senha de teste";

  @TempDir static Path dir;
  static Path tool;
  static Path delivery;
  static Path v2;
  static Path install;
  static String keyBlock;
  static String otherKeyBlock;
  static byte[] oldChannel;
  static byte[] forgedChannel;
  static byte[] oldChannelSig;
  static String bigObject;
  static Nginx nginx;
  static FaultProxy proxy;
  static Map<String, String> installBefore;

  @BeforeAll
  static void publishAndServe() throws Exception {
    assumeTrue(Nginx.present(), "nginx is not installed (Debian package nginx-light; scripts/setup installs it)");
    tool = Path.of(System.getProperty("vortaline.root"), "build/native/bin/vortaline-publicar");
    Path pass = DeliveryPublisherTest.passphraseFile(dir, PASS);
    Path key = dir.resolve("chave.pem");
    keyBlock = block(run("--gerar-chave", key.toString(), "--senha-arquivo", pass.toString()));
    otherKeyBlock = block(run("--gerar-chave", dir.resolve("outra.pem").toString(), "--senha-arquivo", pass.toString()));
    Path jar = DeliveryPublisherTest.JARS.stream().map(Path::of).filter(Files::isRegularFile).findFirst().orElseThrow();
    Random random = new Random(42);
    byte[] data = new byte[400_000];
    random.nextBytes(data);
    Path v1 = dir.resolve("10.1");
    DeliveryPublisherTest.write(v1, "app/Vortaline.jar", Files.readAllBytes(jar));
    DeliveryPublisherTest.write(v1, "app/Vortaline.args", "-Xmx512m\n-jar\nVortaline.jar\n".getBytes(StandardCharsets.UTF_8));
    DeliveryPublisherTest.write(v1, "app/dados.bin", data);
    DeliveryPublisherTest.write(v1, "drivers/leitor.sys", "driver 1\n".getBytes(StandardCharsets.UTF_8));
    v2 = dir.resolve("10.2");
    DeliveryPublisherTest.write(v2, "app/Vortaline.jar", DeliveryPublisherTest.secondVersion(jar));
    DeliveryPublisherTest.write(v2, "app/Vortaline.args", "-Xmx1g\n-jar\nVortaline.jar\n".getBytes(StandardCharsets.UTF_8));
    byte[] changed = data.clone();
    changed[1000] ^= 1;
    DeliveryPublisherTest.write(v2, "app/dados.bin", changed);
    DeliveryPublisherTest.write(v2, "app/dados-copia.bin", changed);
    DeliveryPublisherTest.write(v2, "drivers/leitor.sys", "driver 1\n".getBytes(StandardCharsets.UTF_8));
    for (Path v : List.of(v1, v2)) {
      run("--pasta", v.toString(), "--versao", v == v1 ? "10.1.0" : "10.2.0", "--buildid", v == v1 ? "101" : "102",
          "--base-compat", "base-a", "--validade", DeliveryPublisherTest.validUntil(), "--chave", key.toString(),
          "--senha-arquivo", pass.toString());
    }
    delivery = dir.resolve("entrega");
    for (Path v : List.of(v1, v2)) {
      assertEquals(0, DeliveryPublisher.run(new String[] {"--delivery", delivery.toString(), "--channel", "estavel",
          "--update", v.toString(), "--tool", tool.toString(), "--key", key.toString(), "--pass-file", pass.toString()}));
      if (v == v1) {
        oldChannel = Files.readAllBytes(delivery.resolve("canais/estavel.txt"));
        oldChannelSig = Files.readAllBytes(delivery.resolve("canais/estavel.sig"));
      }
    }
    // The channel as a server that holds the publisher's files could forge it: the same document
    // with a sequence no real one reaches (which would hold a client there), beside the real signature.
    forgedChannel = new String(Files.readAllBytes(delivery.resolve("canais/estavel.txt")), StandardCharsets.US_ASCII)
        .replaceFirst("(?m)^sequencia [0-9]+$", "sequencia 999999").getBytes(StandardCharsets.US_ASCII);
    // The installation: 10.1 without its data file, which therefore comes as a whole object.
    install = dir.resolve("instalado");
    for (String f : List.of("app/Vortaline.jar", "app/Vortaline.args", "drivers/leitor.sys")) {
      DeliveryPublisherTest.write(install, f, Files.readAllBytes(v1.resolve(f)));
    }
    DeliveryPublisherTest.write(install, "app/VERSAO.txt",
        "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 101\nbase base-a\n".getBytes(StandardCharsets.US_ASCII));
    installBefore = tree(install);
    bigObject = "objetos/" + vortaline.update.Sha256.hex(changed);
    nginx = new Nginx(delivery, dir.resolve("nginx"));
    proxy = new FaultProxy(nginx.port);
  }

  @AfterAll
  static void stop() throws Exception {
    if (proxy != null) {
      proxy.close();
    }
    if (nginx != null) {
      nginx.close();
    }
  }

  static String run(String... args) throws Exception {
    List<String> command = new ArrayList<>(List.of(tool.toString()));
    command.addAll(List.of(args));
    Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertEquals(0, p.waitFor(), out);
    return out;
  }

  static String block(String printed) {
    return printed.lines().filter(l -> l.startsWith("VORTALINE_SIGNING_PUBLIC_KEY=")).findFirst().orElseThrow()
        .substring("VORTALINE_SIGNING_PUBLIC_KEY=".length());
  }

  /** Every file below a folder with its SHA-256, by relative path. */
  static Map<String, String> tree(Path root) throws IOException {
    Map<String, String> files = new TreeMap<>();
    try (Stream<Path> walk = Files.walk(root)) {
      for (Path p : walk.filter(Files::isRegularFile).toList()) {
        files.put(root.relativize(p).toString(), vortaline.update.Sha256.hex(Files.readAllBytes(p)));
      }
    }
    return files;
  }

  static DeliveryClient.Builder client(int port, Path state) {
    return DeliveryClient.builder(URI.create("http://127.0.0.1:" + port + "/"), "estavel", keyBlock, install, state)
        .noProxy().readTimeout(Duration.ofMillis(800)).connectTimeout(Duration.ofSeconds(2))
        .retries(4, Duration.ofMillis(20), Duration.ofMillis(200)).version(HttpClient.Version.HTTP_1_1);
  }

  /** The staged folder holds exactly the new release's files, manifest and signature. */
  static void assertStagedRelease(Path staged) throws IOException {
    Map<String, String> wanted = tree(v2);
    assertEquals(wanted, tree(staged));
    try (Stream<Path> top = Files.list(staged)) {
      assertEquals(List.of("app", "drivers", "manifesto.sig", "manifesto.txt"),
          top.map(p -> p.getFileName().toString()).sorted().toList());
    }
    assertFalse(Files.exists(staged.resolveSibling(staged.getFileName() + ".cache")), "the cache is removed");
  }

  @Test
  void checksDownloadsThroughPatchesAndStagesTheRelease() throws Exception {
    Path state = dir.resolve("estado-direto");
    DeliveryClient c = DeliveryClient.builder(URI.create("http://127.0.0.1:" + nginx.port), "estavel", keyBlock,
        install, state).noProxy().build();
    UpdateCheck check = c.check();
    assertEquals(UpdateCheck.Status.AVAILABLE, check.status());
    assertEquals("10.2.0", check.channel().version());
    DownloadPlan plan = check.plan().orElseThrow();
    Map<String, DownloadPlan.Source> sources = new TreeMap<>();
    plan.steps().forEach(s -> sources.put(s.file().path(), s.source()));
    assertEquals(DownloadPlan.Source.PATCH, sources.get("app/Vortaline.jar"));
    assertEquals(DownloadPlan.Source.OBJECT, sources.get("app/dados.bin"));
    assertEquals(DownloadPlan.Source.OBJECT, sources.get("app/dados-copia.bin"));
    assertEquals(DownloadPlan.Source.INSTALLED, sources.get("drivers/leitor.sys"));
    assertTrue(check.downloadBytes() < plan.stagedBytes() - Files.size(install.resolve("app/Vortaline.jar")) / 2,
        "patches fetch less than the files: " + check.downloadBytes());
    List<DownloadProgress> seen = new CopyOnWriteArrayList<>();
    Path staged = c.stage(plan, dir.resolve("direto/preparo"), seen::add, () -> false);
    assertStagedRelease(staged);
    DownloadProgress last = seen.get(seen.size() - 1);
    assertEquals(List.of(5, 5, plan.downloadBytes()), List.of(last.filesDone(), last.files(), last.fetched()));
    assertEquals(installBefore, tree(install), "the installation is only read");
    assertEquals(check.channel().sequence() + "\n", Files.readString(state.resolve("estavel.sequencia")));
  }

  @Test
  void aLargePatchComesAloneBeforeTheOtherPieces() throws Exception {
    // A release whose one large file changed a little (a patch of a sixteenth of the download or
    // more) and that brings new files (whole objects) beside it.
    Path folder = dir.resolve("grande");
    Path pass = dir.resolve("senha.txt");
    Random random = new Random(43);
    byte[] big = new byte[600_000];
    random.nextBytes(big);
    byte[] bigAfter = new byte[big.length + 120_000];
    System.arraycopy(big, 0, bigAfter, 0, 300_000);
    byte[] inserted = new byte[120_000];
    random.nextBytes(inserted);
    System.arraycopy(inserted, 0, bigAfter, 300_000, inserted.length);
    System.arraycopy(big, 300_000, bigAfter, 420_000, 300_000);
    Path r1 = folder.resolve("1");
    Path r2 = folder.resolve("2");
    DeliveryPublisherTest.write(r1, "app/grande.bin", big);
    DeliveryPublisherTest.write(r2, "app/grande.bin", bigAfter);
    for (int i = 0; i < 6; i++) {
      byte[] small = new byte[30_000];
      random.nextBytes(small);
      DeliveryPublisherTest.write(r2, "app/novo" + (char) ('a' + i) + ".bin", small);
    }
    Path key = dir.resolve("chave.pem");
    Path served = folder.resolve("entrega");
    for (Path v : List.of(r1, r2)) {
      run("--pasta", v.toString(), "--versao", v == r1 ? "1.0" : "2.0", "--buildid", v == r1 ? "1" : "2",
          "--base-compat", "base-a", "--validade", DeliveryPublisherTest.validUntil(), "--chave", key.toString(),
          "--senha-arquivo", pass.toString());
      assertEquals(0, DeliveryPublisher.run(new String[] {"--delivery", served.toString(), "--channel", "estavel",
          "--update", v.toString(), "--tool", tool.toString(), "--key", key.toString(), "--pass-file", pass.toString()}));
    }
    Path installed = folder.resolve("instalado");
    DeliveryPublisherTest.write(installed, "app/grande.bin", big);
    DeliveryPublisherTest.write(installed, "app/VERSAO.txt",
        "VORTALINE-VERSAO 1\nversao 1.0\nbuildid 1\nbase base-a\n".getBytes(StandardCharsets.US_ASCII));
    try (Nginx server = new Nginx(served, folder.resolve("nginx")); FaultProxy link = new FaultProxy(server.port)) {
      DeliveryClient c = DeliveryClient.builder(URI.create("http://127.0.0.1:" + link.port() + "/"), "estavel",
          keyBlock, installed, folder.resolve("estado")).noProxy().version(HttpClient.Version.HTTP_1_1).build();
      DownloadPlan plan = c.check().plan().orElseThrow();
      DownloadPlan.Step patch = plan.steps().stream().filter(st -> st.source() == DownloadPlan.Source.PATCH)
          .findFirst().orElseThrow();
      assertTrue(patch.fetchBytes() * 16 >= plan.downloadBytes(), "the patch is large: " + patch.fetchBytes());
      assertEquals(7, plan.steps().stream().filter(st -> st.source() != DownloadPlan.Source.INSTALLED).count());
      link.log.clear();
      Path staged = c.stage(plan, folder.resolve("preparo"), p -> { }, () -> false);
      assertArrayEquals(bigAfter, Files.readAllBytes(staged.resolve("app/grande.bin")));
      List<String> pieces = link.log.stream().filter(l -> l.contains("/objetos/") || l.contains("/patches/")).toList();
      String patchPath = patch.file().patchPath(patch.patch().orElseThrow());
      assertEquals(List.of("start /" + patchPath, "last /" + patchPath), pieces.subList(0, 2), pieces.toString());
      assertEquals(2 + 2 * 6, pieces.size(), pieces.toString());
    }
  }

  @Test
  void anInstallationOnTheOfferedReleaseIsUpToDate() throws Exception {
    Path other = dir.resolve("instalado-102");
    DeliveryPublisherTest.write(other, "app/VERSAO.txt",
        "VORTALINE-VERSAO 1\nversao 10.2.0\nbuildid 102\nbase base-a\n".getBytes(StandardCharsets.US_ASCII));
    DeliveryClient c = DeliveryClient.builder(URI.create("http://127.0.0.1:" + nginx.port), "estavel", keyBlock,
        other, dir.resolve("estado-102")).noProxy().build();
    assertEquals(UpdateCheck.Status.UP_TO_DATE, c.check().status());
    DeliveryPublisherTest.write(other, "app/VERSAO.txt",
        "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 101\nbase base-b\n".getBytes(StandardCharsets.US_ASCII));
    assertEquals(UpdateCheck.Status.NOT_FOR_THIS_BASE, c.check().status());
  }

  static Stream<Arguments> faults() {
    return Stream.of(
        Arguments.of("cut at 10%", rule(FaultProxy.Fault.CUT, "objetos/", 1, 0.1), null),
        Arguments.of("cut at 50%, twice", rule(FaultProxy.Fault.CUT, "objetos/", 2, 0.5), null),
        Arguments.of("cut at 99%", rule(FaultProxy.Fault.CUT, "objetos/", 1, 0.99), null),
        Arguments.of("cut a patch at 30%", rule(FaultProxy.Fault.CUT, "patches/", 1, 0.3), null),
        Arguments.of("stalled read", rule(FaultProxy.Fault.STALL, "objetos/", 1, 0.4), null),
        Arguments.of("503 with Retry-After", rule(FaultProxy.Fault.STATUS_503, "entrega.txt", 2, 0), null),
        Arguments.of("500 on an object", rule(FaultProxy.Fault.STATUS_500, "objetos/", 1, 0), null),
        Arguments.of("503 always", rule(FaultProxy.Fault.STATUS_503, "objetos/", 99, 0),
            DeliveryException.Kind.SERVER_REFUSED),
        Arguments.of("404 for an object", rule(FaultProxy.Fault.NOT_FOUND, "objetos/", 99, 0),
            DeliveryException.Kind.SERVER_REFUSED),
        Arguments.of("404 for the channel", rule(FaultProxy.Fault.NOT_FOUND, "canais/", 99, 0),
            DeliveryException.Kind.SERVER_REFUSED),
        Arguments.of("200 answered to a range request", new FaultProxy.Rule[] {
            new FaultProxy.Rule(FaultProxy.Fault.CUT, "objetos/", 1, 0.6, null),
            new FaultProxy.Rule(FaultProxy.Fault.IGNORE_RANGE, "objetos", 99, 0, null)}, null),
        Arguments.of("a changed byte, once", rule(FaultProxy.Fault.FLIP, "objetos/", 1, 0), null),
        Arguments.of("a changed byte, always", rule(FaultProxy.Fault.FLIP, "objetos/", 99, 0),
            DeliveryException.Kind.SIGNATURE),
        Arguments.of("a changed byte in a patch, always", rule(FaultProxy.Fault.FLIP, "patches/", 99, 0), null),
        Arguments.of("an object longer than signed", rule(FaultProxy.Fault.LONGER, "objetos/", 99, 0),
            DeliveryException.Kind.SIGNATURE),
        Arguments.of("a changed byte in the manifest", rule(FaultProxy.Fault.FLIP, "manifesto.txt", 99, 0),
            DeliveryException.Kind.SIGNATURE),
        Arguments.of("a replayed older channel", new FaultProxy.Rule[] {
            new FaultProxy.Rule(FaultProxy.Fault.REPLACE, "estavel.txt", 99, 0, oldChannel),
            new FaultProxy.Rule(FaultProxy.Fault.REPLACE, "estavel.sig", 99, 0, oldChannelSig)},
            DeliveryException.Kind.ROLLED_BACK),
        Arguments.of("a channel larger than its bound", rule2(FaultProxy.Fault.REPLACE, "estavel.txt", new byte[5000]),
            DeliveryException.Kind.SIGNATURE),
        Arguments.of("a channel signed by another key", new FaultProxy.Rule[0], DeliveryException.Kind.SIGNATURE),
        Arguments.of("a channel changed after it was signed", rule2(FaultProxy.Fault.REPLACE, "estavel.txt", forgedChannel),
            DeliveryException.Kind.SIGNATURE),
        Arguments.of("an expired channel", new FaultProxy.Rule[0], DeliveryException.Kind.EXPIRED));
  }

  static FaultProxy.Rule[] rule2(FaultProxy.Fault fault, String path, byte[] replacement) {
    return new FaultProxy.Rule[] {new FaultProxy.Rule(fault, path, 99, 0, replacement)};
  }

  static FaultProxy.Rule[] rule(FaultProxy.Fault fault, String path, int times, double at) {
    return new FaultProxy.Rule[] {new FaultProxy.Rule(fault, path, times, at, null)};
  }

  @ParameterizedTest(name = "{0}")
  @MethodSource("faults")
  void everyFaultEndsStagedOrNamed(String name, FaultProxy.Rule[] rules, DeliveryException.Kind expected)
      throws Exception {
    Path caseDir = Files.createTempDirectory(dir, "caso");
    Path state = caseDir.resolve("estado");
    DeliveryClient.Builder b = client(proxy.port(), state);
    if (name.contains("another key")) {
      b = DeliveryClient.builder(URI.create("http://127.0.0.1:" + proxy.port()), "estavel", otherKeyBlock, install, state)
          .noProxy();
    }
    if (name.contains("expired")) {
      b.clock(Clock.fixed(Instant.now().plus(Duration.ofDays(30)), ZoneOffset.UTC));
    }
    if (name.contains("replayed")) {
      proxy.set();
      client(proxy.port(), state).build().check();
    }
    proxy.set(rules);
    Path staging = caseDir.resolve("preparo");
    List<DownloadProgress> seen = new CopyOnWriteArrayList<>();
    DeliveryClient c = b.build();
    try {
      if (expected == null) {
        UpdateCheck check = c.check();
        assertStagedRelease(c.stage(check.plan().orElseThrow(), staging, seen::add, () -> false));
        if (name.startsWith("cut") || name.startsWith("stalled")) {
          assertEquals(check.downloadBytes(), seen.get(seen.size() - 1).fetched(), "resumed, nothing fetched twice");
        }
        if (name.contains("patch, always")) {
          assertTrue(seen.stream().anyMatch(p -> p.note().orElse("").contains("fetching the whole file")), "said so");
        }
      } else {
        DeliveryException e = assertThrows(DeliveryException.class,
            () -> c.stage(c.check().plan().orElseThrow(), staging, seen::add, () -> false));
        assertEquals(expected, e.kind(), e.getMessage());
        assertFalse(Files.exists(staging), "nothing staged after " + e.getMessage());
      }
    } finally {
      proxy.set();
    }
    assertEquals(installBefore, tree(install), "the installation is only read");
  }

  /** The highest sequence accepted is replaced by a rename, never rewritten where it lies. */
  @Test
  void theAcceptedSequenceIsReplacedWhole() throws Exception {
    Path state = Files.createTempDirectory(dir, "sequencia");
    Path file = state.resolve("estavel.sequencia");
    Files.writeString(file, "1\n");
    Path earlier = state.resolve("anterior");
    Files.createLink(earlier, file);
    client(proxy.port(), state).build().check();
    assertEquals("2\n", Files.readString(file), "the channel's sequence was accepted");
    assertEquals("1\n", Files.readString(earlier), "the old file was left as it was, the new one put in its place");
  }

  /** A server that answers 503 with Retry-After is asked again no sooner than it said. */
  @Test
  void aServerThatAsksForTimeIsGivenIt() throws Exception {
    Path state = Files.createTempDirectory(dir, "espera");
    proxy.set(rule(FaultProxy.Fault.STATUS_503, "entrega.txt", 1, 0));
    try {
      long start = System.nanoTime();
      assertEquals(UpdateCheck.Status.AVAILABLE, client(proxy.port(), state).build().check().status());
      // The client's own waits are 20 to 200 ms here; the proxy asks for 1 s.
      assertTrue(System.nanoTime() - start >= Duration.ofSeconds(1).toNanos(), "waited as the server asked");
    } finally {
      proxy.set();
    }
  }

  @Test
  void aDownloadCutForGoodResumesOnTheNextCallFromWhatItHad() throws Exception {
    Path caseDir = Files.createTempDirectory(dir, "retomada");
    Path state = caseDir.resolve("estado");
    Path staging = caseDir.resolve("preparo");
    // Cut at 70%, then the network is gone for good (every later answer stalls before its first byte).
    proxy.set(new FaultProxy.Rule(FaultProxy.Fault.CUT, bigObject, 1, 0.7, null),
        new FaultProxy.Rule(FaultProxy.Fault.STALL, bigObject, 99, 0, null));
    DeliveryClient once = client(proxy.port(), state).retries(1, Duration.ofMillis(1), Duration.ofMillis(1)).build();
    DownloadPlan plan = once.check().plan().orElseThrow();
    DeliveryException e = assertThrows(DeliveryException.class, () -> once.stage(plan, staging, p -> { }, () -> false));
    assertEquals(DeliveryException.Kind.OFFLINE, e.kind(), e.getMessage());
    assertFalse(Files.exists(staging));
    proxy.set();
    List<DownloadProgress> seen = new CopyOnWriteArrayList<>();
    assertStagedRelease(client(proxy.port(), state).build().stage(plan, staging, seen::add, () -> false));
    long fetched = seen.get(seen.size() - 1).fetched();
    long size = Files.size(v2.resolve("app/dados.bin"));
    assertTrue(fetched <= size - (long) (size * 0.7) + 1, "only the rest of the cut object again: " + fetched);
    assertTrue(fetched >= size - (long) (size * 0.7) - 1, "the first call had only the cut part: " + fetched);
    assertTrue(proxy.rangeRequests.get() >= 1, "resumed by a range request");
  }

  static String classPath(Class<?>... classes) throws Exception {
    List<String> parts = new ArrayList<>();
    for (Class<?> c : classes) {
      parts.add(Path.of(c.getProtectionDomain().getCodeSource().getLocation().toURI()).toString());
    }
    return String.join(java.io.File.pathSeparator, parts);
  }

  /** The download of another process, killed part way: run by the test below in a JVM of its own. */
  public static void main(String[] args) throws Exception {
    DeliveryClient c = DeliveryClient.builder(URI.create(args[0]), "estavel", args[1], Path.of(args[2]),
        Path.of(args[3])).noProxy().version(HttpClient.Version.HTTP_1_1).build();
    c.stage(c.check().plan().orElseThrow(), Path.of(args[4]), p -> System.out.println("fetched " + p.fetched()),
        () -> false);
  }

  @Test
  void aDownloadWhoseProcessIsKilledResumesWithoutFetchingAnythingTwice() throws Exception {
    Path caseDir = Files.createTempDirectory(dir, "morto");
    Path state = caseDir.resolve("estado");
    Path staging = caseDir.resolve("preparo");
    proxy.limit(300_000);
    Process child = new ProcessBuilder(Path.of(System.getProperty("java.home"), "bin", "java").toString(), "-cp",
        classPath(DeliveryClientTest.class, DeliveryClient.class), DeliveryClientTest.class.getName(), "http://127.0.0.1:" + proxy.port() + "/",
        keyBlock, install.toString(), state.toString(), staging.toString()).redirectErrorStream(true).start();
    StringBuilder said = new StringBuilder();
    try (java.io.BufferedReader out = new java.io.BufferedReader(
        new java.io.InputStreamReader(child.getInputStream(), StandardCharsets.UTF_8))) {
      for (String line; (line = out.readLine()) != null; ) {
        said.append(line).append('\n');
        if (line.startsWith("fetched ") && Long.parseLong(line.substring(8)) > 150_000) {
          break;
        }
      }
      child.destroyForcibly().waitFor();
    } finally {
      proxy.limit(0);
    }
    assertFalse(Files.exists(staging), "nothing staged by the killed process: " + said);
    long cached;
    try (Stream<Path> walk = Files.walk(caseDir.resolve("preparo.cache/pecas"))) {
      cached = walk.filter(Files::isRegularFile).mapToLong(p -> p.toFile().length()).sum();
    }
    assertTrue(cached > 100_000, "the killed process kept what it had: " + cached);
    DeliveryClient c = client(proxy.port(), state).build();
    DownloadPlan plan = c.check().plan().orElseThrow();
    List<DownloadProgress> seen = new CopyOnWriteArrayList<>();
    assertStagedRelease(c.stage(plan, staging, seen::add, () -> false));
    assertEquals(plan.downloadBytes() - cached, seen.get(seen.size() - 1).fetched(), "only what was missing");
  }

  @Test
  void cancellingStopsWithNothingStaged() throws Exception {
    Path caseDir = Files.createTempDirectory(dir, "cancela");
    proxy.limit(200_000);
    try {
      DeliveryClient c = client(proxy.port(), caseDir.resolve("estado")).build();
      DownloadPlan plan = c.check().plan().orElseThrow();
      Path staging = caseDir.resolve("preparo");
      long start = System.nanoTime();
      DeliveryException e = assertThrows(DeliveryException.class,
          () -> c.stage(plan, staging, p -> { }, () -> System.nanoTime() - start > 300_000_000L));
      assertEquals(DeliveryException.Kind.CANCELLED, e.kind(), e.getMessage());
      assertFalse(Files.exists(staging));
    } finally {
      proxy.limit(0);
    }
  }

  /** An earlier staged update is replaced; a folder holding anything else is left alone; a limit holds. */
  @Test
  void replacesOnlyAStagedUpdateAndKeepsToItsBandwidth() throws Exception {
    Path caseDir = Files.createTempDirectory(dir, "substitui");
    long limit = 400_000;
    DeliveryClient c = client(nginx.port, caseDir.resolve("estado")).bandwidth(limit).build();
    DownloadPlan plan = c.check().plan().orElseThrow();
    Path staging = caseDir.resolve("preparo");
    DeliveryPublisherTest.write(staging, "app/velho.txt", "de uma atualizacao anterior\n".getBytes(StandardCharsets.UTF_8));
    long start = System.nanoTime();
    assertStagedRelease(c.stage(plan, staging, p -> { }, () -> false));
    double seconds = (System.nanoTime() - start) / 1e9;
    assertTrue(seconds >= (plan.downloadBytes() - limit) / (double) limit, "held to the limit: " + seconds + " s");
    Path other = caseDir.resolve("documentos");
    DeliveryPublisherTest.write(other, "carta.txt", "minha\n".getBytes(StandardCharsets.UTF_8));
    DeliveryException e = assertThrows(DeliveryException.class, () -> c.stage(plan, other, p -> { }, () -> false));
    assertEquals(DeliveryException.Kind.STORAGE, e.kind(), e.getMessage());
    assertEquals("minha\n", Files.readString(other.resolve("carta.txt")));
  }

  /** An installed file that changes between the check and the download is fetched whole instead. */
  @Test
  void anInstalledFileChangedAfterTheCheckIsFetched() throws Exception {
    Path caseDir = Files.createTempDirectory(dir, "mudou");
    Path copy = caseDir.resolve("instalado");
    for (String f : installBefore.keySet()) {
      DeliveryPublisherTest.write(copy, f, Files.readAllBytes(install.resolve(f)));
    }
    DeliveryClient c = DeliveryClient.builder(URI.create("http://127.0.0.1:" + nginx.port), "estavel", keyBlock, copy,
        caseDir.resolve("estado")).noProxy().build();
    DownloadPlan plan = c.check().plan().orElseThrow();
    Files.writeString(copy.resolve("drivers/leitor.sys"), "driver 1, mudado\n");
    Files.writeString(copy.resolve("app/Vortaline.jar"), "outro jar\n");
    List<DownloadProgress> seen = new CopyOnWriteArrayList<>();
    assertStagedRelease(c.stage(plan, caseDir.resolve("preparo"), seen::add, () -> false));
    List<String> notes = seen.stream().flatMap(p -> p.note().stream()).toList();
    assertTrue(notes.stream().anyMatch(n -> n.contains("drivers/leitor.sys changed")), notes.toString());
    assertTrue(notes.stream().anyMatch(n -> n.contains("patch for app/Vortaline.jar failed")), notes.toString());
  }

  /** Over TLS with HTTP/2, trusting the server's own certificate; refused when it is not trusted. */
  @Test
  void stagesOverHttpsWithHttp2() throws Exception {
    Path caseDir = Files.createTempDirectory(dir, "tls");
    Path cert = caseDir.resolve("servidor.pem");
    Path key = caseDir.resolve("servidor.key");
    Process openssl = new ProcessBuilder("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key.toString(), "-out",
        cert.toString()).redirectErrorStream(true).start();
    String said = new String(openssl.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertEquals(0, openssl.waitFor(), said);
    java.security.KeyStore trust = java.security.KeyStore.getInstance("PKCS12");
    trust.load(null, null);
    try (java.io.InputStream in = Files.newInputStream(cert)) {
      trust.setCertificateEntry("servidor", java.security.cert.CertificateFactory.getInstance("X.509").generateCertificate(in));
    }
    javax.net.ssl.TrustManagerFactory tmf =
        javax.net.ssl.TrustManagerFactory.getInstance(javax.net.ssl.TrustManagerFactory.getDefaultAlgorithm());
    tmf.init(trust);
    javax.net.ssl.SSLContext context = javax.net.ssl.SSLContext.getInstance("TLS");
    context.init(null, tmf.getTrustManagers(), null);
    try (Nginx tls = Nginx.tls(delivery, caseDir.resolve("nginx"), cert, key)) {
      URI server = URI.create("https://127.0.0.1:" + tls.port + "/");
      DeliveryClient c = DeliveryClient.builder(server, "estavel", keyBlock, install, caseDir.resolve("estado"))
          .noProxy().sslContext(context).build();
      assertStagedRelease(c.stage(c.check().plan().orElseThrow(), caseDir.resolve("preparo"), p -> { }, () -> false));
      List<String> log = Files.readAllLines(caseDir.resolve("nginx/logs/access.log"));
      assertTrue(!log.isEmpty() && log.stream().allMatch(l -> l.startsWith("HTTP/2.0 GET")), log.toString());
      DeliveryException e = assertThrows(DeliveryException.class, () -> DeliveryClient.builder(server, "estavel",
          keyBlock, install, caseDir.resolve("estado2")).noProxy().build().check());
      assertEquals(DeliveryException.Kind.SERVER_REFUSED, e.kind(), e.getMessage());
    }
  }

  @Test
  void anUnreachableServerIsOffline() throws Exception {
    int port;
    try (java.net.ServerSocket s = new java.net.ServerSocket(0)) {
      port = s.getLocalPort();
    }
    DeliveryException e = assertThrows(DeliveryException.class,
        () -> client(port, dir.resolve("estado-fora")).build().check());
    assertEquals(DeliveryException.Kind.OFFLINE, e.kind(), e.getMessage());
  }

  /** Through a real proxy: the explicit one, the JDK's default selector, with a password, and refused. */
  @Test
  void goesThroughAProxyAndNamesItWhenItRefuses() throws Exception {
    assumeTrue(Tinyproxy.present(), "tinyproxy is not installed (Debian package tinyproxy; scripts/setup installs it)");
    Path caseDir = Files.createTempDirectory(dir, "proxy");
    URI server = URI.create("http://127.0.0.1:" + nginx.port + "/");
    try (Tinyproxy open = new Tinyproxy(caseDir.resolve("aberto"), Optional.empty());
        Tinyproxy locked = new Tinyproxy(caseDir.resolve("senha"), Optional.of("cliente s3gr3d0"))) {
      DeliveryClient plain = DeliveryClient.builder(server, "estavel", keyBlock, install, caseDir.resolve("e1"))
          .proxy(open.address()).build();
      assertStagedRelease(plain.stage(plain.check().plan().orElseThrow(), caseDir.resolve("p1"), p -> { }, () -> false));
      assertTrue(Files.readString(caseDir.resolve("aberto/tinyproxy.log")).contains("estavel.txt"), "went through the proxy");

      Authenticator login = new Authenticator() {
        @Override
        protected PasswordAuthentication getPasswordAuthentication() {
          return getRequestorType() == RequestorType.PROXY
              ? new PasswordAuthentication("cliente", "s3gr3d0".toCharArray()) : null;
        }
      };
      DeliveryClient authed = DeliveryClient.builder(server, "estavel", keyBlock, install, caseDir.resolve("e2"))
          .proxy(locked.address()).authenticator(login).build();
      assertStagedRelease(authed.stage(authed.check().plan().orElseThrow(), caseDir.resolve("p2"), p -> { }, () -> false));
      assertTrue(Files.readString(caseDir.resolve("senha/tinyproxy.log")).contains("estavel.txt"), "went through the proxy");

      ProxySelector before = ProxySelector.getDefault();
      ProxySelector.setDefault(ProxySelector.of(locked.address()));
      try {
        DeliveryClient byDefault = DeliveryClient.builder(server, "estavel", keyBlock, install, caseDir.resolve("e3"))
            .build();
        DeliveryException e = assertThrows(DeliveryException.class, byDefault::check);
        assertEquals(DeliveryException.Kind.PROXY, e.kind(), e.getMessage());
        assertTrue(e.getMessage().contains("127.0.0.1:" + locked.port), e.getMessage());
        assertFalse(e.getMessage().contains("s3gr3d0"));
        DeliveryClient direct = DeliveryClient.builder(server, "estavel", keyBlock, install, caseDir.resolve("e3"))
            .noProxy().build();
        assertEquals(UpdateCheck.Status.AVAILABLE, direct.check().status());
      } finally {
        ProxySelector.setDefault(before);
      }
      int closed;
      try (java.net.ServerSocket s = new java.net.ServerSocket(0)) {
        closed = s.getLocalPort();
      }
      DeliveryException gone = assertThrows(DeliveryException.class,
          () -> DeliveryClient.builder(server, "estavel", keyBlock, install, caseDir.resolve("e4"))
              .proxy(new java.net.InetSocketAddress("127.0.0.1", closed)).build().check());
      assertEquals(DeliveryException.Kind.PROXY, gone.kind(), gone.getMessage());
      assertTrue(gone.getMessage().contains(":" + closed), gone.getMessage());
    }
  }

  /** A staging folder on a filesystem too small for the update: DISK_FULL, nothing staged. */
  @Test
  void aFullDiskIsNamed() throws Exception {
    Path small = Files.createTempDirectory(dir, "pequeno");
    Process mount = new ProcessBuilder("mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", small.toString())
        .redirectErrorStream(true).start();
    String said = new String(mount.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assumeTrue(mount.waitFor() == 0, "a small filesystem cannot be mounted here (it needs root): " + said);
    try {
      DeliveryClient c = client(nginx.port, small.resolve("estado")).build();
      DownloadPlan plan = c.check().plan().orElseThrow();
      Path staging = small.resolve("preparo");
      DeliveryException e = assertThrows(DeliveryException.class, () -> c.stage(plan, staging, p -> { }, () -> false));
      assertEquals(DeliveryException.Kind.DISK_FULL, e.kind(), e.getMessage());
      assertFalse(Files.exists(staging));
    } finally {
      new ProcessBuilder("umount", small.toString()).inheritIO().start().waitFor();
    }
  }
}
