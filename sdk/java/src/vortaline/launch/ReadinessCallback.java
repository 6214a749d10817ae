package vortaline.launch;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.List;
import vortaline.internal.Callbacks;

/**
 * The readiness callback: tells the launcher that started the application that it is up, and
 * receives the files the user opened with it. Call it once, within 90 s of the start, after the
 * {@link InstanceRecord} is written (a launcher started meanwhile waits for the callback and then
 * finds the record).
 */
public final class ReadinessCallback {
  static final String HELLO = "VORTALINE-PRONTO 1";
  private static final int CONNECT_TIMEOUT_MS = 5_000;
  private static final int READ_TIMEOUT_MS = 15_000;

  /** How the callback ended. */
  public enum Outcome {
    /** The launcher's files (possibly none) were received and accepted. */
    DELIVERED,
    /** The handler refused the files; the launcher logs the refusal. */
    REFUSED,
    /** The application was not started by the launcher: no callback to make. */
    NOT_STARTED_BY_LAUNCHER,
    /** No connection, no answer, a wrong answer token or a malformed list. */
    FAILED
  }

  private ReadinessCallback() {}

  /**
   * Calls the launcher back and hands its files, if any, to {@code handler} (never
   * {@link HandOffHandler#showWindow()}: the application is showing its window anyway).
   *
   * @param properties what the launcher passed, see {@link LaunchProperties#fromSystem()}
   * @param handler receives the files on the calling thread
   * @return how it ended
   */
  public static Outcome call(LaunchProperties properties, HandOffHandler handler) {
    return call(properties, handler, null);
  }

  /**
   * Calls the launcher back as {@link #call(LaunchProperties, HandOffHandler)} does; an exception
   * the handler throws refuses the files ({@code RECUSADO}) and goes to {@code errors}.
   *
   * @param properties what the launcher passed, see {@link LaunchProperties#fromSystem()}
   * @param handler receives the files on the calling thread
   * @param errors receives what {@code handler} throws; {@code null} for the calling thread's
   *     uncaught-exception handler
   * @return how it ended
   */
  public static Outcome call(LaunchProperties properties, HandOffHandler handler,
                             Thread.UncaughtExceptionHandler errors) {
    if (!properties.startedByLauncher()) {
      return Outcome.NOT_STARTED_BY_LAUNCHER;
    }
    try (Socket s = new Socket()) {
      s.connect(new InetSocketAddress(InetAddress.getLoopbackAddress(), properties.port()), CONNECT_TIMEOUT_MS);
      s.setSoTimeout(READ_TIMEOUT_MS);
      OutputStream out = s.getOutputStream();
      out.write((HELLO + "\n" + properties.readyToken() + "\n").getBytes(StandardCharsets.US_ASCII));
      out.flush();
      InputStream in = s.getInputStream();
      String answer = Wire.line(in, 64);
      if (answer == null || !Tokens.same(answer, properties.answerToken())) {
        return Outcome.FAILED;
      }
      List<String> paths = Wire.fileList(in);
      if (paths == null) {
        return Outcome.FAILED;
      }
      boolean accepted;
      try {
        accepted = paths.isEmpty() || handler.openFiles(List.copyOf(paths));
      } catch (RuntimeException | Error e) {
        Callbacks.report(errors, e);
        accepted = false;
      }
      out.write((accepted ? "ACEITO " + paths.size() + "\n" : "RECUSADO\n").getBytes(StandardCharsets.US_ASCII));
      out.flush();
      return accepted ? Outcome.DELIVERED : Outcome.REFUSED;
    } catch (IOException e) {
      return Outcome.FAILED;
    }
  }
}
