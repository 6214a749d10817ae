package vortaline.update;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

/**
 * The new version's confirmation: written by the application once the new version has come up
 * well enough to be used, within 90 s of being reopened, at the intent's {@code pendente} path.
 * Without it the update is kept unconfirmed; if the new version dies, it is undone.
 */
public final class Confirmation {
  private Confirmation() {}

  /**
   * The confirmation's exact text.
   *
   * @param buildid the running version's build number
   * @param versao the running version
   * @return {@code "VORTALINE-CONFIRMADO 1\nbuildid N\nversao V\n"}
   */
  public static String text(long buildid, String versao) {
    return "VORTALINE-CONFIRMADO 1\nbuildid " + buildid + "\nversao " + versao + "\n";
  }

  /**
   * Writes the confirmation whole (under another name, then renamed).
   *
   * @param pendente the intent's {@code pendente} path
   * @param buildid the running version's build number
   * @param versao the running version
   * @throws IOException when it cannot be written
   */
  public static void write(Path pendente, long buildid, String versao) throws IOException {
    Path partial = Intent.partial(pendente);
    Files.writeString(partial, text(buildid, versao), StandardCharsets.US_ASCII);
    Files.move(partial, pendente, StandardCopyOption.REPLACE_EXISTING);
  }
}
