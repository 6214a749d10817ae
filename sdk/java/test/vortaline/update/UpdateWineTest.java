package vortaline.update;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.UncheckedIOException;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Instant;
import java.time.temporal.ChronoUnit;
import java.util.ArrayList;
import java.util.List;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import vortaline.wine.TestInstall;
import vortaline.wine.Wine;

/**
 * The update client driving the real orchestrator and applier under Wine through an update signed
 * by vortaline-publicar with the build's development key. The running application is the
 * stand-in (a Windows process whose image is the installation's javaw.exe); the library, here,
 * stages the package, writes the intent, listens for the orchestrator, ends the stand-in at
 * PRONTO-PARA-TROCAR, and writes the new version's confirmation once the orchestrator has reopened
 * it.
 */
@Tag("wine")
class UpdateWineTest {
  // The old version: started without the launcher, it serves until fake-app.stop appears.
  static final String OLD_VERSION = "callback never\nrecord no\nlifetime_ms -1\n";

  Path installParent;
  Path work;
  TestInstall install;
  Process old;
  String oldPid;
  Process orchestrator;
  Path preparo;
  Path resultado;
  Path pendente;
  final List<UpdateEvent> events = new ArrayList<>();
  // The programs' log (the prefix's one, shared by every test) and its size before this test.
  Path log;
  long logStart;

  @BeforeEach
  void installVersion101AndPublish102() throws Exception {
    log = Wine.host(Wine.variable("LOCALAPPDATA") + "\\Vortaline\\Logs\\Vortaline.log");
    logStart = Files.exists(log) ? Files.size(log) : 0;
    installParent = Files.createTempDirectory(Wine.host("C:\\Program Files"), "vortaline-java");
    work = Wine.scratch("atualizacao");
    install = new TestInstall(installParent, OLD_VERSION);
    Files.createDirectories(install.folder.resolve("app/lib"));
    Files.createDirectories(install.folder.resolve("drivers"));
    Files.writeString(install.folder.resolve("app/lib/a.jar"), "a antigo");
    Files.writeString(install.folder.resolve("drivers/leitor.sys"), "leitor antigo");
    Files.writeString(install.folder.resolve("app/VERSAO.txt"),
        "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 100\nbase base-a\n");

    // The downloaded package: changed files, and the new version's behaviour for the stand-in.
    Path pkg = work.resolve("pacote");
    Files.createDirectories(pkg.resolve("app/lib"));
    Files.createDirectories(pkg.resolve("drivers"));
    Files.writeString(pkg.resolve("app/lib/a.jar"), "a novo");
    Files.writeString(pkg.resolve("drivers/leitor.sys"), "leitor novo");
    Files.writeString(pkg.resolve("app/fake-app.txt"), "lifetime_ms -1\n");
    publish(pkg, "10.2.0", 200);

    preparo = work.resolve("preparo");
    resultado = work.resolve("resultado.json");
    pendente = work.resolve("pendente.txt");
    Files.writeString(resultado, "de uma atualização anterior\n");
    Files.writeString(pendente, "VORTALINE-CONFIRMADO 1\nbuildid 200\nversao 10.2.0\n");
    Updater.stage(pkg, preparo);
    Updater.forgetPrevious(resultado, pendente);
    assertFalse(Files.exists(resultado) || Files.exists(pendente));

    old = Wine.start(Wine.windows(install.folder.resolve("runtime/bin/javaw.exe")), List.of(), 600);
    oldPid = install.waitForNewProcess(Set.of(), 90);
  }

  @AfterEach
  void endEverything() throws Exception {
    TestInstall.endAll(install, old, orchestrator);
    Wine.remove(work);
    Wine.remove(installParent);
  }

  @Test
  void aSignedUpdateIsCommittedOnceTheNewVersionConfirms() throws Exception {
    Outcome outcome = swap(true);
    assertEquals(List.of("atualizado", ""), List.of(outcome.desfecho(), outcome.motivo()), outcome.toString());
    assertEquals(List.of("10.2.0", 200L), List.of(outcome.versaoAlvo(), outcome.buildid()));
    assertTrue(outcome.updated());
    assertEquals("VORTALINE-CONFIRMADO 1\nbuildid 200\nversao 10.2.0\n", Files.readString(pendente));
  }

  // The orchestrator waits 90 s for the confirmation before it keeps the new files.
  @Test
  void aNewVersionThatNeverConfirmsIsKept() throws Exception {
    Outcome outcome = swap(false);
    assertEquals(List.of("aguardando_confirmacao", "prazo"), List.of(outcome.desfecho(), outcome.motivo()),
        outcome.toString());
    assertTrue(outcome.updated());
    assertFalse(Files.exists(pendente));
  }

