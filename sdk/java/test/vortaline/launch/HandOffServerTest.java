package vortaline.launch;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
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

  // The request's text in UTF-8, except that U+00FF and U+00FE stand for those bytes alone (not
  // UTF-8 at all).
  static String exchange(int port, String request) throws IOException {
    try (Socket s = new Socket(InetAddress.getLoopbackAddress(), port)) {
      s.setSoTimeout(10_000);
      byte[] bytes = request.replace('\u00ff', '\u0001').replace('\u00fe', '\u0002').getBytes(StandardCharsets.UTF_8);
      for (int i = 0; i < bytes.length; i++) {
        bytes[i] = bytes[i] == 1 ? (byte) 0xff : bytes[i] == 2 ? (byte) 0xfe : bytes[i];
      }
      s.getOutputStream().write(bytes);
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
          new Case("VORTALINE-ABRIR 1\n" + t + "\n1\n/a\rb\n", "RECUSADO\n"),
          new Case("VORTALINE-ABRIR 1\n" + t + "\n1\n/a\u00ff\u00fe\n", "RECUSADO\n"),
          new Case("VORTALINE-ABRIR 1\n" + t + "\n" + "0".repeat(16) + "1\n/a\n", "RECUSADO\n"),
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
    // A record left by a process of the same id: replaced by a rename, never rewritten in place
    // (the other name of the old file keeps what it held).
    Files.createDirectories(folder);
    Files.writeString(folder.resolve("4242.txt"), "velho\n");
    Files.createLink(dir.resolve("outro-nome"), folder.resolve("4242.txt"));
    for (String bad : List.of("0123456789ABCDEF0123456789abcdef", "0123456789abcdeg0123456789abcdef", "0".repeat(31))) {
      IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
          () -> InstanceRecord.write(folder, 4242, 51234, bad), bad);
      assertEquals("token: not 32 lowercase hexadecimal digits", e.getMessage());
    }
    assertEquals("port: not 1 to 65535 (0)", assertThrows(IllegalArgumentException.class,
        () -> InstanceRecord.write(folder, 4242, 0, token)).getMessage());
    assertEquals("port: not 0 to 65535 (70000)", assertThrows(IllegalArgumentException.class,
        () -> new LaunchProperties(70000, "", "", 0, "")).getMessage());
    try (InstanceRecord record = InstanceRecord.write(folder, 4242, 51234, token)) {
      assertEquals("velho\n", Files.readString(dir.resolve("outro-nome")));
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
    for (String wrong : List.of("-Dvortaline.abertura.porta=65536", "-Dvortaline.abertura.porta=0",
        "-Dvortaline.abertura.token=" + ready.toUpperCase() + ":" + answer,
        "-Dvortaline.abertura.token=" + ready + answer)) {
      LaunchProperties q = LaunchProperties.fromArguments(List.of("-Dvortaline.abertura.porta=50001",
          "-Dvortaline.abertura.token=" + ready + ":" + answer, wrong));
      assertFalse(q.startedByLauncher(), wrong);
    }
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

  // A launcher's side of the readiness callback: checks the hello, answers with a token and a list,
  // and keeps the application's reply.
  static final class FakeLauncher implements AutoCloseable {
    final java.net.ServerSocket socket = new java.net.ServerSocket(0, 4, InetAddress.getLoopbackAddress());
    final java.util.concurrent.CompletableFuture<List<String>> heard = new java.util.concurrent.CompletableFuture<>();

    // Whether a file existed when the application called back (the instance record must).
    volatile boolean existedAtHello;

    FakeLauncher(String answer) throws IOException {
      this(answer, null);
    }

    FakeLauncher(String answer, Path mustExist) throws IOException {
      Thread t = new Thread(() -> {
        try (Socket s = socket.accept()) {
          s.setSoTimeout(10_000);
          InputStream in = s.getInputStream();
          String hello = Wire.line(in, 64);
          existedAtHello = mustExist != null && Files.exists(mustExist);
          String token = Wire.line(in, 64);
          s.getOutputStream().write(answer.getBytes(StandardCharsets.UTF_8));
          heard.complete(List.of(hello, token, String.valueOf(Wire.line(in, 64))));
        } catch (IOException e) {
          heard.completeExceptionally(e);
        }
      });
      t.setDaemon(true);
      t.start();
    }

    @Override
    public void close() throws IOException {
      socket.close();
    }
  }

  @Test
  void theReadinessCallbackChecksTheAnswerTokenAndRepliesWithTheCount() throws Exception {
    String ready = "c".repeat(32);
    String answer = "d".repeat(32);
    record Case(String launcherSays, boolean accept, ReadinessCallback.Outcome outcome, String reply) {}
    for (Case c : List.of(
        new Case(answer + "\n2\n/a\n/b\n", true, ReadinessCallback.Outcome.DELIVERED, "ACEITO 2"),
        new Case(answer + "\n0\n", false, ReadinessCallback.Outcome.DELIVERED, "ACEITO 0"),
        new Case(answer + "\n1\n/a\n", false, ReadinessCallback.Outcome.REFUSED, "RECUSADO"),
        new Case("e".repeat(32) + "\n1\n/a\n", true, ReadinessCallback.Outcome.FAILED, "null"),
        new Case(answer + "\nmuitos\n", true, ReadinessCallback.Outcome.FAILED, "null"))) {
      try (FakeLauncher launcher = new FakeLauncher(c.launcherSays())) {
        Recorder r = new Recorder();
        r.accept = c.accept();
        LaunchProperties p = new LaunchProperties(launcher.socket.getLocalPort(), ready, answer, 1, "10.1.0.0");
        java.util.concurrent.CompletableFuture<ReadinessCallback.Outcome> outcome =
            java.util.concurrent.CompletableFuture.supplyAsync(() -> ReadinessCallback.call(p, r));
        if (c.outcome() == ReadinessCallback.Outcome.FAILED) {
          // The application closes without a reply.
          assertEquals(c.outcome(), outcome.get(30, java.util.concurrent.TimeUnit.SECONDS), c.launcherSays());
          continue;
        }
        assertEquals(List.of("VORTALINE-PRONTO 1", ready, c.reply()),
            launcher.heard.get(30, java.util.concurrent.TimeUnit.SECONDS), c.launcherSays());
        assertEquals(c.outcome(), outcome.get(30, java.util.concurrent.TimeUnit.SECONDS), c.launcherSays());
      }
    }

    // A handler that throws refuses the files, and the exception reaches the handler given.
    List<Throwable> thrown = new java.util.concurrent.CopyOnWriteArrayList<>();
    try (FakeLauncher launcher = new FakeLauncher(answer + "\n1\n/a\n")) {
      LaunchProperties p = new LaunchProperties(launcher.socket.getLocalPort(), ready, answer, 1, "10.1.0.0");
      HandOffHandler failing = new Recorder() {
        @Override
        public boolean openFiles(List<String> paths) {
          throw new IllegalStateException("sem janela");
        }
      };
      assertEquals(ReadinessCallback.Outcome.REFUSED, ReadinessCallback.call(p, failing, (t, e) -> thrown.add(e)));
      assertEquals("RECUSADO", launcher.heard.get(30, java.util.concurrent.TimeUnit.SECONDS).get(2));
      assertEquals(List.of("sem janela"), thrown.stream().map(Throwable::getMessage).toList());
    }
  }
}
