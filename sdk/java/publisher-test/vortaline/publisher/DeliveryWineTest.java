package vortaline.publisher;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.time.Instant;
import java.time.temporal.ChronoUnit;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.Random;
import java.util.Set;
import java.util.TreeMap;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.junit.jupiter.api.io.TempDir;
import vortaline.update.DeliveryClient;
import vortaline.update.DownloadPlan;
import vortaline.update.UpdateCheck;
import vortaline.update.Confirmation;
import vortaline.update.EventKind;
import vortaline.update.Outcome;
import vortaline.update.UpdateEvent;
import vortaline.update.UpdateListener;
import vortaline.update.UpdateRequest;
import vortaline.update.UpdateResult;
import vortaline.update.UpdateSession;
import vortaline.wine.TestInstall;
import vortaline.wine.Wine;

/**
 * From the publisher to the installed files: releases 10.1 and 10.2 published into a delivery
 * folder signed with the Windows build's development key, served by Debian's nginx; the delivery
 * client checks and downloads 10.1 to 10.2 through patches into a staging folder, and the update
 * session has the real orchestrator and applier of the Windows build install it under Wine. The running application is
 * the stand-in (the installation's javaw.exe), ended at PRONTO-PARA-TROCAR and reopened by the
 * orchestrator.
 */
@Tag("wine")
class DeliveryWineTest {
  static final String OLD_VERSION = "callback never\nrecord no\nlifetime_ms -1\n";
  static final List<String> RELEASE_FOLDERS = List.of("app", "drivers");

  @TempDir Path dir;
  Path installParent;
  Path work;
  TestInstall install;
  Process old;
  Process orchestrator;
  Nginx nginx;

  @AfterEach
  void endEverything() throws Exception {
    TestInstall.endAll(install, old, orchestrator);
    if (nginx != null) {
      nginx.close();
    }
    if (work != null) {
      Wine.remove(work);
    }
    if (installParent != null) {
      Wine.remove(installParent);
    }
  }

