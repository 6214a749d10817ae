package vortaline.launch;

import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * What the launcher passed to the application as system properties: the port and the two tokens of
 * the readiness callback ({@code vortaline.abertura.porta}, {@code vortaline.abertura.token} as
 * {@code <ready token>:<answer token>}), the launcher's process id ({@code vortaline.lancador.pid})
 * and version ({@code vortaline.lancador.versao}). All are absent when the application was started
 * some other way.
 *
 * @param port the callback port, 1 to 65535; 0 when absent or malformed
 * @param readyToken the token the application sends; empty when absent
 * @param answerToken the token the launcher's answer begins with; empty when absent
 * @param launcherPid the launcher's process id; 0 when absent
 * @param launcherVersion the launcher's version; empty when absent
 */
public record LaunchProperties(int port, String readyToken, String answerToken, long launcherPid,
                               String launcherVersion) {

  /**
   * Checks the values; a message names the one that is wrong (and never shows a token).
   *
   * @param port the record's {@code port}
   * @param readyToken the record's {@code readyToken}
   * @param answerToken the record's {@code answerToken}
   * @param launcherPid the record's {@code launcherPid}
   * @param launcherVersion the record's {@code launcherVersion}
   */
  public LaunchProperties {
    if (port < 0 || port > 65535) {
      throw new IllegalArgumentException("port: not 0 to 65535 (" + port + ")");
    }
    java.util.Objects.requireNonNull(readyToken, "readyToken");
    java.util.Objects.requireNonNull(answerToken, "answerToken");
    if (launcherPid < 0) {
      throw new IllegalArgumentException("launcherPid: negative (" + launcherPid + ")");
    }
    java.util.Objects.requireNonNull(launcherVersion, "launcherVersion");
  }

  /** Property names, as the launcher spells them. */
  static final String PORT = "vortaline.abertura.porta";
  static final String TOKEN = "vortaline.abertura.token";
  static final String PID = "vortaline.lancador.pid";
  static final String VERSION = "vortaline.lancador.versao";

  /**
   * The properties of this JVM.
   *
   * @return what the launcher passed
   */
  public static LaunchProperties fromSystem() {
    Map<String, String> values = new HashMap<>();
    for (String key : List.of(PORT, TOKEN, PID, VERSION)) {
      String v = System.getProperty(key);
      if (v != null) {
        values.put(key, v);
      }
    }
    return of(values);
  }

  /**
   * The properties among a JVM's arguments ({@code -Dname=value}); other arguments are ignored.
   *
   * @param arguments the arguments a JVM was started with
   * @return what the launcher passed
   */
  public static LaunchProperties fromArguments(List<String> arguments) {
    Map<String, String> values = new HashMap<>();
    for (String a : arguments) {
      int eq = a.indexOf('=');
      if (a.startsWith("-D") && eq > 2) {
        values.put(a.substring(2, eq), a.substring(eq + 1));
      }
    }
    return of(values);
  }

  private static LaunchProperties of(Map<String, String> v) {
    int port = 0;
    try {
      int p = Integer.parseInt(v.getOrDefault(PORT, ""));
      port = p >= 1 && p <= 65535 ? p : 0;
    } catch (NumberFormatException ignored) {
      // Absent or malformed: not started by the launcher.
    }
    String[] tokens = v.getOrDefault(TOKEN, "").split(":", -1);
    long pid = 0;
    try {
      pid = Math.max(0, Long.parseLong(v.getOrDefault(PID, "")));
    } catch (NumberFormatException ignored) {
      // Absent.
    }
    return new LaunchProperties(port, tokens.length == 2 ? tokens[0] : "", tokens.length == 2 ? tokens[1] : "",
        pid, v.getOrDefault(VERSION, ""));
  }

  /**
   * The properties without the tokens, which are secrets (each shows as {@code "(32 digits)"} or
   * {@code "(absent)"}).
   *
   * @return a text for logs
   */
  @Override
  public String toString() {
    return "LaunchProperties[port=" + port + ", readyToken=" + Tokens.hidden(readyToken) + ", answerToken="
        + Tokens.hidden(answerToken) + ", launcherPid=" + launcherPid + ", launcherVersion=" + launcherVersion + "]";
  }

  /**
   * Whether the launcher started this application and waits for its callback.
   *
   * @return true when the port and both tokens are present
   */
  public boolean startedByLauncher() {
    return port != 0 && Tokens.valid(readyToken) && Tokens.valid(answerToken);
  }
}
