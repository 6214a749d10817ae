package vortaline.launch;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Optional;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The start in one call: the port, then the record, then the callback, and the start files. */
class LaunchTest {
  @TempDir Path dir;

  @Test
  void theRecordExistsBeforeTheCallbackAndTheStartFilesAreReturned() throws Exception {
    String ready = "1".repeat(32);
    String answer = "2".repeat(32);
    Path folder = dir.resolve("instancias");
    Path record = folder.resolve(ProcessHandle.current().pid() + ".txt");
    try (HandOffServerTest.FakeLauncher launcher = new HandOffServerTest.FakeLauncher(answer + "\n2\n/a b.txt\n/c.mp4\n",
        record)) {
      LaunchProperties p = new LaunchProperties(launcher.socket.getLocalPort(), ready, answer, 1, "10.1.0.0");
      Recorder later = new Recorder();
      try (Launch launch = Launch.start(later, p, Optional.of(folder), null)) {
        assertEquals(List.of("VORTALINE-PRONTO 1", ready, "ACEITO 2"), launcher.heard.get(30, TimeUnit.SECONDS));
        assertEquals(ReadinessCallback.Outcome.DELIVERED, launch.callback());
        assertTrue(launcher.existedAtHello, "the record was written before the callback");
        assertEquals(List.of(Path.of("/a b.txt"), Path.of("/c.mp4")), launch.startFiles());
        assertEquals(List.of(), later.events(), "the start files are returned, not handed to the handler");
        assertEquals(launch.server().port() + "\n" + launch.server().token() + "\n", Files.readString(record));
        assertEquals("ACEITO 1\n", HandOffServerTest.exchange(launch.server().port(),
            "VORTALINE-ABRIR 1\n" + launch.server().token() + "\n1\n/d\n"));
        assertEquals(List.of(List.of("/d")), later.events());
      }
      assertFalse(Files.exists(record), "closing deletes the record");
    }

    // Not started by the launcher: no callback, no start files; the record still serves later starts.
    try (Launch launch = Launch.start(new Recorder(), LaunchProperties.fromArguments(List.of()), Optional.of(folder),
        null)) {
      assertEquals(ReadinessCallback.Outcome.NOT_STARTED_BY_LAUNCHER, launch.callback());
      assertEquals(List.of(), launch.startFiles());
      assertTrue(Files.exists(record));
    }
  }
}
