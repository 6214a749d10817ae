package vortaline.update;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.security.MessageDigest;
import java.security.SecureRandom;
import java.util.HexFormat;
import java.util.Objects;
import java.util.Optional;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;
import vortaline.internal.Callbacks;
import vortaline.internal.LoopbackServer;

/**
 * The status listener of an update: the orchestrator connects to it, proves itself with the
 * secret written into the intent, and sends the update's events. It listens on 127.0.0.1 at a port
 * the system chooses, with a fresh secret that nothing but the intent file tells. Any local program
 * can connect: every connection is served on its own thread and must send its hello whole within
 * 15 s, and at most 8 may wait at once (a new one pushes the oldest out), so clients that hold
 * connections open without a word never keep the orchestrator out, and only the exact hello
 * ({@code VORTALINE-ATUALIZAR 1}, the secret, {@code ORQUESTRADOR}) is answered {@code ACEITO};
 * anything else is closed without an answer.
 */
public final class StatusServer implements AutoCloseable {
  static final String HELLO = "VORTALINE-ATUALIZAR 1";
  static final String ROLE = "ORQUESTRADOR";
  static final Duration HELLO_LIMIT = Duration.ofSeconds(15);
  // After the orchestrator's process has ended, how long its connection may still take to be read.
  static final Duration AFTER_EXIT = Duration.ofSeconds(3);
  private static final int MAX_LINE = 128;

  private final LoopbackServer server;
  private final String secret;
  private final Consumer<UpdateEvent> listener;
  private final Thread.UncaughtExceptionHandler errors;
  private final Object listenerLock = new Object();
  private final CountDownLatch orchestratorConnected = new CountDownLatch(1);
  private final CountDownLatch orchestratorDone = new CountDownLatch(1);

  private StatusServer(Consumer<UpdateEvent> listener, Thread.UncaughtExceptionHandler errors, Duration helloLimit)
      throws IOException {
    byte[] bytes = new byte[16];
    new SecureRandom().nextBytes(bytes);
    this.secret = HexFormat.of().formatHex(bytes);
    this.listener = Objects.requireNonNull(listener, "listener");
    this.errors = errors;
    this.server = LoopbackServer.open("vortaline-status", helloLimit, this::serve);
  }

  /**
   * Opens the listener. An exception the listener throws does not end the status connection: the
   * events go on, and the exception goes to the library thread's uncaught-exception handler.
   *
   * @param listener receives each event of the orchestrator, in order, on a thread of the library
   * @return the running listener
   * @throws IOException when no port can be opened
   */
  public static StatusServer open(Consumer<UpdateEvent> listener) throws IOException {
    return new StatusServer(listener, null, HELLO_LIMIT);
  }

  /**
   * Opens the listener as {@link #open(Consumer)} does, with a handler for what the listener
   * throws (the events go on all the same).
   *
   * @param listener receives each event of the orchestrator, in order, on a thread of the library
   * @param errors receives what {@code listener} throws, on the library's thread
   * @return the running listener
   * @throws IOException when no port can be opened
   */
  public static StatusServer open(Consumer<UpdateEvent> listener, Thread.UncaughtExceptionHandler errors)
      throws IOException {
    return new StatusServer(listener, Objects.requireNonNull(errors, "errors"), HELLO_LIMIT);
  }

  static StatusServer open(Consumer<UpdateEvent> listener, Thread.UncaughtExceptionHandler errors, Duration helloLimit)
      throws IOException {
    return new StatusServer(listener, errors, helloLimit);
  }

  /** How a wait for the orchestrator ended. */
  public enum OrchestratorEnd {
    /** The orchestrator connected, was accepted, and has closed its connection. */
    FINISHED,
    /** The orchestrator's process ended without ever being accepted: it refused the intent. */
    EXITED_WITHOUT_CONNECTING,
    /** The time ran out: the orchestrator is still starting, or still connected. */
    TIMED_OUT
  }

  /**
   * Waits until the orchestrator has closed its accepted connection, or its process has ended
   * without connecting, or the time runs out.
   *
   * @param orchestrator the orchestrator's process ({@link Updater#startOrchestrator})
   * @param timeout the longest wait
   * @return how the wait ended; with {@link OrchestratorEnd#EXITED_WITHOUT_CONNECTING} the
   *     process's exit code tells why (209: the intent was refused)
   * @throws InterruptedException when the wait is interrupted
   */
  public OrchestratorEnd awaitOrchestratorEnd(Process orchestrator, Duration timeout) throws InterruptedException {
    long end = System.nanoTime() + timeout.toNanos();
    if (!orchestratorConnected.await(0, TimeUnit.NANOSECONDS)) {
      while (!orchestrator.waitFor(Math.min(50_000_000L, Math.max(0, end - System.nanoTime())), TimeUnit.NANOSECONDS)) {
        if (orchestratorConnected.await(0, TimeUnit.NANOSECONDS)) {
          break;
        }
        if (end - System.nanoTime() <= 0) {
          return OrchestratorEnd.TIMED_OUT;
        }
      }
      if (!orchestratorConnected.await(0, TimeUnit.NANOSECONDS)
          && !orchestratorConnected.await(Math.min(AFTER_EXIT.toNanos(), Math.max(0, end - System.nanoTime())),
              TimeUnit.NANOSECONDS)) {
        return orchestrator.isAlive() ? OrchestratorEnd.TIMED_OUT : OrchestratorEnd.EXITED_WITHOUT_CONNECTING;
      }
    }
    return orchestratorDone.await(Math.max(0, end - System.nanoTime()), TimeUnit.NANOSECONDS)
        ? OrchestratorEnd.FINISHED : OrchestratorEnd.TIMED_OUT;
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
   * @deprecated it cannot tell an orchestrator that ended without connecting from one still
   *     starting; use {@link #awaitOrchestratorEnd(Process, Duration)}
   */
  @Deprecated
  public boolean awaitOrchestratorEnd(long timeoutMs) throws InterruptedException {
    return orchestratorDone.await(timeoutMs, TimeUnit.MILLISECONDS);
  }

  private void serve(LoopbackServer.Connection c) {
    boolean accepted = false;
    try {
      InputStream in = c.input();
      String l1 = line(in);
      String l2 = l1 == null ? null : line(in);
      String l3 = l2 == null ? null : line(in);
      if (l3 == null || !exactHello(l1, l2, l3)) {
        return;
      }
      // From here the orchestrator only writes; it may be silent for minutes between events.
      c.proven();
      OutputStream out = c.socket().getOutputStream();
      out.write("ACEITO\n".getBytes(StandardCharsets.US_ASCII));
      out.flush();
      accepted = true;
      orchestratorConnected.countDown();
      String event;
      while ((event = line(in)) != null) {
        Optional<UpdateEvent> e = UpdateEvent.parse(event);
        if (e.isPresent()) {
          synchronized (listenerLock) {
            try {
              listener.accept(e.get());
            } catch (RuntimeException | Error thrown) {
              Callbacks.report(errors, thrown);
            }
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
