package vortaline.launch;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import vortaline.wine.TestInstall;
import vortaline.wine.Wine;

/**
 * The launcher's side of the launch contract, the real Vortaline.exe under Wine, meeting the
 * library's. The launcher accepts only connections that the application's own process owns, and
 * this JVM runs outside Wine, so the stand-in application (the installation's javaw.exe, a live
 * Windows process) owns them and carries their bytes to and from the library here: the hand-off
 * port it listens on is relayed to the library's listener, and the readiness callback the library
 * makes goes through a port of the stand-in to the launcher's callback port. The tokens, the
 * checks and the answers are the library's own.
 */
@Tag("wine")
class HandOffWineTest {
  static final List<String> FILES =
      List.of("C:\\dados\\um arquivo.mp4", "C:\\dados\\ação\\canção 🎵.mp3", "C:\\dados\\日本語\\três 𝄞.jpg");

  Path scratch;
  TestInstall install;
  Process app;
  final Recorder handler = new Recorder();

  @BeforeEach
  void scratchFolder() throws IOException {
    scratch = Wine.scratch("entrega");
  }

  @AfterEach
  void stopTheApplication() throws Exception {
    try {
      if (app != null) {
        install.stopApplications();
        assertTrue(app.waitFor(60, TimeUnit.SECONDS), "the application ends");
      }
    } finally {
      if (app != null) {
        app.destroyForcibly();
      }
      Wine.remove(scratch);
    }
  }

  // The running application: the stand-in, started without the launcher, relaying its hand-off
  // port to `server`. Returns its process id.
  String startRelayingTo(HandOffServer server) throws Exception {
    install = new TestInstall(scratch, "callback never\nrecord no\nlifetime_ms -1\nrelay " + server.port() + "\n");
    app = Wine.start(Wine.windows(install.folder.resolve("runtime/bin/javaw.exe")), List.of(), 240);
    return waitFor(install.log(), ".port");
  }

  InstanceRecord recordFor(String pid, String token) throws Exception {
    int port = Integer.parseInt(Files.readString(install.log().resolve(pid + ".port")).trim());
    Path records = Wine.host(Wine.variable("LOCALAPPDATA") + "\\Vortaline\\instancias");
    return InstanceRecord.write(records, Long.parseLong(pid), port, token);
  }

  @Test
  void filesFromASecondLauncherArriveIntactAndInOrder() throws Exception {
    try (HandOffServer server = HandOffServer.open(handler)) {
      String pid = startRelayingTo(server);
      try (InstanceRecord record = recordFor(pid, server.token())) {
        assertEquals(0, Wine.run(install.exe(), FILES, 90), "second launcher");
        assertEquals(0, Wine.run(install.exe(), List.of(), 90), "third launcher, no files");
        assertEquals(List.of(FILES, "show"), handler.events());
      }
    }
  }

  // A record whose token is not the listener's: the listener refuses before the handler hears of
  // it, and the launcher tells the user that the open application did not receive the files.
  @Test
  void aLauncherWithAWrongTokenIsRefused() throws Exception {
    try (HandOffServer server = HandOffServer.open(handler)) {
      String pid = startRelayingTo(server);
      String wrong = Tokens.fresh();
      try (InstanceRecord record = recordFor(pid, wrong)) {
        Answered launcher = Answered.run(install.exe(), FILES.subList(0, 1), scratch);
        assertEquals(203, launcher.exitCode, launcher.output);
        assertEquals(List.of("O Vortaline já está aberto, mas não recebeu 1 arquivo(s).\\n\\n"
            + "Abra-os pela janela do Vortaline."), launcher.boxes());
      }
      assertEquals(List.of(), handler.events());
      assertTrue(exchange(pid, "relay.received").startsWith("VORTALINE-ABRIR 1\n" + wrong + "\n"));
      assertEquals("RECUSADO\n", exchange(pid, "relay.sent"));
    }
  }

