package vortaline.launch;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.List;
import java.util.Objects;
import vortaline.internal.Callbacks;
import vortaline.internal.LoopbackServer;

/**
 * The application's hand-off port: accepts a launcher's open requests on 127.0.0.1, checks the
 * instance token, hands the files (or the request to show the window) to a {@link HandOffHandler}
 * and answers {@code ACEITO <count>}, {@code RECUSADO} or, while the application closes to be
 * replaced, {@code TROCANDO}. Several launchers may connect at once; each connection is served on
 * its own thread, and the handler is called for one at a time. A request must arrive whole within
 * 15 s; at most 8 connections may wait for
 * theirs at once, a new one pushing the oldest out. Publish {@link #port()} and
 * {@link #token()} with an {@link InstanceRecord}.
 */
public final class HandOffServer implements AutoCloseable {
  static final String REQUEST = "VORTALINE-ABRIR 1";
  // The launcher's own limit for the reply is 15 s: a request not sent whole by then is dropped.
  static final Duration REQUEST_LIMIT = Duration.ofSeconds(15);

  private final LoopbackServer server;
  private final String token;
  private final HandOffHandler handler;
  private final Thread.UncaughtExceptionHandler errors;
  private final Object handlerLock = new Object();
  private volatile boolean swapping;

  private HandOffServer(HandOffHandler handler, Thread.UncaughtExceptionHandler errors, Duration requestLimit)
      throws IOException {
    this.token = Tokens.fresh();
    this.handler = Objects.requireNonNull(handler, "handler");
    this.errors = errors;
    this.server = LoopbackServer.open("vortaline-entrega", requestLimit, this::serve);
  }

  /**
   * Opens the port on 127.0.0.1 (chosen by the system) with a fresh token and starts serving. An
   * exception the handler throws is answered {@code RECUSADO} and goes to the library thread's
   * uncaught-exception handler.
   *
   * @param handler receives what launchers hand over
   * @return the running server
   * @throws IOException when no port can be opened
   */
  public static HandOffServer open(HandOffHandler handler) throws IOException {
    return new HandOffServer(handler, null, REQUEST_LIMIT);
  }

  /**
   * Opens the port as {@link #open(HandOffHandler)} does, with a handler for the exceptions the
   * hand-off handler throws (the request is answered {@code RECUSADO} all the same).
   *
   * @param handler receives what launchers hand over
   * @param errors receives what {@code handler} throws, on the library's thread
   * @return the running server
   * @throws IOException when no port can be opened
   */
  public static HandOffServer open(HandOffHandler handler, Thread.UncaughtExceptionHandler errors)
      throws IOException {
    return new HandOffServer(handler, Objects.requireNonNull(errors, "errors"), REQUEST_LIMIT);
  }

  static HandOffServer open(HandOffHandler handler, Thread.UncaughtExceptionHandler errors, Duration requestLimit)
      throws IOException {
    return new HandOffServer(handler, errors, requestLimit);
  }

  /**
   * The loopback port launchers connect to.
   *
   * @return the port
   */
  public int port() {
    return server.port();
  }

  /**
   * The instance token, 32 lowercase hexadecimal digits; only the instance record tells it.
   *
   * @return the token
   */
  public String token() {
    return token;
  }

  /**
   * From now on, answer every request {@code TROCANDO} without calling the handler: the application
   * is closing to be replaced (an update is about to swap its files), and a launcher started
   * meanwhile waits for the new version instead of telling the user it did not answer.
   */
  public void swapping() {
    swapping = true;
  }

  private void serve(LoopbackServer.Connection c) {
    try {
      String reply = answer(c);
      if (reply != null) {
        OutputStream out = c.socket().getOutputStream();
        out.write((reply + "\n").getBytes(StandardCharsets.UTF_8));
        out.flush();
      }
    } catch (IOException ignored) {
      // The launcher went away or sent nothing in time: it counts that as no answer.
    }
  }

  // The reply to one request; null for bytes that are no request at all (closed without a word).
  private String answer(LoopbackServer.Connection c) throws IOException {
    InputStream in = c.input();
    String first = Wire.line(in, 64);
    if (!REQUEST.equals(first)) {
      return null;
    }
    String given = Wire.line(in, 64);
    if (given == null || !Tokens.same(given, token)) {
      return "RECUSADO";
    }
    List<String> paths = Wire.fileList(in);
    if (paths == null) {
      return "RECUSADO";
    }
    c.proven();
    if (swapping) {
      return "TROCANDO";
    }
    boolean accepted;
    synchronized (handlerLock) {
      if (server.closed()) {
        return "TROCANDO";
      }
      try {
        accepted = paths.isEmpty() ? handler.showWindow() : handler.openFiles(List.copyOf(paths));
      } catch (RuntimeException | Error e) {
        Callbacks.report(errors, e);
        accepted = false;
      }
    }
    return accepted ? "ACEITO " + paths.size() : "RECUSADO";
  }

  /** Stops serving: closes the port and every open connection, and waits for its threads. */
  @Override
  public void close() {
    server.close();
  }
}
