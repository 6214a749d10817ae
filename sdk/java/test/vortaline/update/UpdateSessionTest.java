package vortaline.update;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.time.Instant;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import vortaline.launch.HandOffServer;
import vortaline.launch.HandOffHandler;
import vortaline.launch.LauncherExit;

/**
 * The update session with a stand-in orchestrator: a shell script that reads the intent, speaks
 * the status connection's hello and events, writes an outcome record and ends with an exit code
 * (the real orchestrator runs under Wine).
 */
class UpdateSessionTest {
  @TempDir Path dir;

  // $1: the events (printf text), $2: the outcome's desfecho and motivo ("" for none), $3: the
  // exit code; "nunca" as events: end at once without connecting.
  static final String ORCHESTRATOR = """
      shift; intent=$1
      cp "$intent" "$intent.lido"
      if [ "$EVENTOS" = nunca ]; then exit "$SAIDA"; fi
      porta=$(sed -n 's/^porta //p' "$intent"); segredo=$(sed -n 's/^segredo //p' "$intent")
      resultado=$(sed -n 's/^resultado //p' "$intent")
      exec 3<>/dev/tcp/127.0.0.1/$porta
      printf 'VORTALINE-ATUALIZAR 1\\n%s\\nORQUESTRADOR\\n' "$segredo" >&3
      read -r aceito <&3
      printf "$EVENTOS" >&3
      if [ -n "$DESFECHO" ]; then
        printf '{"desfecho":"%s","versao_alvo":"10.2.0","buildid":200,"motivo":"%s","horario":"2027-01-03T21:00:00Z"}\\n' \
          $DESFECHO > "$resultado"
      fi
      exec 3>&-
      exit "$SAIDA"
      """;

  Path pkg() throws Exception {
    Path p = dir.resolve("pacote");
    Files.createDirectories(p.resolve("app"));
    Files.writeString(p.resolve("app/a.jar"), "novo");
    Files.writeString(p.resolve("manifesto.txt"), "m");
    Files.writeString(p.resolve("manifesto.sig"), "s");
    return p;
  }

  UpdateRequest request(String events, String outcome, int exit, Optional<HandOffServer> handOff) throws Exception {
    Path script = dir.resolve("orquestrador.sh");
    Files.writeString(script, ORCHESTRATOR);
    return new UpdateRequest(List.of("env", "EVENTOS=" + events, "DESFECHO=" + outcome, "SAIDA=" + exit, "bash",
        script.toString()), pkg(), dir.resolve("preparo"), dir.resolve("intencao.txt"), dir.resolve("resultado.json"),
        dir.resolve("pendente.txt"), 200, "10.2.0", 0, handOff);
  }

  @Test
  void eachEndOfAnUpdateIsOneTypedResult() throws Exception {
    record Case(String events, String outcome, int exit, UpdateResult.Kind kind, String detail) {}
    for (Case c : List.of(
        new Case("nunca", "", 209, UpdateResult.Kind.ORCHESTRATOR_REFUSED, ""),
        new Case("FALHOU ASSINATURA\\n", "recusado pacote", 212, UpdateResult.Kind.REFUSED, "ASSINATURA"),
        new Case("EM-USO\\n", "pendente_em_uso ", 213, UpdateResult.Kind.FILES_IN_USE, ""),
        new Case("UAC-RECUSADO\\n", "pendente_sem_admin uac", 211, UpdateResult.Kind.NO_ADMINISTRATOR, ""),
        new Case("DESFEITO DISCO\\n", "", 214, UpdateResult.Kind.UNDONE, "DISCO"))) {
      List<UpdateEvent> events = new CopyOnWriteArrayList<>();
      try (UpdateSession session = UpdateSession.start(request(c.events(), c.outcome(), c.exit(), Optional.empty()),
          new UpdateListener() {
            @Override
            public void event(UpdateEvent e) {
              events.add(e);
            }

            @Override
            public void closeNow() {
              throw new AssertionError("no swap");
            }
          })) {
        UpdateResult r = session.awaitResult(Duration.ofSeconds(30)).orElseThrow();
        assertEquals(List.of(c.kind(), c.detail(), Optional.of(c.exit())), List.of(r.kind(), r.detail(), r.exitCode()),
            c.events());
        assertEquals(LauncherExit.of(c.exit()), r.exit());
        assertEquals(c.outcome().isEmpty(), r.outcome().isEmpty(), c.events());
        assertEquals(c.events().equals("nunca") ? 0 : 1, events.size(), c.events());
      }
    }
    String intent = Files.readString(dir.resolve("intencao.txt.lido"));
    assertTrue(intent.startsWith("VORTALINE-INTENCAO 1\nbuildid 200\nversao 10.2.0\npreparo " + dir.resolve("preparo")
        + "\n"), intent);
    assertTrue(intent.contains("\npid_jvm " + ProcessHandle.current().pid() + "\npid_x86 0\n"), intent);
  }