  /**
   * Once with 10.2 signed by the build's key, once signed by a successor key that the key
   * statements the publisher's tool made lead to, which travel through the delivery.
   */
  @ParameterizedTest(name = "signed by a successor key: {0}")
  @ValueSource(booleans = {false, true})
  void anUpdateDownloadedThroughPatchesIsInstalledByteForByte(boolean successor) throws Exception {
    assumeTrue(Nginx.present(), "nginx is not installed (Debian package nginx-light; scripts/setup installs it)");
    Path tool = Wine.ROOT.resolve("build/native/bin/vortaline-publicar");
    Path key = Wine.ROOT.resolve("build/windows/dev-signing-key/private.pem");
    installParent = Files.createTempDirectory(Wine.host("C:\\Program Files"), "vortaline-entrega");
    work = Wine.scratch("entrega");
    install = new TestInstall(installParent, OLD_VERSION);

    // Two releases of a generated installation: a real jar changed in some entries, a data file
    // changed in one byte, a driver left as it was, and the new version's behaviour for the stand-in.
    Path jar = DeliveryPublisherTest.JARS.stream().map(Path::of).filter(Files::isRegularFile).findFirst().orElseThrow();
    byte[] data = new byte[300_000];
    new Random(7).nextBytes(data);
    String args = Files.readString(install.folder.resolve("app/Vortaline.args"));
    Path v1 = dir.resolve("10.1");
    DeliveryPublisherTest.write(v1, "app/Vortaline.jar", Files.readAllBytes(jar));
    DeliveryPublisherTest.write(v1, "app/Vortaline.args", args.getBytes(StandardCharsets.UTF_8));
    DeliveryPublisherTest.write(v1, "app/dados.bin", data);
    DeliveryPublisherTest.write(v1, "drivers/leitor.sys", "leitor 1\n".getBytes(StandardCharsets.UTF_8));
    Path v2 = dir.resolve("10.2");
    DeliveryPublisherTest.write(v2, "app/Vortaline.jar", DeliveryPublisherTest.secondVersion(jar));
    DeliveryPublisherTest.write(v2, "app/Vortaline.args", args.getBytes(StandardCharsets.UTF_8));
    byte[] changed = data.clone();
    changed[5000] ^= 1;
    DeliveryPublisherTest.write(v2, "app/dados.bin", changed);
    DeliveryPublisherTest.write(v2, "app/fake-app.txt", "lifetime_ms -1\n".getBytes(StandardCharsets.UTF_8));
    DeliveryPublisherTest.write(v2, "drivers/leitor.sys", "leitor 1\n".getBytes(StandardCharsets.UTF_8));
    Path delivery = dir.resolve("entrega");
    Path next = dir.resolve("proxima.pem");
    List<String> statements = List.of();
    List<String> nextPass = List.of();
    if (successor) {
      Path pass = DeliveryPublisherTest.passphraseFile(dir, "senha da proxima chave");
      run(tool.toString(), "--generate-key", next.toString(), "--pass-file", pass.toString());
      Path chain = dir.resolve("chaves.txt");
      run(tool.toString(), "--sign-next-key", dir.resolve("proxima.pub").toString(), "--key", key.toString(),
          "--key-statements", chain.toString(), "--allow-unprotected-key");
      nextPass = List.of("--pass-file", pass.toString());
      statements = List.of("--key-statements", chain.toString(), "--pass-file", pass.toString());
    }
    for (Path v : List.of(v1, v2)) {
      Path signer = v == v2 && successor ? next : key;
      List<String> extra = v == v2 ? statements : List.of();
      sign(tool, signer, v, v == v1 ? "10.1.0" : "10.2.0", v == v1 ? 101 : 102, extra);
      List<String> publish = new ArrayList<>(List.of("--delivery", delivery.toString(), "--channel", "estavel",
          "--update", v.toString(), "--tool", tool.toString(), "--key", signer.toString(), "--allow-unprotected-key"));
      if (v == v2) {
        publish.addAll(nextPass);
      }
      assertEquals(0, DeliveryPublisher.run(publish.toArray(String[]::new)));
    }

    // The installation holds 10.1.
    for (String f : List.of("app/Vortaline.jar", "app/dados.bin", "drivers/leitor.sys")) {
      DeliveryPublisherTest.write(install.folder, f, Files.readAllBytes(v1.resolve(f)));
    }
    Files.writeString(install.folder.resolve("app/VERSAO.txt"),
        "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 101\nbase base-a\n");

    nginx = new Nginx(delivery, dir.resolve("nginx"));
    DeliveryClient client = DeliveryClient.builder(URI.create("http://127.0.0.1:" + nginx.port + "/"), "estavel",
        publicKeyBlock(tool, key), install.folder, work.resolve("estado")).noProxy().build();
    UpdateCheck check = client.check();
    assertEquals(UpdateCheck.Status.AVAILABLE, check.status());
    DownloadPlan plan = check.plan().orElseThrow();
    Map<String, DownloadPlan.Source> sources = new TreeMap<>();
    plan.steps().forEach(s -> sources.put(s.file().path(), s.source()));
    assertEquals(DownloadPlan.Source.PATCH, sources.get("app/Vortaline.jar"));
    assertEquals(DownloadPlan.Source.PATCH, sources.get("app/dados.bin"));
    assertEquals(DownloadPlan.Source.INSTALLED, sources.get("drivers/leitor.sys"));
    Path staged = client.stage(plan, work.resolve("preparo"), p -> { }, () -> false);
    assertEquals(successor, Files.exists(staged.resolve("chaves.txt")));

    // The third call: the update session installs the staged folder where it is. The application
    // is the stand-in, so the intent names its process, and the orchestrator under Wine sees this
    // machine's files through drive C:.
    Path resultado = work.resolve("resultado.json");
    Path pendente = work.resolve("pendente.txt");
    old = Wine.start(Wine.windows(install.folder.resolve("runtime/bin/javaw.exe")), List.of(), 600);
    String oldPid = install.waitForNewProcess(Set.of(), 90);
    UpdateRequest request = plan.request(staged, Wine.command(install.exe(), List.of()), work.resolve("intencao.txt"),
        resultado, pendente).withPidJvm(Long.parseLong(oldPid)).withOrchestratorPaths(Wine::windows);
    List<EventKind> kinds = new ArrayList<>();
    UpdateListener listener = new UpdateListener() {
      @Override
      public void event(UpdateEvent e) {
        synchronized (kinds) {
          kinds.add(e.kind());
        }
        if (e.kind() == EventKind.APLICADO) {
          try {
            Files.deleteIfExists(install.folder.resolve("runtime/bin/fake-app.stop"));
          } catch (IOException x) {
            throw new java.io.UncheckedIOException(x);
          }
        }
      }

      @Override
      public void closeNow() {
        try {
          install.stopApplications();
        } catch (IOException x) {
          throw new java.io.UncheckedIOException(x);
        }
      }
    };
    List<Throwable> thrown = new java.util.concurrent.CopyOnWriteArrayList<>();
    UpdateResult result;
    try (UpdateSession session = UpdateSession.start(request, listener, (t, x) -> thrown.add(x))) {
      orchestrator = session.orchestrator();
      assertTrue(old.waitFor(180, TimeUnit.SECONDS), "the application closed at PRONTO-PARA-TROCAR");
      install.waitForNewProcess(Set.of(oldPid), 240);
      Confirmation.write(pendente, 102, "10.2.0");
      result = session.awaitResult(Duration.ofSeconds(240)).orElseThrow(() -> new AssertionError("no result"));
    }
    assertEquals(List.of(), thrown);
    synchronized (kinds) {
      assertEquals(List.of(EventKind.PRONTO_PARA_TROCAR, EventKind.APLICADO), kinds);
    }
    assertEquals(List.of(UpdateResult.Kind.UPDATED, Optional.of(0)), List.of(result.kind(), result.exitCode()),
        result.toString());
    Outcome outcome = result.outcome().orElseThrow();
    assertEquals(List.of("atualizado", "10.2.0", 102L), List.of(outcome.desfecho(), outcome.versaoAlvo(),
        outcome.buildid()), outcome.toString());
    assertEquals(releaseFiles(v2), releaseFiles(install.folder), "the installation holds 10.2");
  }

