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
      throw new IllegalArgumentException("seconds: not 0 to 100000000 (" + seconds + ")");
    }
    return new JobOptions(seconds, progress, warnings, cancellation);
  }

  /**
   * A time limit ({@code --prazo}), in whole seconds (a part of a second counts as one more).
   *
   * @param limit 1 s to 100000000 s; zero for the command's default
   * @return changed options
   */
  public JobOptions withDeadline(java.time.Duration limit) {
    if (limit.isNegative() || limit.compareTo(java.time.Duration.ofSeconds(100_000_000)) > 0) {
      throw new IllegalArgumentException("limit: not 0 to 100000000 s (" + limit + ")");
    }
    long seconds = limit.getSeconds() + (limit.getNano() > 0 ? 1 : 0);
    return withDeadline((int) Math.min(seconds, 100_000_000));
  }

  /**
   * The time limit given.
   *
   * @return the limit; empty for the command's default
   */
  public java.util.Optional<java.time.Duration> deadline() {
    return deadlineSeconds == 0 ? java.util.Optional.empty()
        : java.util.Optional.of(java.time.Duration.ofSeconds(deadlineSeconds));
  }

  /**
   * Receives the progress lines, 0.0 to 1.0.
   *
   * @param listener called once per {@code p} line
   * @return changed options
   */
  public JobOptions withProgress(DoubleConsumer listener) {
    java.util.Objects.requireNonNull(listener, "listener");
    return new JobOptions(deadlineSeconds, listener, warnings, cancellation);
  }

  /**
   * Receives the warning lines as they come (they are also in the {@link JobResult}).
   *
   * @param listener called once per {@code aviso} line
   * @return changed options
   */
  public JobOptions withWarnings(Consumer<Warning> listener) {
    java.util.Objects.requireNonNull(listener, "listener");
    return new JobOptions(deadlineSeconds, progress, listener, cancellation);
  }

  /**
   * Lets the job be cancelled.
   *
   * @param cancellation the cancellation to watch
   * @return changed options
   */
  public JobOptions withCancellation(Cancellation cancellation) {
    java.util.Objects.requireNonNull(cancellation, "cancellation");
    return new JobOptions(deadlineSeconds, progress, warnings, cancellation);
  }
}
