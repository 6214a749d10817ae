package vortaline.update;

import java.nio.file.Path;
import java.util.List;
import java.util.Objects;
import java.util.Optional;
import vortaline.launch.HandOffServer;

/**
 * What an {@link UpdateSession} needs: the update, where its files go, and how to start the
 * orchestrator. Paths are the ones the orchestrator will open (Windows paths on Windows).
 *
 * @param launcherCommand the words that start {@code Vortaline.exe} of the installation (normally
 *     its path alone)
 * @param packageFolder the downloaded and unpacked package ({@code app\}, {@code drivers\},
 *     {@code manifesto.txt}, {@code manifesto.sig})
 * @param preparo the staging folder ({@link Updater#stage})
 * @param intentFile where the intent file is written
 * @param resultado where the orchestrator writes the outcome record
 * @param pendente where the new version writes its confirmation
 * @param buildid the update's build number, at least 1
 * @param versao the update's version, digits and dots
 * @param pidX86 the process id of the application's 32-bit JVM, 0 when none runs
 * @param handOff the application's hand-off server: it answers {@code TROCANDO} from the moment
 *     the application must close; empty when there is none
 */
public record UpdateRequest(List<String> launcherCommand, Path packageFolder, Path preparo, Path intentFile,
                            Path resultado, Path pendente, long buildid, String versao, long pidX86,
                            Optional<HandOffServer> handOff) {
  /**
   * Checks every argument; a message names the one that is wrong.
   *
   * @param launcherCommand the record's {@code launcherCommand}
   * @param packageFolder the record's {@code packageFolder}
   * @param preparo the record's {@code preparo}
   * @param intentFile the record's {@code intentFile}
   * @param resultado the record's {@code resultado}
   * @param pendente the record's {@code pendente}
   * @param buildid the record's {@code buildid}
   * @param versao the record's {@code versao}
   * @param pidX86 the record's {@code pidX86}
   * @param handOff the record's {@code handOff}
   */
  public UpdateRequest {
    launcherCommand = List.copyOf(Objects.requireNonNull(launcherCommand, "launcherCommand"));
    if (launcherCommand.isEmpty()) {
      throw new IllegalArgumentException("launcherCommand: empty");
    }
    Objects.requireNonNull(packageFolder, "packageFolder");
    Objects.requireNonNull(preparo, "preparo");
    Objects.requireNonNull(intentFile, "intentFile");
    Objects.requireNonNull(resultado, "resultado");
    Objects.requireNonNull(pendente, "pendente");
    Objects.requireNonNull(handOff, "handOff");
    Intent.checkBuild(buildid, versao);
    if (pidX86 < 0) {
      throw new IllegalArgumentException("pidX86: negative (" + pidX86 + ")");
    }
  }
}
