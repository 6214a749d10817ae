package vortaline.converter;

import java.util.function.Consumer;
import java.util.function.DoubleConsumer;

/**
 * How one job runs: its time limit, where its progress and warnings go, and how it can be
 * cancelled. Listeners are called on the thread that runs the job, in the order of the lines.
 * Immutable; each {@code with} method returns a changed copy.
 */
public final class JobOptions {
  private static final JobOptions DEFAULTS = new JobOptions(0, p -> {}, w -> {}, null);

  final int deadlineSeconds;
  final DoubleConsumer progress;
  final Consumer<Warning> warnings;
  final Cancellation cancellation;

  private JobOptions(int deadlineSeconds, DoubleConsumer progress, Consumer<Warning> warnings, Cancellation cancellation) {
    this.deadlineSeconds = deadlineSeconds;
    this.progress = progress;
    this.warnings = warnings;
    this.cancellation = cancellation;
  }

  /**
   * The command's own time limit, no listener, no cancellation.
   *
   * @return the default options
   */
  public static JobOptions defaults() {
    return DEFAULTS;
  }

  /**
   * A time limit ({@code --prazo}). The converter ends the job with {@link ConverterError#PRAZO}
   * when it runs out; should the converter not end, the library ends the process a few seconds
   * later.
   *
   * @param seconds 1 to 100000000; 0 for the command's default
   * @return changed options
   */
  public JobOptions withDeadline(int seconds) {
    if (seconds < 0 || seconds > 100_000_000) {
      throw new IllegalArgumentException("prazo fora de 0…100000000: " + seconds);
    }
    return new JobOptions(seconds, progress, warnings, cancellation);
  }

  /**
   * Receives the progress lines, 0.0 to 1.0.
   *
   * @param listener called once per {@code p} line
   * @return changed options
   */
  public JobOptions withProgress(DoubleConsumer listener) {
    return new JobOptions(deadlineSeconds, listener, warnings, cancellation);
  }

  /**
   * Receives the warning lines as they come (they are also in the {@link JobResult}).
   *
   * @param listener called once per {@code aviso} line
   * @return changed options
   */
  public JobOptions withWarnings(Consumer<Warning> listener) {
    return new JobOptions(deadlineSeconds, progress, listener, cancellation);
  }

  /**
   * Lets the job be cancelled.
   *
   * @param cancellation the cancellation to watch
   * @return changed options
   */
  public JobOptions withCancellation(Cancellation cancellation) {
    return new JobOptions(deadlineSeconds, progress, warnings, cancellation);
  }
}
