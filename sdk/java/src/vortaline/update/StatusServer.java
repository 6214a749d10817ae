package vortaline.update;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.SecureRandom;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;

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
  private static final int CLOSE_WAIT_MS = 5_000;
  private static final int MAX_LINE = 128;

  private final ServerSocket server;
  private final String secret;
  private final Consumer<UpdateEvent> listener;
  private final Object listenerLock = new Object();
  private final List<Socket> connections = new ArrayList<>();
  private final List<Thread> threads = new ArrayList<>();
  private final CountDownLatch orchestratorDone = new CountDownLatch(1);
  private final Thread acceptor;
  private volatile boolean closed;

  private StatusServer(ServerSocket server, Consumer<UpdateEvent> listener) {
    this.server = server;
    byte[] bytes = new byte[16];
    new SecureRandom().nextBytes(bytes);
    this.secret = HexFormat.of().formatHex(bytes);
    this.listener = listener;
    this.acceptor = new Thread(this::acceptLoop, "vortaline-status");
    acceptor.setDaemon(true);
  }

  /**
   * Opens the listener.
   *
   * @param listener receives each event of the orchestrator, in order, on a thread of the library
   * @return the running listener
   * @throws IOException when no port can be opened
   */
  public static StatusServer open(Consumer<UpdateEvent> listener) throws IOException {
    ServerSocket s = new ServerSocket();
    try {
      s.bind(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), 50);
    } catch (IOException e) {
      s.close();
      throw e;
    }
    StatusServer st = new StatusServer(s, listener);
    st.acceptor.start();
    return st;
  }

  /**
   * The port, for the intent's {@code porta}.
   *
   * @return the port
   */
  public int port() {
    return server.getLocalPort();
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

  private void acceptLoop() {
    while (!closed) {
      Socket s;
      try {
        s = server.accept();
      } catch (IOException e) {
        return;
      }
      Thread t = new Thread(() -> serve(s), "vortaline-status-conexao");
      t.setDaemon(true);
      synchronized (connections) {
        if (closed) {
          quietly(s);
          return;
        }
        connections.add(s);
        threads.removeIf(x -> !x.isAlive());
        threads.add(t);
      }
      t.start();
    }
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
      synchronized (connections) {
        connections.remove(s);
      }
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
    List<Thread> waiting;
    synchronized (connections) {
      closed = true;
      quietly(server);
      connections.forEach(StatusServer::quietly);
      waiting = new ArrayList<>(threads);
    }
    join(acceptor);
    waiting.forEach(StatusServer::join);
  }

  private static void join(Thread t) {
    try {
      t.join(CLOSE_WAIT_MS);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  private static void quietly(AutoCloseable c) {
    try {
      c.close();
    } catch (Exception ignored) {
      // Closing anyway.
    }
  }
}
