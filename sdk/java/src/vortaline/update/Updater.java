package vortaline.update;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.stream.Stream;

/**
 * The application's steps of an update, in order: {@link #stage} the downloaded package,
 * {@link #forgetPrevious} records, open a {@link StatusServer}, write the {@link Intent}, and
 * {@link #startOrchestrator start the orchestrator}; then follow the events until
 * {@code PRONTO-PARA-TROCAR} (close) or a failure (the old version runs on). The new version writes
 * its {@link Confirmation}; any later start may read the {@link Outcome}.
 */
public final class Updater {
  private Updater() {}

  /** The file that marks a staging folder as made by {@link #stage}. */
  static final String MARK = ".vortaline-preparo";
  private static final List<String> STAGED = List.of("app", "drivers", "manifesto.txt", "manifesto.sig", "chaves.txt");

  /**
   * Copies a downloaded package into the staging folder: its {@code app\} and {@code drivers\}
   * folders, {@code manifesto.txt} and {@code manifesto.sig}, and {@code chaves.txt} (the key
   * statements of an update signed by a successor key) when it has one. The folder is made (and marked
   * with a file {@code .vortaline-preparo}) when it is missing or empty; a marked folder has what
   * an earlier call staged there replaced, and nothing else deleted. A folder that exists, holds
   * something and has no mark is refused: it is not a staging folder, and nothing in it is touched.
   * A package that is its own staging folder (what a {@link DeliveryClient} staged) is left where
   * it is: it must hold {@code manifesto.txt} and {@code manifesto.sig}, and nothing is copied.
   *
   * @param packageFolder the package as downloaded and unpacked
   * @param preparo the staging folder the intent names
   * @throws IOException when a file cannot be copied, or {@code preparo} is a folder this method
   *     did not make
   */
  public static void stage(Path packageFolder, Path preparo) throws IOException {
    if (packageFolder.toAbsolutePath().normalize().equals(preparo.toAbsolutePath().normalize())) {
      for (String name : List.of("manifesto.txt", "manifesto.sig")) {
        if (!Files.isRegularFile(preparo.resolve(name))) {
          throw new IOException("preparo: " + preparo + " is no staged update (it has no " + name + ")");
        }
      }
      return;
    }
    Path mark = preparo.resolve(MARK);
    if (Files.isDirectory(preparo) && !Files.exists(mark)) {
      try (Stream<Path> inside = Files.list(preparo)) {
        if (inside.findAny().isPresent()) {
          throw new IOException("preparo: " + preparo + " holds files and is no staging folder made by Updater.stage");
        }
      }
    }
    Files.createDirectories(preparo);
    if (!Files.exists(mark)) {
      Files.writeString(mark, "VORTALINE-PREPARO 1\n", java.nio.charset.StandardCharsets.US_ASCII);
    }
    for (String name : STAGED) {
      delete(preparo.resolve(name));
    }
    for (String name : STAGED) {
      Path from = packageFolder.resolve(name);
      if (!Files.exists(from)) {
        continue;
      }
      try (Stream<Path> walk = Files.walk(from)) {
        for (Path p : walk.toList()) {
          Path to = preparo.resolve(packageFolder.relativize(p).toString());
          if (Files.isDirectory(p)) {
            Files.createDirectories(to);
          } else {
            Files.copy(p, to, StandardCopyOption.REPLACE_EXISTING);
          }
        }
      }
    }
  }

  /**
   * Deletes the outcome record and the confirmation an earlier update left, so that what is read
   * later belongs to this update.
   *
   * @param resultado the intent's {@code resultado} path
   * @param pendente the intent's {@code pendente} path
   * @throws IOException when one cannot be deleted
   */
  public static void forgetPrevious(Path resultado, Path pendente) throws IOException {
    Files.deleteIfExists(resultado);
    Files.deleteIfExists(pendente);
  }

  /**
   * Starts the orchestrator, {@code Vortaline.exe --vortaline-orquestrar <intent>}, without
   * waiting for it and with nothing of this process's standard streams. If it ends before it
   * connects, the intent was refused (exit code 209).
   *
   * @param command the words that start {@code Vortaline.exe} of the installation (normally its
   *     path alone)
   * @param intent the intent file's path, as the orchestrator will open it
   * @return the orchestrator's process
   * @throws IOException when it cannot be started
   */
  public static Process startOrchestrator(List<String> command, String intent) throws IOException {
    List<String> all = new ArrayList<>(command);
    all.add("--vortaline-orquestrar");
    all.add(intent);
    ProcessBuilder b = new ProcessBuilder(all);
    b.redirectOutput(ProcessBuilder.Redirect.DISCARD);
    b.redirectError(ProcessBuilder.Redirect.DISCARD);
    Process p = b.start();
    p.getOutputStream().close();
    return p;
  }

  /**
   * Starts the orchestrator of an installation, as {@link #startOrchestrator(List, String)} does.
   *
   * @param launcher the installation's {@code Vortaline.exe}
   * @param intent the intent file
   * @return the orchestrator's process
   * @throws IOException when it cannot be started
   */
  public static Process startOrchestrator(Path launcher, Path intent) throws IOException {
    return startOrchestrator(List.of(launcher.toString()), intent.toString());
  }

  private static void delete(Path folder) throws IOException {
    if (!Files.exists(folder, java.nio.file.LinkOption.NOFOLLOW_LINKS)) {
      return;
    }
    try (Stream<Path> walk = Files.walk(folder)) {
      for (Path p : walk.sorted(Comparator.reverseOrder()).toList()) {
        Files.delete(p);
      }
    }
  }
}