  // The first launcher starts the application with files; the library calls back through the
  // stand-in with the tokens the launcher gave it, receives the files and accepts them.
  @Test
  void theReadinessCallbackReceivesTheLaunchersFiles() throws Exception {
    install = new TestInstall(scratch, "callback relay\nrecord no\nlifetime_ms -1\n");
    Process launcher = Wine.start(install.exe(), FILES, 240);
    app = launcher;
    String pid = waitFor(install.log(), ".callback-relay");
    int relay = Integer.parseInt(Files.readString(install.log().resolve(pid + ".callback-relay")).trim());
    LaunchProperties given = LaunchProperties.fromArguments(
        Files.readAllLines(install.log().resolve(pid + ".args.txt"), StandardCharsets.UTF_8));
    assertTrue(given.startedByLauncher(), given.toString());

    LaunchProperties throughStandIn = new LaunchProperties(relay, given.readyToken(), given.answerToken(),
        given.launcherPid(), given.launcherVersion());
    assertEquals(ReadinessCallback.Outcome.DELIVERED, ReadinessCallback.call(throughStandIn, handler));
    assertEquals(List.of(FILES), handler.events());
    assertEquals("VORTALINE-PRONTO 1\n" + given.readyToken() + "\nACEITO 3\n", exchange(pid, "callback-relay.received"));
    assertTrue(exchange(pid, "callback-relay.sent").startsWith(given.answerToken() + "\n3\n"));

    install.stopApplications();
    assertTrue(launcher.waitFor(60, TimeUnit.SECONDS), "the launcher ends with its application");
    assertEquals(0, launcher.exitValue(), "launcher");
  }

  // What the stand-in carried on its one exchange of this kind ("relay.sent": the answers),
  // waited for: the stand-in records an exchange once both sides have closed it.
  String exchange(String pid, String suffix) throws Exception {
    long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(30);
    do {
      try (Stream<Path> files = Files.list(install.log())) {
        List<Path> found = files.filter(p -> {
          String n = p.getFileName().toString();
          return n.startsWith(pid + "-") && n.endsWith("-" + suffix);
        }).toList();
        assertTrue(found.size() <= 1, found.toString());
        String bytes = found.isEmpty() ? "" : Files.readString(found.get(0), StandardCharsets.UTF_8);
        if (!bytes.isEmpty()) {
          return bytes;
        }
      }
      Thread.sleep(100);
    } while (System.nanoTime() < end);
    throw new AssertionError("the stand-in recorded no " + suffix);
  }

  static String waitFor(Path log, String suffix) throws Exception {
    long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(90);
    while (System.nanoTime() < end) {
      if (Files.isDirectory(log)) {
        try (Stream<Path> files = Files.list(log)) {
          var found = files.filter(p -> p.getFileName().toString().endsWith(suffix)).findFirst();
          if (found.isPresent() && Files.size(found.get()) > 0) {
            return found.get().getFileName().toString().replace(suffix, "");
          }
        }
      }
      Thread.sleep(100);
    }
    throw new AssertionError("the application did not start");
  }

  /** A Windows program run by answering_run.exe, which clicks OK on each box it shows. */
  record Answered(int exitCode, String output) {
    // Its output goes through a file: a box starts the prefix's desktop process, which inherits
    // the standard output and keeps a pipe open for minutes after the program has ended.
    static Answered run(String program, List<String> args, Path scratch) throws Exception {
      List<String> all = new ArrayList<>(List.of(program));
      all.addAll(args);
      Path said = scratch.resolve("answering_run.txt");
      ProcessBuilder b = new ProcessBuilder(Wine.command(Wine.BIN.resolve("answering_run.exe").toString(), all));
      b.environment().put("VORTALINE_WINE_TIMEOUT", "150");
      b.redirectErrorStream(true);
      b.redirectOutput(said.toFile());
      Process p = b.start();
      if (!p.waitFor(160, TimeUnit.SECONDS)) {
        p.destroyForcibly();
        throw new AssertionError("answering_run did not end");
      }
      return new Answered(p.exitValue(), Files.readString(said, StandardCharsets.UTF_8));
    }

    List<String> boxes() {
      return output.lines().filter(l -> l.startsWith("caixa: ")).map(l -> l.substring(7)).toList();
    }
  }
}