  /** The release's files below app\ and drivers\ with their SHA-256, but the installed version record. */
  static Map<String, String> releaseFiles(Path root) throws IOException {
    Map<String, String> files = new TreeMap<>();
    for (String folder : RELEASE_FOLDERS) {
      try (Stream<Path> walk = Files.walk(root.resolve(folder))) {
        for (Path p : walk.filter(Files::isRegularFile).toList()) {
          String name = root.relativize(p).toString();
          if (!name.equals("app/VERSAO.txt")) {
            files.put(name, vortaline.update.Sha256.hex(Files.readAllBytes(p)));
          }
        }
      }
    }
    return files;
  }

  static void sign(Path tool, Path key, Path folder, String version, long buildId, List<String> extra)
      throws Exception {
    Instant now = Instant.now().truncatedTo(ChronoUnit.SECONDS);
    List<String> command = new ArrayList<>(List.of(tool.toString(), "--pasta", folder.toString(), "--versao", version,
        "--buildid", Long.toString(buildId), "--base-compat", "base-a", "--emitido-em",
        now.minus(1, ChronoUnit.HOURS).toString(), "--validade", now.plus(30, ChronoUnit.DAYS).toString(), "--chave",
        key.toString(), "--allow-unprotected-key"));
    command.addAll(extra);
    run(command.toArray(String[]::new));
  }

  /** The public key block the Windows build trusts, as the publisher's tool prints it. */
  static String publicKeyBlock(Path tool, Path key) throws Exception {
    return DeliveryClientTest.block(run(tool.toString(), "--show-key", key.toString()));
  }

  static String run(String... command) throws Exception {
    Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
    p.getOutputStream().close();
    String said = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertEquals(0, p.waitFor(), said);
    return said;
  }

}
