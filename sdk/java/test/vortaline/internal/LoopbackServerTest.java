package vortaline.internal;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.io.InputStream;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ThreadFactory;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.Consumer;
import org.junit.jupiter.api.Test;

/** What a local client can do to the listener: wait, drip, flood, or meet a machine out of threads. */
class LoopbackServerTest {
  // Reads one line and answers it, the way the hand-off and status listeners prove a client.
  static final Consumer<LoopbackServer.Connection> ECHO = c -> {
    try {
      StringBuilder line = new StringBuilder();
      int b;
      while ((b = c.input().read()) >= 0 && b != '\n') {
        line.append((char) b);
      }
      if (b < 0) {
        return;
      }
      c.proven();
      c.socket().getOutputStream().write((line + "\n").getBytes(StandardCharsets.US_ASCII));
    } catch (IOException ignored) {
      // The client went away.
    }
  };

  static Socket connect(LoopbackServer server) throws IOException {
    Socket s = new Socket(InetAddress.getLoopbackAddress(), server.port());
    s.setSoTimeout(10_000);
    return s;
  }

  static String ask(LoopbackServer server, String line) throws IOException {
    try (Socket s = connect(server)) {
      s.getOutputStream().write((line + "\n").getBytes(StandardCharsets.US_ASCII));
      return new String(s.getInputStream().readAllBytes(), StandardCharsets.US_ASCII);
    }
  }

  static long threads(String prefix) {
    return Thread.getAllStackTraces().keySet().stream().filter(t -> t.getName().startsWith(prefix) && t.isAlive())
        .count();
  }

  @Test
  void waitingClientsAreBoundedTheOldestPushedOut() throws Exception {
    try (LoopbackServer server = LoopbackServer.open("teste-fila", Duration.ofMinutes(5), ECHO)) {
      List<Socket> idle = new ArrayList<>();
      try {
        for (int i = 0; i < 3 * LoopbackServer.MAX_WAITING; i++) {
          Socket s = connect(server);
          s.getOutputStream().write('x');
          idle.add(s);
        }
        assertEquals("ok\n", ask(server, "ok"), "a client that speaks is served during the flood");
        Thread.sleep(200);
        assertTrue(threads("teste-fila-conexao") <= LoopbackServer.MAX_WAITING, "threads: " + threads("teste-fila-conexao"));
        assertEquals(-1, idle.get(0).getInputStream().read(), "the oldest waiting client was pushed out");
        Socket newest = idle.get(idle.size() - 1);
        newest.getOutputStream().write("y\n".getBytes(StandardCharsets.US_ASCII));
        assertEquals("xy", new String(newest.getInputStream().readNBytes(2), StandardCharsets.US_ASCII));
      } finally {
        for (Socket s : idle) {
          s.close();
        }
      }
    }
  }

  @Test
  void oneDeadlineCoversTheWholeRequest() throws Exception {
    try (LoopbackServer server = LoopbackServer.open("teste-prazo", Duration.ofMillis(600), ECHO);
         Socket drip = connect(server)) {
      long start = System.nanoTime();
      InputStream in = drip.getInputStream();
      // A byte every 100 ms never waits out a per-read limit; the request's own limit ends it.
      try {
        for (int i = 0; i < 50; i++) {
          drip.getOutputStream().write('a');
          Thread.sleep(100);
        }
      } catch (IOException closed) {
        // The listener closed the connection.
      }
      assertEquals(-1, in.read());
      long ms = (System.nanoTime() - start) / 1_000_000;
      assertTrue(ms < 3_000, "dropped after " + ms + " ms");
    }
  }

  @Test
  void acceptingSurvivesAThreadThatCannotStart() throws Exception {
    AtomicInteger made = new AtomicInteger();
    ThreadFactory failsFirst = r -> {
      if (made.getAndIncrement() < 2) {
        throw new OutOfMemoryError("unable to create native thread");
      }
      return new Thread(r);
    };
    try (LoopbackServer server = LoopbackServer.open("teste-sem-thread", Duration.ofSeconds(5), failsFirst, ECHO)) {
      for (int i = 0; i < 2; i++) {
        try (Socket dropped = connect(server)) {
          assertEquals(-1, dropped.getInputStream().read(), "no thread: the connection is closed");
        }
      }
      assertEquals("again\n", ask(server, "again"));
    }
  }
}
