package vortaline.wine;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * The Windows programs of the build run under Wine, through scripts/wine-run inside the session
 * scripts/with-wine keeps (the tests are started inside it). Files are exchanged through the
 * prefix's drive C:, which is a folder of this machine.
 */
public final class Wine {
  public static final Path ROOT = Path.of(System.getProperty("vortaline.root"));
  public static final Path BIN = Path.of(System.getProperty("vortaline.windows"));
  static final Path PREFIX = Path.of(System.getenv().getOrDefault("WINEPREFIX", ROOT.resolve("build/wine-prefix").toString()));
  static final Path DRIVE_C = PREFIX.resolve("drive_c");

  private Wine() {}

  /** The command that starts a Windows program: scripts/wine-run and the program's arguments. */
  public static List<String> command(String program, List<String> args) {
    List<String> c = new ArrayList<>(List.of(ROOT.resolve("scripts/wine-run").toString(), program));
    c.addAll(args);
    return c;
  }

  /** Starts a Windows program (a host path or a Windows one); `seconds` bounds its life. */
  public static Process start(String program, List<String> args, int seconds) throws IOException {
    ProcessBuilder b = new ProcessBuilder(command(program, args));
    b.environment().put("VORTALINE_WINE_TIMEOUT", Integer.toString(seconds));
    b.redirectErrorStream(true);
    b.redirectOutput(ProcessBuilder.Redirect.DISCARD);
    return b.start();
  }

  /** Runs a Windows program to its end and returns its exit code (-1 when it outlived `seconds`). */
  public static int run(String program, List<String> args, int seconds) throws IOException, InterruptedException {
    Process p = start(program, args, seconds);
    if (!p.waitFor(seconds + 10L, TimeUnit.SECONDS)) {
      p.destroyForcibly();
      return -1;
    }
    return p.exitValue();
  }

  /** A variable of the Windows environment, as a program under Wine sees it. */
  public static String variable(String name) throws IOException, InterruptedException {
    ProcessBuilder b = new ProcessBuilder(command("cmd", List.of("/c", "echo", "%" + name + "%")));
    b.redirectError(ProcessBuilder.Redirect.DISCARD);
    Process p = b.start();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
    p.waitFor();
    return out;
  }

  /** The host path of a Windows path on drive C:. */
  public static Path host(String windowsPath) {
    if (!windowsPath.regionMatches(true, 0, "C:\\", 0, 3)) {
      throw new IllegalArgumentException("not on C: " + windowsPath);
    }
    return DRIVE_C.resolve(windowsPath.substring(3).replace('\\', '/'));
  }

  /** The Windows path of a host path below drive C:. */
  public static String windows(Path host) {
    Path relative = DRIVE_C.relativize(host.toAbsolutePath());
    return "C:\\" + relative.toString().replace('/', '\\');
  }

  /** A fresh folder on drive C: for one test, removed by the caller with {@link #remove}. */
  public static Path scratch(String name) throws IOException {
    Path base = DRIVE_C.resolve("vortaline-java");
    Files.createDirectories(base);
    return Files.createTempDirectory(base, name);
  }

  public static void remove(Path folder) throws IOException {
    if (!Files.exists(folder)) {
      return;
    }
    try (var walk = Files.walk(folder)) {
      for (Path p : walk.sorted(java.util.Comparator.reverseOrder()).toList()) {
        Files.deleteIfExists(p);
      }
    }
  }
}
