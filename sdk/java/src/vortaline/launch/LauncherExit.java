package vortaline.launch;

import java.util.Optional;

/**
 * The exit codes of {@code Vortaline.exe}: of the launcher and of the orchestrator it becomes with
 * {@code --vortaline-orquestrar} (the application sees the latter when an update's orchestrator
 * ends). The names follow the native programs' own.
 */
public enum LauncherExit {
  /** Done. */
  OK(0),
  /** Memory exhausted, or the system random generator failed. */
  OUT_OF_MEMORY(1),
  /** {@code runtime\javaw.exe} missing or not x64, {@code java.exe} or {@code jvm.dll} missing. */
  RUNTIME_MISSING(200),
  /** {@code app\Vortaline.jar} or {@code app\Vortaline.args} missing or malformed. */
  APP_FILES_INVALID(201),
  /** Networking or the Java start failed; for the orchestrator, the reopening failed. */
  START_FAILED(202),
  /** Some named files did not reach the application. */
  FILES_NOT_DELIVERED(203),
  /** Another start did not finish within 2 minutes. */
  START_BUSY(204),
  /** An instance from another install folder runs in this session. */
  OTHER_INSTALL_OPEN(205),
  /** Its own folder not found, not printable ASCII, or too long to launch from. */
  BAD_INSTALL_FOLDER(206),
  /** The start mutex is unavailable, or another instance runs with other rights. */
  COORDINATION_FAILED(207),
  /** The start is blocked by an unfinished update. */
  UPDATE_PENDING(208),
  /** An invalid internal command line, intent or applier arguments. */
  INVALID_COMMAND(209),
  /** Local networking or the loopback channel failed. */
  CHANNEL_FAILED(210),
  /** Elevation refused, no listener, or the folder is not protected. */
  ELEVATION_FAILED(211),
  /** The update was refused or failed before changing the installation. */
  UPDATE_REFUSED(212),
  /** Installation files in use; the update stays pending. */
  FILES_IN_USE(213),
  /** The update failed and was undone. */
  UPDATE_UNDONE(214),
  /** The update failed and could not be undone. */
  UPDATE_NOT_UNDONE(215),
  /** Another update process holds the lock. */
  UPDATE_LOCKED(216),
  /** Recovery undid an interrupted update. */
  RECOVERY_UNDONE(217),
  /** Recovery stopped on a full disk; the update stays interrupted until there is room. */
  RECOVERY_DISK_FULL(218);

  private final int code;

  LauncherExit(int code) {
    this.code = code;
  }

  /**
   * The process's exit code.
   *
   * @return the code
   */
  public int code() {
    return code;
  }

  /**
   * The exit an exit code stands for.
   *
   * @param code a process's exit code
   * @return the exit; empty for a code that is none of these (the application's own, for example)
   */
  public static Optional<LauncherExit> of(int code) {
    for (LauncherExit e : values()) {
      if (e.code == code) {
        return Optional.of(e);
      }
    }
    return Optional.empty();
  }
}