  // The update up to the swap; the reopened version confirms or not; the outcome record.
  Outcome swap(boolean confirm) throws Exception {
    try (StatusServer status = StatusServer.open(record(e -> {
      if (e.closeNow()) {
        stopApplications();
      } else if (e.kind() == EventKind.APLICADO) {
        // The old version has ended and the files are swapped: the reopened version must run on.
        unstopApplications();
      }
    }))) {
      start(status, Long.parseLong(oldPid));

      assertTrue(old.waitFor(180, TimeUnit.SECONDS), "the application closed at PRONTO-PARA-TROCAR");
      install.waitForNewProcess(Set.of(oldPid), 240);
      assertEquals("a novo", Files.readString(install.folder.resolve("app/lib/a.jar")));
      assertEquals("leitor novo", Files.readString(install.folder.resolve("drivers/leitor.sys")));
      if (confirm) {
        Confirmation.write(pendente, 200, "10.2.0");
      }

      assertTrue(orchestrator.waitFor(240, TimeUnit.SECONDS), "the orchestrator ended");
      assertEquals(0, orchestrator.exitValue(), this::programLog);
      assertEquals(StatusServer.OrchestratorEnd.FINISHED, status.awaitOrchestratorEnd(orchestrator, java.time.Duration.ofSeconds(10)));
      assertEquals(List.of(EventKind.PRONTO_PARA_TROCAR, EventKind.APLICADO), kinds());
      assertEquals("a novo", Files.readString(install.folder.resolve("app/lib/a.jar")));
      return Outcome.read(resultado).orElseThrow();
    }
  }

  // The package is damaged after it was signed; meanwhile other local programs hold idle
  // connections to the status listener, which still serves the orchestrator.
  @Test
  void aDamagedPackageIsRefusedAndTheOldVersionRunsOn() throws Exception {
    Files.writeString(preparo.resolve("drivers/leitor.sys"), "leitor NOVO");
    List<Socket> idle = new ArrayList<>();
    try (StatusServer status = StatusServer.open(record(e -> {
      if (e.closeNow()) {
        stopApplications();
      }
    }))) {
      for (int i = 0; i < 3; i++) {
        idle.add(new Socket(InetAddress.getLoopbackAddress(), status.port()));
      }
      start(status, Long.parseLong(oldPid));

      assertTrue(orchestrator.waitFor(240, TimeUnit.SECONDS), "the orchestrator ended");
      assertEquals(212, orchestrator.exitValue(), this::programLog);
      assertEquals(StatusServer.OrchestratorEnd.FINISHED, status.awaitOrchestratorEnd(orchestrator, java.time.Duration.ofSeconds(10)));
      List<UpdateEvent> seen;
      synchronized (events) {
        seen = List.copyOf(events);
      }
      assertEquals(List.of(new UpdateEvent(EventKind.FALHOU, "HASH")), seen);
      assertTrue(seen.get(0).kind().failed());
      Outcome outcome = Outcome.read(resultado).orElseThrow();
      assertEquals(List.of("recusado", "pacote"), List.of(outcome.desfecho(), outcome.motivo()), outcome.toString());
      assertEquals(List.of(OutcomeKind.RECUSADO, OutcomeReason.PACOTE), List.of(outcome.kind(), outcome.reason()));
      assertFalse(outcome.updated());
      assertEquals("a antigo", Files.readString(install.folder.resolve("app/lib/a.jar")));
      assertEquals("leitor antigo", Files.readString(install.folder.resolve("drivers/leitor.sys")));
      assertTrue(old.isAlive(), "the old version runs on");
      assertEquals(Set.of(oldPid), install.started());
    } finally {
      for (Socket s : idle) {
        s.close();
      }
    }
  }

  // What the orchestrator, the applier and the reopened launcher logged during this test, for a
  // failure's message: an exit code alone does not say which step ended the update.
  String programLog() {
    try {
      byte[] all = Files.readAllBytes(log);
      int from = (int) Math.min(logStart, all.length);
      return "the programs' log of this test:\n" + new String(all, from, all.length - from, StandardCharsets.UTF_8);
    } catch (IOException x) {
      return "no log: " + x;
    }
  }

  Consumer<UpdateEvent> record(Consumer<UpdateEvent> then) {
    return e -> {
      synchronized (events) {
        events.add(e);
      }
      then.accept(e);
    };
  }

  List<EventKind> kinds() {
    synchronized (events) {
      return events.stream().map(UpdateEvent::kind).toList();
    }
  }

  void start(StatusServer status, long pidJvm) throws IOException {
    Intent intent = new Intent(200, "10.2.0", Wine.windows(preparo), Wine.windows(resultado), Wine.windows(pendente),
        status.port(), status.secret(), pidJvm, 0);
    Path intentFile = work.resolve("intencao.txt");
    intent.write(intentFile);
    orchestrator = Updater.startOrchestrator(Wine.command(install.exe(), List.of()), Wine.windows(intentFile));
  }

  void stopApplications() {
    try {
      install.stopApplications();
    } catch (IOException x) {
      throw new UncheckedIOException(x);
    }
  }

  void unstopApplications() {
    try {
      Files.deleteIfExists(install.folder.resolve("runtime/bin/fake-app.stop"));
    } catch (IOException x) {
      throw new UncheckedIOException(x);
    }
  }


  static void publish(Path folder, String versao, long buildid) throws Exception {
    Path tool = Wine.ROOT.resolve("build/native/bin/vortaline-publicar");
    Path key = Wine.ROOT.resolve("build/windows/dev-signing-key/private.pem");
    Instant now = Instant.now().truncatedTo(ChronoUnit.SECONDS);
    Process p = new ProcessBuilder(tool.toString(), "--pasta", folder.toString(), "--versao", versao, "--buildid",
        Long.toString(buildid), "--base-compat", "base-a", "--emitido-em", now.minus(1, ChronoUnit.HOURS).toString(),
        "--validade", now.plus(30, ChronoUnit.DAYS).toString(), "--chave", key.toString(),
        "--allow-unprotected-key")
        .redirectErrorStream(true).start();
    String said = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertEquals(0, p.waitFor(), "vortaline-publicar: " + said);
  }
}
