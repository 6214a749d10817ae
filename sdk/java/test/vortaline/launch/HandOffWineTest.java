package vortaline.launch;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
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
 * The launch contract with the real Vortaline.exe under Wine. The launcher starts the stand-in
 * application (a Windows program that only records its arguments and waits); the library, running
 * here, makes that application's callback with the properties the launcher gave it, then listens
 * for hand-offs under an instance record naming the stand-in's live process, and a second and a
 * third launcher hand over their files and the request to show the window.
 */
@Tag("wine")
class HandOffWineTest {
  static Path waitForArguments(Path log) throws Exception {
    long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(90);
    while (System.nanoTime() < end) {
      if (Files.isDirectory(log)) {
        try (Stream<Path> files = Files.list(log)) {
          var found = files.filter(p -> p.getFileName().toString().endsWith(".args.txt")).findFirst();
          if (found.isPresent()) {
            return found.get();
          }
        }
      }
      Thread.sleep(100);
    }
    throw new AssertionError("the launcher did not start the application");
  }

  @Test
  void theRealLauncherCallsBackAndHandsFilesToTheJavaListener() throws Exception {
    Path scratch = Wine.scratch("entrega");
    Process first = null;
    try {
      TestInstall install = new TestInstall(scratch, "callback never\nrecord no\nlifetime_ms -1\n");
      String atStart = "C:\\pasta com espaço\\ação.txt";
      first = Wine.start(install.exe(), List.of(atStart), 240);
      Path arguments = waitForArguments(install.log());
      Thread.sleep(200);  // the file is written at once; let the writer finish
      long pid = Long.parseLong(arguments.getFileName().toString().replace(".args.txt", ""));
      LaunchProperties properties = LaunchProperties.fromArguments(
          Files.readAllLines(arguments, StandardCharsets.UTF_8));
      assertTrue(properties.startedByLauncher(), properties.toString());
      assertEquals("10.1.0.0", properties.launcherVersion());

      Recorder handler = new Recorder();
      String records = Wine.variable("LOCALAPPDATA") + "\\Vortaline\\instancias";
      try (HandOffServer server = HandOffServer.open(handler);
           InstanceRecord record = InstanceRecord.write(Wine.host(records), pid, server.port(), server.token())) {
        assertEquals(ReadinessCallback.Outcome.DELIVERED, ReadinessCallback.call(properties, handler));
        List<String> files = List.of("C:\\dados\\um arquivo.mp4", "C:\\dados\\ação\\canção 🎵.mp3",
            "C:\\dados\\日本語\\três.jpg");
        assertEquals(0, Wine.run(install.exe(), files, 90), "second launcher");
        assertEquals(0, Wine.run(install.exe(), List.of(), 90), "third launcher, no files");
        assertEquals(List.of(List.of(atStart), files, "show"), handler.events());
      }
      install.stopApplications();
      assertTrue(first.waitFor(60, TimeUnit.SECONDS), "the first launcher ends with its application");
      assertEquals(0, first.exitValue());
    } finally {
      if (first != null) {
        first.destroyForcibly();
      }
      Wine.remove(scratch);
    }
  }
}
