package vortaline.internal;

/**
 * Not part of the library's API: where an exception thrown by one of the application's callbacks
 * goes. The exchange that called it goes on; the exception reaches the handler the application
 * gave, or else the calling thread's uncaught-exception handler (by default the one set with
 * {@link Thread#setDefaultUncaughtExceptionHandler}, or a stack trace on standard error).
 */
public final class Callbacks {
  private Callbacks() {}

  /**
   * Hands a callback's exception on; a handler that throws in its turn is ignored.
   *
   * @param handler the application's handler, or {@code null} for the thread's own
   * @param thrown what the callback threw
   */
  public static void report(Thread.UncaughtExceptionHandler handler, Throwable thrown) {
    Thread t = Thread.currentThread();
    Thread.UncaughtExceptionHandler h = handler != null ? handler : t.getUncaughtExceptionHandler();
    try {
      h.uncaughtException(t, thrown);
    } catch (RuntimeException | Error ignored) {
      // The handler failed too: nothing more can be told.
    }
  }
}
