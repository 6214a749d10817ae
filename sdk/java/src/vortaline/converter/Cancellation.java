package vortaline.converter;

import java.io.IOException;
import java.io.OutputStream;

/**
 * Cancels a running job from any thread. The converter reads its standard input while it works;
 * {@link #cancel()} writes the cancel byte there and closes it, and the job ends with
 * {@link ConverterError#CANCELADO}. A cancellation made before the job starts cancels it as soon as
 * it starts. One cancellation serves one job at a time.
 */
public final class Cancellation {
  private OutputStream input;
  private boolean cancelled;

  /** A cancellation that has not been requested yet. */
  public Cancellation() {}

  /** Asks the job to stop; does nothing when it was asked already. */
  public synchronized void cancel() {
    if (cancelled) {
      return;
    }
    cancelled = true;
    if (input != null) {
      stop(input);
    }
  }

  /**
   * Whether {@link #cancel()} was called.
   *
   * @return true after the first call
   */
  public synchronized boolean isCancelled() {
    return cancelled;
  }

  synchronized void attach(OutputStream stream) {
    input = stream;
    if (cancelled) {
      stop(stream);
    }
  }

  synchronized void detach() {
    input = null;
  }

  static void stop(OutputStream stream) {
    try {
      stream.write('c');
      stream.flush();
    } catch (IOException ignored) {
      // The converter has ended already.
    }
    try {
      stream.close();
    } catch (IOException ignored) {
      // As above.
    }
  }
}
