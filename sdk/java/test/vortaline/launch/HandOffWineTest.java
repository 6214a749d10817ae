package vortaline.launch;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.Test;
import vortaline.wine.TestInstall;
import vortaline.wine.Wine;

/**
 * The hand-off listener receiving what the real Vortaline.exe, run under Wine as a second
 * launcher, hands over. The launcher accepts only a port that the record's own process listens on,
 * and this JVM runs outside Wine: the stand-in application (the installation's javaw.exe, a live
 * Windows process) owns the port and relays each connection, byte for byte, to the library's
 * listener here. The record is the library's, naming the stand-in's process and port with the
 * library's token, so the token check and the answers are the library's own.
 */
@Tag("wine")
class HandOffWineTest {
  static String waitFor(Path log, String suffix) throws Exception {
    long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(90);
    while (System.nanoTime() < end) {
      if (Files.isDirectory(log)) {
        try (Stream<Path> files = Files.list(log)) {
          var found = files.filter(p -> p.getFileName().toString().endsWith(suffix)).findFirst();
          if (found.isPresent() && Files.size(found.get()) > 0) {
            return found.get().getFileName().toString().replace(suffix, "");
          }
        }
      }
      Thread.sleep(100);
    }
    throw new AssertionError("the application did not start");
  }

  @Test
  void filesFromASecondLauncherArriveIntactAndInOrder() throws Exception {
    Path scratch = Wine.scratch("entrega");
    Process app = null;
    Recorder handler = new Recorder();
    try (HandOffServer server = HandOffServer.open(handler)) {
      TestInstall install = new TestInstall(scratch,
          "callback never\nrecord no\nlifetime_ms -1\nrelay " + server.port() + "\n");
      app = Wine.start(Wine.windows(install.folder.resolve("runtime/bin/javaw.exe")), List.of(), 240);
      String pid = waitFor(install.log(), ".port");
      int port = Integer.parseInt(Files.readString(install.log().resolve(pid + ".port")).trim());

      Path records = Wine.host(Wine.variable("LOCALAPPDATA") + "\\Vortaline\\instancias");
      try (InstanceRecord record = InstanceRecord.write(records, Long.parseLong(pid), port, server.token())) {
        List<String> files = List.of("C:\\dados\\um arquivo.mp4", "C:\\dados\\ação\\canção 🎵.mp3",
            "C:\\dados\\日本語\\três 𝄞.jpg");
        assertEquals(0, Wine.run(install.exe(), files, 90), "second launcher");
        assertEquals(0, Wine.run(install.exe(), List.of(), 90), "third launcher, no files");
        assertEquals(List.of(files, "show"), handler.events());
      }
      install.stopApplications();
      assertTrue(app.waitFor(60, TimeUnit.SECONDS), "the application ends");
    } finally {
      if (app != null) {
        app.destroyForcibly();
      }
      Wine.remove(scratch);
    }
  }
}
