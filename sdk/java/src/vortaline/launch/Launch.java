package vortaline.launch;

import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Objects;
import java.util.Optional;

/**
 * The application's start in one call, in the order the launcher relies on: open the hand-off
 * port, write the instance record, call the launcher back, and return the files the user opened it
 * with. Closing it deletes the record and closes the port. Call {@link #start} once, early in
 * {@code main}, within 90 s of the start:
 *
 * <pre>{@code
 * try (Launch launch = Launch.start(handler)) {
 *   openWindow(launch.startFiles());
 *   ...
 * }
 * }</pre>
 */
public final class Launch implements AutoCloseable {
  private final HandOffServer server;
  private final InstanceRecord record;
  private final ReadinessCallback.Outcome callback;
  private final List<Path> startFiles;

  private Launch(HandOffServer server, InstanceRecord record, ReadinessCallback.Outcome callback, List<Path> files) {
    this.server = server;
    this.record = record;
    this.callback = callback;
    this.startFiles = List.copyOf(files);
  }

  /**
   * Starts with this JVM's properties ({@link LaunchProperties#fromSystem()}) and the record in
   * {@link InstanceRecord#defaultFolder()}; exceptions of the handler go to the library thread's
   * uncaught-exception handler.
   *
   * @param handler serves the later hand-offs (never called for the start files)
   * @return the running start
   * @throws IOException when the port cannot be opened or the record cannot be written
   */
  public static Launch start(HandOffHandler handler) throws IOException {
    return start(handler, LaunchProperties.fromSystem(), InstanceRecord.folder(), null);
  }

  /**
   * Starts with the given properties and record folder.
   *
   * @param handler serves the later hand-offs (never called for the start files)
   * @param properties what the launcher passed
   * @param recordFolder the instance records' folder; empty to write none (no launcher can find
   *     the application then: for a start outside Windows)
   * @param errors receives what {@code handler} throws; {@code null} for the library thread's
   *     uncaught-exception handler
   * @return the running start
   * @throws IOException when the port cannot be opened or the record cannot be written
   */
  public static Launch start(HandOffHandler handler, LaunchProperties properties, Optional<Path> recordFolder,
                             Thread.UncaughtExceptionHandler errors) throws IOException {
    Objects.requireNonNull(handler, "handler");
    Objects.requireNonNull(properties, "properties");
    Objects.requireNonNull(recordFolder, "recordFolder");
    HandOffServer server = HandOffServer.open(handler, errors, HandOffServer.REQUEST_LIMIT);
    InstanceRecord record = null;
    try {
      if (recordFolder.isPresent()) {
        record = InstanceRecord.write(recordFolder.get(), ProcessHandle.current().pid(), server.port(), server.token());
      }
      List<Path> files = new ArrayList<>();
      ReadinessCallback.Outcome callback = ReadinessCallback.call(properties, new HandOffHandler() {
        @Override
        public boolean openFiles(List<String> paths) {
          paths.forEach(p -> files.add(Path.of(p)));
          return true;
        }

        @Override
        public boolean showWindow() {
          return true;
        }
      }, errors);
      return new Launch(server, record, callback, files);
    } catch (IOException | RuntimeException | Error e) {
      if (record != null) {
        record.close();
      }
      server.close();
      throw e;
    }
  }

  /**
   * The files the user opened the application with, in order.
   *
   * @return the files; empty when none, or when the launcher did not start the application
   */
  public List<Path> startFiles() {
    return startFiles;
  }

  /**
   * How the readiness callback ended.
   *
   * @return the outcome
   */
  public ReadinessCallback.Outcome callback() {
    return callback;
  }

  /**
   * The hand-off server, for {@link HandOffServer#swapping()} (an update session calls it itself).
   *
   * @return the server
   */
  public HandOffServer server() {
    return server;
  }

  /**
   * The instance record.
   *
   * @return the record; empty when no folder was given
   */
  public Optional<InstanceRecord> record() {
    return Optional.ofNullable(record);
  }

  /** Deletes the record and closes the hand-off port. */
  @Override
  public void close() {
    if (record != null) {
      record.close();
    }
    server.close();
  }
}
