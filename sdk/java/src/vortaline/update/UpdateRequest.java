package vortaline.update;

import java.nio.file.Path;
import java.util.List;
import java.util.Objects;
import java.util.Optional;
import java.util.function.Function;
import vortaline.launch.HandOffServer;

/**
 * What an {@link UpdateSession} needs: the update, where its files go, and how to start the
 * orchestrator. The session reads and writes the paths as paths of this machine, and writes them
 * into the intent as {@code orchestratorPath} names them (the path's own text unless told
 * otherwise, which is right for an orchestrator on the same Windows machine).
 *
 * <p>An update staged by a {@link DeliveryClient} is already in the applier's form: its request,
 * from {@link DownloadPlan#request}, names the staged folder as both {@code packageFolder} and
 * {@code preparo}, and the session installs it where it is.
 *
 * @param launcherCommand the words that start {@code Vortaline.exe} of the installation (normally
 *     its path alone)
 * @param packageFolder the downloaded and unpacked package ({@code app\}, {@code drivers\},
 *     {@code manifesto.txt}, {@code manifesto.sig}, and {@code chaves.txt} when it has one)
 * @param preparo the staging folder ({@link Updater#stage}); the package folder itself when the
 *     package is staged already
 * @param intentFile where the intent file is written
 * @param resultado where the orchestrator writes the outcome record
 * @param pendente where the new version writes its confirmation
 * @param buildid the update's build number, at least 1
 * @param versao the update's version, digits and dots
 * @param pidX86 the process id of the application's 32-bit JVM, 0 when none runs
 * @param handOff the application's hand-off server: it answers {@code TROCANDO} from the moment
 *     the application must close; empty when there is none
 * @param pidJvm the process id of the application's 64-bit JVM, 0 for this JVM
 * @param orchestratorPath how the orchestrator names a path of this machine
 */
public record UpdateRequest(List<String> launcherCommand, Path packageFolder, Path preparo, Path intentFile,
                            Path resultado, Path pendente, long buildid, String versao, long pidX86,
                            Optional<HandOffServer> handOff, long pidJvm, Function<Path, String> orchestratorPath) {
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
   * @param pidJvm the record's {@code pidJvm}
   * @param orchestratorPath the record's {@code orchestratorPath}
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
    Objects.requireNonNull(orchestratorPath, "orchestratorPath");
    Intent.checkBuild(buildid, versao);
    if (pidX86 < 0) {
      throw new IllegalArgumentException("pidX86: negative (" + pidX86 + ")");
    }
    if (pidJvm < 0) {
      throw new IllegalArgumentException("pidJvm: negative (" + pidJvm + ")");
    }
  }

  /**
   * An update for this JVM, its paths written as they are.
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
  public UpdateRequest(List<String> launcherCommand, Path packageFolder, Path preparo, Path intentFile,
                       Path resultado, Path pendente, long buildid, String versao, long pidX86,
                       Optional<HandOffServer> handOff) {
    this(launcherCommand, packageFolder, preparo, intentFile, resultado, pendente, buildid, versao, pidX86, handOff,
        0, Path::toString);
  }

  /**
   * The same request with the application's 32-bit JVM.
   *
   * @param pid its process id, 0 when none runs
   * @return the new request
   */
  public UpdateRequest withPidX86(long pid) {
    return new UpdateRequest(launcherCommand, packageFolder, preparo, intentFile, resultado, pendente, buildid,
        versao, pid, handOff, pidJvm, orchestratorPath);
  }

  /**
   * The same request with the application's hand-off server.
   *
   * @param server it answers {@code TROCANDO} from the moment the application must close
   * @return the new request
   */
  public UpdateRequest withHandOff(HandOffServer server) {
    return new UpdateRequest(launcherCommand, packageFolder, preparo, intentFile, resultado, pendente, buildid,
        versao, pidX86, Optional.of(server), pidJvm, orchestratorPath);
  }

  /**
   * The same request for an application whose 64-bit JVM is another process than this one (an
   * update driven by a helper process).
   *
   * @param pid the application's process id
   * @return the new request
   */
  public UpdateRequest withPidJvm(long pid) {
    return new UpdateRequest(launcherCommand, packageFolder, preparo, intentFile, resultado, pendente, buildid,
        versao, pidX86, handOff, pid, orchestratorPath);
  }

  /**
   * The same request for an orchestrator that names this machine's paths otherwise (one run
   * through a compatibility layer, which sees this machine's folders under a drive letter).
   *
   * @param names a path's name for the orchestrator
   * @return the new request
   */
  public UpdateRequest withOrchestratorPaths(Function<Path, String> names) {
    return new UpdateRequest(launcherCommand, packageFolder, preparo, intentFile, resultado, pendente, buildid,
        versao, pidX86, handOff, pidJvm, names);
  }
}
