package vortaline.update;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.SecureRandom;
import java.util.HexFormat;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;
import vortaline.internal.LoopbackServer;

/**
 * The status listener of an update: the orchestrator connects to it, proves itself with the
 * secret written into the intent, and sends the update's events. It listens on 127.0.0.1 at a port
 * the system chooses, with a fresh secret that nothing but the intent file tells. Any local program
 * can connect: every connection is served on its own thread, so one that holds a connection open
 * without a word never keeps the orchestrator out, and only the exact hello
 * ({@code VORTALINE-ATUALIZAR 1}, the secret, {@code ORQUESTRADOR}) is answered {@code ACEITO};
 * anything else is closed without an answer.
 */
public final class StatusServer implements AutoCloseable {
  static final String HELLO = "VORTALINE-ATUALIZAR 1";
  static final String ROLE = "ORQUESTRADOR";
  private static final int HELLO_TIMEOUT_MS = 15_000;
  private static final int MAX_LINE = 128;

  private final LoopbackServer server;
  private final String secret;
  private final Consumer<UpdateEvent> listener;
  private final Object listenerLock = new Object();
  private final CountDownLatch orchestratorDone = new CountDownLatch(1);

  private StatusServer(Consumer<UpdateEvent> listener) throws IOException {
    byte[] bytes = new byte[16];
    new SecureRandom().nextBytes(bytes);
    this.secret = HexFormat.of().formatHex(bytes);
    this.listener = listener;
    this.server = LoopbackServer.open("vortaline-status", this::serve);
  }

  /**
   * Opens the listener.
   *
   * @param listener receives each event of the orchestrator, in order, on a thread of the library
   * @return the running listener
   * @throws IOException when no port can be opened
   */
  public static StatusServer open(Consumer<UpdateEvent> listener) throws IOException {
    return new StatusServer(listener);
  }

  /**
   * The port, for the intent's {@code porta}.
   *
   * @return the port
   */
  public int port() {
    return server.port();
  }

  /**
   * The secret, for the intent's {@code segredo}.
   *
   * @return 32 lowercase hexadecimal digits
   */
  public String secret() {
    return secret;
  }

  /**
   * Waits until an accepted orchestrator has closed its connection (the update is over for the
   * status connection).
   *
   * @param timeoutMs the longest wait
   * @return true when it has
   * @throws InterruptedException when the wait is interrupted
   */
  public boolean awaitOrchestratorEnd(long timeoutMs) throws InterruptedException {
    return orchestratorDone.await(timeoutMs, TimeUnit.MILLISECONDS);
  }

  private void serve(Socket s) {
    boolean accepted = false;
    try (s) {
      s.setSoTimeout(HELLO_TIMEOUT_MS);
      InputStream in = s.getInputStream();
      String l1 = line(in);
      String l2 = l1 == null ? null : line(in);
      String l3 = l2 == null ? null : line(in);
      if (l3 == null || !exactHello(l1, l2, l3)) {
        return;
      }
      OutputStream out = s.getOutputStream();
      out.write("ACEITO\n".getBytes(StandardCharsets.US_ASCII));
      out.flush();
      accepted = true;
      // From here the orchestrator only writes; it may be silent for minutes between events.
      s.setSoTimeout(0);
      String event;
      while ((event = line(in)) != null) {
        UpdateEvent e = UpdateEvent.parse(event);
        if (e != null) {
          synchronized (listenerLock) {
            listener.accept(e);
          }
        }
      }
    } catch (IOException ignored) {
      // A client that went away.
    } finally {
      if (accepted) {
        orchestratorDone.countDown();
      }
    }
  }

  // All three comparisons are made whatever the first difference.
  private boolean exactHello(String l1, String l2, String l3) {
    boolean a = same(l1, HELLO);
    boolean b = same(l2, secret);
    boolean c = same(l3, ROLE);
    return a & b & c;
  }

  private static boolean same(String a, String b) {
    return MessageDigest.isEqual(a.getBytes(StandardCharsets.UTF_8), b.getBytes(StandardCharsets.UTF_8));
  }

  // One LF-terminated ASCII line; null at the end or on a line too long. A CR is kept, so a
  // hello with CR LF line ends is no hello.
  private static String line(InputStream in) throws IOException {
    StringBuilder b = new StringBuilder();
    int c;
    while ((c = in.read()) >= 0) {
      if (c == '\n') {
        return b.toString();
      }
      if (b.length() >= MAX_LINE) {
        return null;
      }
      b.append((char) c);
    }
    return null;
  }

  /** Closes the port and every connection, and waits for the threads. */
  @Override
  public void close() {
    server.close();
  }
}
