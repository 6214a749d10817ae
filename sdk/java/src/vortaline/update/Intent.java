package vortaline.update;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

/**
 * The intent file that orders an update, as the orchestrator and the applier read it: UTF-8, LF
 * line ends, nothing after the last LF. Paths are the Windows paths the orchestrator will open.
 *
 * @param buildid the update's build number
 * @param versao the update's version, digits and dots
 * @param preparo the staging folder (the new files under {@code app\} and {@code drivers\}, with
 *     {@code manifesto.txt} and {@code manifesto.sig})
 * @param resultado where the orchestrator writes the outcome record
 * @param pendente where the new version writes its confirmation
 * @param porta the status listener's port
 * @param segredo the status listener's secret, 32 lowercase hexadecimal digits
 * @param pidJvm the process id of the application's 64-bit JVM
 * @param pidX86 the process id of its 32-bit JVM, 0 when none runs
 */
public record Intent(long buildid, String versao, String preparo, String resultado, String pendente, int porta,
                     String segredo, long pidJvm, long pidX86) {

  /**
   * Checks every field as the orchestrator will; a message names the one that is wrong (and never
   * shows the secret).
   *
   * @param buildid the record's {@code buildid}
   * @param versao the record's {@code versao}
   * @param preparo the record's {@code preparo}
   * @param resultado the record's {@code resultado}
   * @param pendente the record's {@code pendente}
   * @param porta the record's {@code porta}
   * @param segredo the record's {@code segredo}
   * @param pidJvm the record's {@code pidJvm}
   * @param pidX86 the record's {@code pidX86}
   */
  public Intent {
    checkBuild(buildid, versao);
    for (String[] path : new String[][] {{"preparo", preparo}, {"resultado", resultado}, {"pendente", pendente}}) {
      if (path[1] == null || path[1].isEmpty() || path[1].indexOf('\n') >= 0 || path[1].indexOf('\r') >= 0) {
        throw new IllegalArgumentException(path[0] + ": empty, or holds a line end");
      }
    }
    if (porta < 1 || porta > 65535) {
      throw new IllegalArgumentException("porta: not 1 to 65535 (" + porta + ")");
    }
    if (segredo == null || !segredo.matches("[0-9a-f]{32}")) {
      throw new IllegalArgumentException("segredo: not 32 lowercase hexadecimal digits");
    }
    if (pidJvm < 1) {
      throw new IllegalArgumentException("pidJvm: not a process id (" + pidJvm + ")");
    }
    if (pidX86 < 0) {
      throw new IllegalArgumentException("pidX86: negative (" + pidX86 + ")");
    }
  }

  static void checkBuild(long buildid, String versao) {
    if (buildid < 1) {
      throw new IllegalArgumentException("buildid: not a build number (" + buildid + ")");
    }
    if (versao == null || !versao.matches("[0-9]+(\\.[0-9]+)*")) {
      throw new IllegalArgumentException("versao: not digits and dots (" + versao + ")");
    }
  }

  /**
   * The file's text.
   *
   * @return the lines, each ended by LF
   */
  public String text() {
    return "VORTALINE-INTENCAO 1\n"
        + "buildid " + buildid + "\n"
        + "versao " + versao + "\n"
        + "preparo " + preparo + "\n"
        + "resultado " + resultado + "\n"
        + "pendente " + pendente + "\n"
        + "porta " + porta + "\n"
        + "segredo " + segredo + "\n"
        + "pid_jvm " + pidJvm + "\n"
        + "pid_x86 " + pidX86 + "\n";
  }

  /**
   * The intent without its secret.
   *
   * @return a text for logs; {@code segredo} shows as {@code "(hidden)"}
   */
  @Override
  public String toString() {
    return "Intent[buildid=" + buildid + ", versao=" + versao + ", preparo=" + preparo + ", resultado=" + resultado
        + ", pendente=" + pendente + ", porta=" + porta + ", segredo=(hidden), pidJvm=" + pidJvm + ", pidX86="
        + pidX86 + "]";
  }

  /**
   * Writes the file whole: under another name first, then renamed onto {@code file}.
   *
   * @param file where the intent goes
   * @throws IOException when it cannot be written
   */
  public void write(Path file) throws IOException {
    Files.writeString(partial(file), text(), StandardCharsets.UTF_8);
    Files.move(partial(file), file, StandardCopyOption.REPLACE_EXISTING);
  }

  static Path partial(Path file) {
    return file.resolveSibling(file.getFileName() + ".escrevendo");
  }
}
