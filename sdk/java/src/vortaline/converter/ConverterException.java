package vortaline.converter;

/**
 * A converter job that failed: the error the converter reported (its {@code erro} line), the
 * HRESULT that came with it, the exit code and the message. A job the converter could not even
 * start, or whose answer could not be read, has no {@link #error()} and an exit code of -1 (or
 * the one it ended with).
 */
public final class ConverterException extends Exception {
  private static final long serialVersionUID = 1L;

  private final String command;
  private final ConverterError error;
  private final String errorName;
  private final int hresult;
  private final int exitCode;
  private final String converterMessage;

  ConverterException(java.util.List<String> commandLine, String errorName, int hresult, int exitCode, String message,
                     Throwable cause) {
    super(describe(command(commandLine), errorName, hresult, exitCode, message), cause);
    this.command = command(commandLine);
    this.error = ConverterError.ofName(errorName);
    this.errorName = errorName;
    this.hresult = hresult;
    this.exitCode = exitCode;
    this.converterMessage = message;
  }

  // The converter's command word ("--video"), or its program when the line has none.
  private static String command(java.util.List<String> line) {
    for (String word : line) {
      if (word.startsWith("--")) {
        return word;
      }
    }
    return line.isEmpty() ? "" : line.get(0);
  }

  private static String describe(String command, String name, int hresult, int exitCode, String message) {
    return String.format("%s failed: error %s, exit code %d, HRESULT 0x%08X: %s", command,
        name.isEmpty() ? "(none)" : name, exitCode, hresult, message);
  }

  /**
   * The converter command that failed.
   *
   * @return for example {@code "--video"}
   */
  public String command() {
    return command;
  }

  /**
   * The error the converter reported.
   *
   * @return the error, or {@code null} when the run gave none that the table knows
   */
  public ConverterError error() {
    return error;
  }

  /**
   * The error the converter reported, when the table knows it.
   *
   * @return the error; empty when the converter did not start, or ended without a known error
   */
  public java.util.Optional<ConverterError> knownError() {
    return java.util.Optional.ofNullable(error);
  }

  /**
   * The error's name as the {@code erro} line spelled it.
   *
   * @return the name; empty when the run gave no error line and its exit code names none
   */
  public String errorName() {
    return errorName;
  }

  /**
   * The HRESULT that came with the error.
   *
   * @return the HRESULT as a 32-bit value; 0 when none
   */
  public int hresult() {
    return hresult;
  }

  /**
   * The converter's exit code.
   *
   * @return the exit code; -1 when the process could not be started
   */
  public int exitCode() {
    return exitCode;
  }

  /**
   * The converter's message, in the user's language, without the name and HRESULT.
   *
   * @return the message; empty when there was none
   */
  public String converterMessage() {
    return converterMessage;
  }
}
