package vortaline.launch;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.List;
import vortaline.internal.LoopbackServer;

/**
 * The application's hand-off port: accepts a launcher's open requests on 127.0.0.1, checks the
 * instance token, hands the files (or the request to show the window) to a {@link HandOffHandler}
 * and answers {@code ACEITO <count>}, {@code RECUSADO} or, while the application closes to be
 * replaced, {@code TROCANDO}. Several launchers may connect at once; each connection is served on
 * its own thread, and the handler is called for one at a time. Publish {@link #port()} and
 * {@link #token()} with an {@link InstanceRecord}.
 */
public final class HandOffServer implements AutoCloseable {
  static final String REQUEST = "VORTALINE-ABRIR 1";
  // The launcher's own limit for the reply is 15 s; a connection that sends nothing is dropped.
  private static final int READ_TIMEOUT_MS = 15_000;

  private final LoopbackServer server;
  private final String token;
  private final HandOffHandler handler;
  private final Object handlerLock = new Object();
  private volatile boolean swapping;

  private HandOffServer(HandOffHandler handler) throws IOException {
    this.token = Tokens.fresh();
    this.handler = handler;
    this.server = LoopbackServer.open("vortaline-entrega", this::serve);
  }

  /**
   * Opens the port on 127.0.0.1 (chosen by the system) with a fresh token and starts serving.
   *
   * @param handler receives what launchers hand over
   * @return the running server
   * @throws IOException when no port can be opened
   */
  public static HandOffServer open(HandOffHandler handler) throws IOException {
    return new HandOffServer(handler);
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

  private void serve(Socket s) {
    try (s) {
      s.setSoTimeout(READ_TIMEOUT_MS);
      String reply = answer(s.getInputStream());
      if (reply != null) {
        OutputStream out = s.getOutputStream();
        out.write((reply + "\n").getBytes(StandardCharsets.UTF_8));
        out.flush();
      }
    } catch (IOException ignored) {
      // The launcher went away or sent nothing in time: it counts that as no answer.
    } finally {
    }
  }

  // The reply to one request; null for bytes that are no request at all (closed without a word).
  private String answer(InputStream in) throws IOException {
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
    if (swapping) {
      return "TROCANDO";
    }
    boolean accepted;
    synchronized (handlerLock) {
      if (server.closed()) {
        return "TROCANDO";
      }
      accepted = paths.isEmpty() ? handler.showWindow() : handler.openFiles(List.copyOf(paths));
    }
    return accepted ? "ACEITO " + paths.size() : "RECUSADO";
  }

  /** Stops serving: closes the port and every open connection, and waits for its threads. */
  @Override
  public void close() {
    server.close();
  }
}
