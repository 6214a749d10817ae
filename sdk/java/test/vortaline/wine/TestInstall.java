package vortaline.wine;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.zip.ZipEntry;
import java.util.zip.ZipOutputStream;

/**
 * A test installation on the prefix's drive C:, laid out as the Windows tests make theirs: the
 * build's Vortaline.exe, the stand-in application (fake_javaw.exe) as the runtime's javaw.exe, a
 * small jar and its arguments file. The stand-in follows runtime\bin\fake-app.txt.
 */
public final class TestInstall {
  public final Path folder;

  public TestInstall(Path parent, String script) throws IOException {
    folder = parent.resolve("Vortaline");
    Path bin = folder.resolve("runtime/bin");
    Files.createDirectories(bin.resolve("server"));
    Files.createDirectories(folder.resolve("app"));
    Path stub = Wine.BIN.resolve("fake_javaw.exe");
    Files.copy(stub, bin.resolve("javaw.exe"));
    Files.copy(stub, bin.resolve("java.exe"));
    Files.copy(stub, bin.resolve("server/jvm.dll"));
    Files.write(folder.resolve("app/Vortaline.jar"), smallJar());
    Files.writeString(folder.resolve("app/Vortaline.args"), "-Xmx512m\r\n");
    Files.copy(Wine.BIN.resolve("Vortaline.exe"), folder.resolve("Vortaline.exe"), StandardCopyOption.REPLACE_EXISTING);
    Files.writeString(bin.resolve("fake-app.txt"), script, StandardCharsets.UTF_8);
  }

  public String exe() {
    return Wine.windows(folder.resolve("Vortaline.exe"));
  }

  /** Where the stand-in application records what it received. */
  public Path log() {
    return folder.resolve("runtime/bin/fake-app-log");
  }

  /** Ends a stand-in application that serves until told ("lifetime_ms -1"). */
  public void stopApplications() throws IOException {
    Files.writeString(folder.resolve("runtime/bin/fake-app.stop"), "");
  }

  /**
   * Ends what a test left running: asks the stand-in applications to stop, then gives each process
   * (the old application, an orchestrator) 20 s before it is killed.
   */
  public static void endAll(TestInstall install, Process... processes) throws Exception {
    if (install != null) {
      install.stopApplications();
    }
    Thread.sleep(1000);
    for (Process p : processes) {
      if (p != null && !p.waitFor(20, java.util.concurrent.TimeUnit.SECONDS)) {
        p.destroyForcibly();
      }
    }
  }

  private static byte[] smallJar() throws IOException {
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    try (ZipOutputStream zip = new ZipOutputStream(bytes)) {
      zip.putNextEntry(new ZipEntry("META-INF/MANIFEST.MF"));
      zip.write("Manifest-Version: 1.0\r\n\r\n".getBytes(StandardCharsets.US_ASCII));
      zip.closeEntry();
    }
    return bytes.toByteArray();
  }

  /** The process ids of the stand-in applications started so far, from the files they record. */
  public java.util.Set<String> started() throws IOException {
    if (!Files.isDirectory(log())) {
      return java.util.Set.of();
    }
    try (java.util.stream.Stream<Path> files = Files.list(log())) {
      return files.map(p -> p.getFileName().toString()).filter(n -> n.endsWith(".args.txt"))
          .map(n -> n.replace(".args.txt", "")).collect(java.util.stream.Collectors.toSet());
    }
  }

  /** Waits up to {@code seconds} for a stand-in application whose id is not in {@code known}. */
  public String waitForNewProcess(java.util.Set<String> known, int seconds) throws Exception {
    long end = System.nanoTime() + java.util.concurrent.TimeUnit.SECONDS.toNanos(seconds);
    do {
      for (String pid : started()) {
        if (!known.contains(pid)) {
          return pid;
        }
      }
      Thread.sleep(100);
    } while (System.nanoTime() < end);
    throw new AssertionError("no new application process");
  }
}