  @Test
  void anUpdateTheDeliveryClientStagedIsInstalledWhereItIs() throws Exception {
    Path staged = pkg();
    byte[] manifest = Files.readAllBytes(staged.resolve("manifesto.txt"));
    DeliveryIndex index = new DeliveryIndex("10.2.0", 200, List.of(), List.of());
    Instant now = Instant.now();
    DownloadPlan plan = new DownloadPlan(new ChannelDocument("estavel", 3, "10.2.0", 200, Sha256.hex(manifest),
        manifest.length, Sha256.hex(index.toBytes()), index.toBytes().length, now.minusSeconds(60),
        now.plusSeconds(3600)), manifest, "s".getBytes(), Optional.empty(), index, List.of());
    Path script = dir.resolve("orquestrador.sh");
    Files.writeString(script, ORCHESTRATOR);
    List<String> command = List.of("env", "EVENTOS=PRONTO-PARA-TROCAR\\nAPLICADO\\n", "DESFECHO=atualizado ",
        "SAIDA=0", "bash", script.toString());
    Map<String, String> before = tree(staged);

    // The orchestrator's names for this machine's paths: here a second leading slash, which the
    // stand-in opens as the same file.
    UpdateRequest request = plan.request(staged, command, dir.resolve("intencao.txt"), dir.resolve("resultado.json"),
        dir.resolve("pendente.txt")).withPidJvm(4242).withOrchestratorPaths(p -> "/" + p.toAbsolutePath());
    assertEquals(List.of(staged, staged, 200L, "10.2.0"), List.of(request.packageFolder(), request.preparo(),
        request.buildid(), request.versao()));
    CountDownLatch close = new CountDownLatch(1);
    try (UpdateSession session = UpdateSession.start(request, close::countDown)) {
      assertEquals(UpdateResult.Kind.UPDATED, session.awaitResult(Duration.ofSeconds(30)).orElseThrow().kind());
      assertEquals(0, close.getCount());
    }
    String intent = Files.readString(dir.resolve("intencao.txt.lido"));
    assertTrue(intent.contains("\npreparo /" + staged + "\nresultado /" + dir.resolve("resultado.json")
        + "\npendente /" + dir.resolve("pendente.txt") + "\n"), intent);
    assertTrue(intent.contains("\npid_jvm 4242\n"), intent);
    assertEquals(before, tree(staged), "the staged folder is installed from as it is, nothing copied or marked");

    // A folder that holds another update is not this plan's.
    Files.writeString(staged.resolve("manifesto.txt"), "outro");
    assertThrows(java.io.IOException.class, () -> plan.request(staged, command, dir.resolve("intencao.txt"),
        dir.resolve("resultado.json"), dir.resolve("pendente.txt")));
  }

  static Map<String, String> tree(Path root) throws Exception {
    Map<String, String> files = new java.util.TreeMap<>();
    try (var walk = Files.walk(root)) {
      for (Path p : walk.filter(Files::isRegularFile).toList()) {
        files.put(root.relativize(p).toString(), Sha256.hex(Files.readAllBytes(p)));
      }
    }
    return files;
  }

  @Test
  void atTheSwapTheHandOffAnswersTrocandoAndTheApplicationIsToldToClose() throws Exception {
    HandOffHandler never = new HandOffHandler() {
      @Override
      public boolean openFiles(List<String> paths) {
        return true;
      }

      @Override
      public boolean showWindow() {
        return true;
      }
    };
    CountDownLatch close = new CountDownLatch(1);
    List<Throwable> thrown = new CopyOnWriteArrayList<>();
    try (HandOffServer handOff = HandOffServer.open(never);
         UpdateSession session = UpdateSession.start(
             request("PRONTO-PARA-TROCAR\\nAPLICADO\\n", "atualizado ", 0, Optional.of(handOff)),
             new UpdateListener() {
               @Override
               public void event(UpdateEvent e) {
                 throw new IllegalStateException("ouvinte com defeito");
               }

               @Override
               public void closeNow() {
                 close.countDown();
               }
             }, (t, e) -> thrown.add(e))) {
      assertTrue(close.await(30, TimeUnit.SECONDS));
      try (java.net.Socket s = new java.net.Socket(java.net.InetAddress.getLoopbackAddress(), handOff.port())) {
        s.setSoTimeout(10_000);
        s.getOutputStream().write(("VORTALINE-ABRIR 1\n" + handOff.token() + "\n0\n").getBytes());
        assertEquals("TROCANDO\n", new String(s.getInputStream().readAllBytes()));
      }
      UpdateResult r = session.result().get(30, TimeUnit.SECONDS);
      assertEquals(UpdateResult.Kind.UPDATED, r.kind());
      assertTrue(r.updated());
      Outcome o = r.outcome().orElseThrow();
      assertEquals(OutcomeKind.ATUALIZADO, o.kind());
      assertEquals(OutcomeReason.NONE, o.reason());
      assertEquals(Optional.of(Instant.parse("2027-01-03T21:00:00Z")), o.time());
      assertEquals(2, thrown.size(), "both events' exceptions reached the handler");
      assertEquals(Optional.of(UpdateResult.Kind.UPDATED),
          UpdateSession.previousResult(dir.resolve("resultado.json")).map(UpdateResult::kind));
    }
  }

  @Test
  void requestsAndIntentsNameTheArgumentThatIsWrong() {
    record Case(Runnable make, String name) {}
    for (Case c : List.of(
        new Case(() -> new Intent(0, "1.0", "p", "r", "c", 1, "a".repeat(32), 1, 0), "buildid"),
        new Case(() -> new Intent(1, "1.x", "p", "r", "c", 1, "a".repeat(32), 1, 0), "versao"),
        new Case(() -> new Intent(1, "1.0", "p\n", "r", "c", 1, "a".repeat(32), 1, 0), "preparo"),
        new Case(() -> new Intent(1, "1.0", "p", "r", "c", 65536, "a".repeat(32), 1, 0), "porta"),
        new Case(() -> new Intent(1, "1.0", "p", "r", "c", 1, "A".repeat(32), 1, 0), "segredo"),
        new Case(() -> new Intent(1, "1.0", "p", "r", "c", 1, "a".repeat(32), 1, -1), "pidX86"))) {
      IllegalArgumentException e = assertThrows(IllegalArgumentException.class, c.make()::run);
      assertTrue(e.getMessage().startsWith(c.name() + ":"), e.getMessage());
      assertTrue(!e.getMessage().contains("A".repeat(32)), "the secret is never shown");
    }
  }
}
