package vortaline.launch;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

/**
 * The application's instance record: {@code <LOCALAPPDATA>\Vortaline\instancias\<JVM pid>.txt}
 * holding the hand-off port and token ({@code "<port>\n<token>\n"}), by which a launcher started
 * later finds the running application. Written under another name and renamed, so a launcher never
 * reads half a record; write it before the readiness callback, and close it (it is deleted) when
 * the application ends. A record still open when the JVM exits normally is deleted then.
 */
public final class InstanceRecord implements AutoCloseable {
  private final Path file;
  private final Thread atExit;

  private InstanceRecord(Path file) {
    this.file = file;
    this.atExit = new Thread(this::delete, "vortaline-registro");
  }

  /**
   * The folder of the records for this user: {@code %LOCALAPPDATA%\Vortaline\instancias}.
   *
   * @return the folder, or {@code null} without a {@code LOCALAPPDATA} variable (then no launcher
   *     can find the application either)
   */
  public static Path defaultFolder() {
    String base = System.getenv("LOCALAPPDATA");
    return base == null || base.isEmpty() ? null : Path.of(base, "Vortaline", "instancias");
  }

  /**
   * The folder of the records for this user, {@code %LOCALAPPDATA%\Vortaline\instancias}.
   *
   * @return the folder; empty without a {@code LOCALAPPDATA} variable
   */
  public static java.util.Optional<Path> folder() {
    return java.util.Optional.ofNullable(defaultFolder());
  }

  /**
   * Writes the record of this JVM for a hand-off server.
   *
   * @param server the server whose port and token the record publishes
   * @return the record; close it when the application ends
   * @throws IOException when the record cannot be written, or there is no {@code LOCALAPPDATA}
   */
  public static InstanceRecord write(HandOffServer server) throws IOException {
    Path folder = defaultFolder();
    if (folder == null) {
      throw new IOException("no LOCALAPPDATA variable: the instance record has no folder");
    }
    return write(folder, ProcessHandle.current().pid(), server.port(), server.token());
  }

  /**
   * Writes a record.
   *
   * @param folder the records' folder (made when missing)
   * @param pid the process id of the application's Java runtime
   * @param port the hand-off port
   * @param token the hand-off token, 32 lowercase hexadecimal digits
   * @return the record; close it when the application ends
   * @throws IOException when the record cannot be written
   */
  public static InstanceRecord write(Path folder, long pid, int port, String token) throws IOException {
    if (!Tokens.valid(token)) {
      throw new IllegalArgumentException("token: not 32 lowercase hexadecimal digits");
    }
    if (port < 1 || port > 65535) {
      throw new IllegalArgumentException("port: not 1 to 65535 (" + port + ")");
    }
    if (pid < 1) {
      throw new IllegalArgumentException("pid: not a process id (" + pid + ")");
    }
    Files.createDirectories(folder);
    Path file = folder.resolve(pid + ".txt");
    // A name that no launcher reads: not digits followed by ".txt".
    Path partial = folder.resolve("." + pid + "-" + Tokens.fresh().substring(0, 8) + ".escrevendo");
    Files.write(partial, (port + "\n" + token + "\n").getBytes(StandardCharsets.US_ASCII));
    try {
      Files.move(partial, file, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
    } catch (AtomicMoveNotSupportedException e) {
      Files.move(partial, file, StandardCopyOption.REPLACE_EXISTING);
    } catch (IOException e) {
      Files.deleteIfExists(partial);
      throw e;
    }
    InstanceRecord r = new InstanceRecord(file);
    Runtime.getRuntime().addShutdownHook(r.atExit);
    return r;
  }

  /**
   * The record's file.
   *
   * @return the path
   */
  public Path file() {
    return file;
  }

  /** Deletes the record. */
  @Override
  public void close() {
    try {
      Runtime.getRuntime().removeShutdownHook(atExit);
    } catch (IllegalStateException ignored) {
      // The JVM is exiting; the hook deletes it.
    }
    delete();
  }

  private void delete() {
    try {
      Files.deleteIfExists(file);
    } catch (IOException ignored) {
      // Nothing more to do: a launcher skips a record whose process is gone.
    }
  }
}
