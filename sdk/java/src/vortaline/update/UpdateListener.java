package vortaline.update;

/**
 * What an {@link UpdateSession} tells the application while the update runs, on a thread of the
 * library. An exception thrown here is handed to the session's error handler; the session goes
 * on.
 */
public interface UpdateListener {
  /**
   * Each event of the orchestrator, in order.
   *
   * @param event the event
   */
  default void event(UpdateEvent event) {}

  /**
   * The files are about to be swapped: close the application now (this JVM, the 32-bit one, every
   * window) within 90 s. The hand-off server already answers {@code TROCANDO}.
   */
  void closeNow();
}
