package vortaline.launch;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The hand-off server's answers to what a launcher may send, through a socket as the launcher's
 * (the real launcher's exchange with it runs in HandOffWineTest).
 */
class HandOffServerTest {
  @TempDir Path dir;

  static String exchange(int port, String request) throws IOException {
    try (Socket s = new Socket(InetAddress.getLoopbackAddress(), port)) {
      s.setSoTimeout(10_000);
      s.getOutputStream().write(request.getBytes(StandardCharsets.UTF_8));
      InputStream in = s.getInputStream();
      String reply = new String(in.readAllBytes(), StandardCharsets.UTF_8);
      return reply;
    }
  }

  @Test
  void answersEachRequestByItsTokenListAndState() throws Exception {
    Recorder r = new Recorder();
    try (HandOffServer server = HandOffServer.open(r)) {
      String t = server.token();
      record Case(String request, String reply) {}
      List<Case> cases = List.of(
          new Case("VORTALINE-ABRIR 1\n" + t + "\n2\n/a b/ção.txt\n/x/🎵.mp3\n", "ACEITO 2\n"),
          new Case("VORTALINE-ABRIR 1\n" + t + "\n0\n", "ACEITO 0\n"),
          new Case("VORTALINE-ABRIR 1\n" + "0".repeat(32) + "\n1\n/a\n", "RECUSADO\n"),
          new Case("VORTALINE-ABRIR 1\n" + t.toUpperCase() + "\n1\n/a\n", "RECUSADO\n"),
          new Case("VORTALINE-ABRIR 1\n" + t + "\n1001\n", "RECUSADO\n"),
          new Case("VORTALINE-ABRIR 1\n" + t + "\n1\n\n", "RECUSADO\n"),
          new Case("VORTALINE-ABRIR 2\n" + t + "\n0\n", ""),
          new Case("VORTALINE-ABRIR 1\r\n" + t + "\n0\n", ""));
      for (Case c : cases) {
        assertEquals(c.reply(), exchange(server.port(), c.request()), c.request());
      }
      assertEquals(List.of(List.of("/a b/ção.txt", "/x/🎵.mp3"), "show"), r.events());

      r.accept = false;
      assertEquals("RECUSADO\n", exchange(server.port(), "VORTALINE-ABRIR 1\n" + t + "\n1\n/b\n"));
      server.swapping();
      assertEquals("TROCANDO\n", exchange(server.port(), "VORTALINE-ABRIR 1\n" + t + "\n1\n/c\n"));
      assertEquals(List.of(List.of("/a b/ção.txt", "/x/🎵.mp3"), "show", List.of("/b")), r.events());
    }
  }

  @Test
  void aLauncherThatSaysNothingDoesNotHoldUpAnother() throws Exception {
    Recorder r = new Recorder();
    try (HandOffServer server = HandOffServer.open(r);
         Socket idle = new Socket(InetAddress.getLoopbackAddress(), server.port())) {
      idle.getOutputStream().write("VORTALINE-ABRIR 1\n".getBytes(StandardCharsets.US_ASCII));
      assertEquals("ACEITO 1\n", exchange(server.port(), "VORTALINE-ABRIR 1\n" + server.token() + "\n1\n/a\n"));
    }
    assertFalse(Thread.getAllStackTraces().keySet().stream().anyMatch(
        t -> t.getName().startsWith("vortaline-entrega") && t.isAlive()), "a thread outlived close()");
  }

  @Test
  void theRecordIsWrittenWholeAndRemovedAtClose() throws Exception {
    String token = "0123456789abcdef0123456789abcdef";
    Path folder = dir.resolve("Vortaline/instancias");
    try (InstanceRecord record = InstanceRecord.write(folder, 4242, 51234, token)) {
      assertEquals(folder.resolve("4242.txt"), record.file());
      try (var files = Files.list(folder)) {
        assertEquals(List.of(record.file()), files.toList(), "nothing but the record");
      }
      assertEquals("51234\n" + token + "\n", Files.readString(record.file()));
    }
    try (var files = Files.list(folder)) {
      assertEquals(0, files.count());
    }
  }

  @Test
  void launchPropertiesAreReadFromTheArgumentsTheLauncherPasses() {
    String ready = "a".repeat(32);
    String answer = "b".repeat(32);
    LaunchProperties p = LaunchProperties.fromArguments(List.of("C:\\v\\runtime\\bin\\javaw.exe", "@app\\Vortaline.args",
        "--disable-@files", "-Dassinador.recursos=C:\\v\\app", "-Dvortaline.lancador.pid=77",
        "-Dvortaline.lancador.versao=10.1.0.0", "-Dvortaline.abertura.porta=50001",
        "-Dvortaline.abertura.token=" + ready + ":" + answer, "-jar", "C:\\v\\app\\Vortaline.jar"));
    assertEquals(new LaunchProperties(50001, ready, answer, 77, "10.1.0.0"), p);
    assertTrue(p.startedByLauncher());
    assertFalse(LaunchProperties.fromArguments(List.of("-jar", "x.jar")).startedByLauncher());
    assertEquals(ReadinessCallback.Outcome.NOT_STARTED_BY_LAUNCHER,
        ReadinessCallback.call(LaunchProperties.fromArguments(List.of()), new Recorder()));
  }

  @Test
  void aHandlerThatThrowsIsAnsweredRecusadoAndItsExceptionReachesTheHandler() throws Exception {
    List<Throwable> thrown = new java.util.concurrent.CopyOnWriteArrayList<>();
    Recorder r = new Recorder() {
      @Override
      public synchronized boolean openFiles(List<String> paths) {
        if (paths.contains("/falha")) {
          throw new IllegalStateException("manipulador com defeito");
        }
        return super.openFiles(paths);
      }
    };
    try (HandOffServer server = HandOffServer.open(r, (thread, e) -> thrown.add(e))) {
      String t = server.token();
      assertEquals("RECUSADO\n", exchange(server.port(), "VORTALINE-ABRIR 1\n" + t + "\n1\n/falha\n"));
      assertEquals("ACEITO 1\n", exchange(server.port(), "VORTALINE-ABRIR 1\n" + t + "\n1\n/bom\n"));
      assertEquals(List.of("manipulador com defeito"), thrown.stream().map(Throwable::getMessage).toList());
      assertEquals(List.of(List.of("/bom")), r.events());
    }
  }

  @Test
  void aRequestDrippedByteByByteIsDroppedAtItsDeadline() throws Exception {
    try (HandOffServer server = HandOffServer.open(new Recorder(), null, java.time.Duration.ofMillis(500));
         Socket drip = new Socket(InetAddress.getLoopbackAddress(), server.port())) {
      drip.setSoTimeout(10_000);
      byte[] request = ("VORTALINE-ABRIR 1\n" + server.token() + "\n0\n").getBytes(StandardCharsets.US_ASCII);
      long start = System.nanoTime();
      try {
        for (byte b : request) {
          drip.getOutputStream().write(b);
          Thread.sleep(40);
        }
      } catch (IOException closed) {
        // Dropped.
      }
      assertEquals(-1, drip.getInputStream().read(), "no answer after the deadline");
      assertTrue((System.nanoTime() - start) / 1_000_000 < 3_000);
    }
  }

  @Test
  void tokensNeverAppearInToString() {
    String ready = "a".repeat(32);
    String answer = "b".repeat(32);
    String text = new LaunchProperties(50001, ready, answer, 77, "10.1.0.0").toString();
    assertFalse(text.contains(ready) || text.contains(answer), text);
    assertTrue(text.contains("50001") && text.contains("10.1.0.0"), text);
  }
}
