package vortaline.update;

import java.io.IOException;
import java.nio.file.Path;
import java.time.Duration;
import java.util.Objects;
import java.util.Optional;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import java.util.function.Function;
import vortaline.internal.Callbacks;

/**
 * One update, from the staged package to its result: it stages the package, forgets the last
 * update's records, opens the status listener, writes the intent, starts the orchestrator, follows
 * its events, switches the hand-off server to {@code TROCANDO} and tells the application to close
 * at {@code PRONTO-PARA-TROCAR}, and ends with one {@link UpdateResult}. Close it when done (the
 * listener's port closes; the orchestrator, which runs on its own, is left alone).
 *
 * <pre>{@code
 * UpdateSession session = UpdateSession.start(request, () -> application.exitForUpdate());
 * session.result().thenAccept(r -> { if (!r.updated()) tellUser(r); });
 * }</pre>
 *
 * <p>When the application closes for the swap, the JVM usually ends before the result: the next
 * start reads it with {@link #previousResult}.
 */
public final class UpdateSession implements AutoCloseable {
  private final UpdateRequest request;
  private final UpdateListener listener;
  private final Thread.UncaughtExceptionHandler errors;
  private final StatusServer status;
  private final CompletableFuture<UpdateResult> result = new CompletableFuture<>();
  private volatile UpdateEvent lastFailure;
  private Process orchestrator;

  private UpdateSession(UpdateRequest request, UpdateListener listener, Thread.UncaughtExceptionHandler errors)
      throws IOException {
    this.request = request;
    this.listener = listener;
    this.errors = errors;
    this.status = StatusServer.open(this::onEvent, errors, StatusServer.HELLO_LIMIT);
  }

  /**
   * Starts an update; exceptions of the listener go to the library thread's uncaught-exception
   * handler.
   *
   * @param request the update
   * @param listener told of the events and of the moment to close
   * @return the running session
   * @throws IOException when the package cannot be staged, the intent written, the listener
   *     opened or the orchestrator started
   */
  public static UpdateSession start(UpdateRequest request, UpdateListener listener) throws IOException {
    return start(request, listener, null);
  }

  /**
   * Starts an update with a handler for what the listener throws.
   *
   * @param request the update
   * @param listener told of the events and of the moment to close
   * @param errors receives what {@code listener} throws; {@code null} for the library thread's
   *     uncaught-exception handler
   * @return the running session
   * @throws IOException when the package cannot be staged, the intent written, the listener
   *     opened or the orchestrator started
   */
  public static UpdateSession start(UpdateRequest request, UpdateListener listener,
                                    Thread.UncaughtExceptionHandler errors) throws IOException {
    Objects.requireNonNull(request, "request");
    Objects.requireNonNull(listener, "listener");
    Updater.stage(request.packageFolder(), request.preparo());
    Updater.forgetPrevious(request.resultado(), request.pendente());
    UpdateSession s = new UpdateSession(request, listener, errors);
    try {
      Function<Path, String> name = request.orchestratorPath();
      long jvm = request.pidJvm() == 0 ? ProcessHandle.current().pid() : request.pidJvm();
      new Intent(request.buildid(), request.versao(), name.apply(request.preparo()), name.apply(request.resultado()),
          name.apply(request.pendente()), s.status.port(), s.status.secret(), jvm, request.pidX86())
          .write(request.intentFile());
      s.orchestrator = Updater.startOrchestrator(request.launcherCommand(), name.apply(request.intentFile()));
    } catch (IOException | RuntimeException e) {
      s.close();
      throw e;
    }
    Thread watch = new Thread(s::watch, "vortaline-sessao");
    watch.setDaemon(true);
    watch.start();
    return s;
  }

  /**
   * The result at any later start: what the outcome record at {@code resultado} says.
   *
   * @param resultado the intent's {@code resultado} path
   * @return the result; empty when there is no record
   * @throws IOException when the record exists but cannot be read
   */
  public static Optional<UpdateResult> previousResult(Path resultado) throws IOException {
    return Outcome.read(resultado).map(UpdateResult::of);
  }

  /**
   * The result, completed once the orchestrator has ended (or ended without connecting).
   *
   * @return the result's future; cancelling it does not stop the update
   */
  public CompletableFuture<UpdateResult> result() {
    return result.copy();
  }

  /**
   * Waits for the result.
   *
   * @param timeout the longest wait
   * @return the result; empty when the time ran out
   * @throws InterruptedException when the wait is interrupted
   */
  public Optional<UpdateResult> awaitResult(Duration timeout) throws InterruptedException {
    try {
      return Optional.of(result.get(timeout.toNanos(), TimeUnit.NANOSECONDS));
    } catch (TimeoutException e) {
      return Optional.empty();
    } catch (ExecutionException e) {
      throw new IllegalStateException("the session failed", e.getCause());
    }
  }

  /**
   * The orchestrator's process.
   *
   * @return the process
   */
  public Process orchestrator() {
    return orchestrator;
  }

  private void onEvent(UpdateEvent e) {
    if (e.kind().failed()) {
      lastFailure = e;
    }
    if (e.closeNow()) {
      request.handOff().ifPresent(vortaline.launch.HandOffServer::swapping);
    }
    try {
      listener.event(e);
    } catch (RuntimeException | Error thrown) {
      Callbacks.report(errors, thrown);
    }
    if (e.closeNow()) {
      try {
        listener.closeNow();
      } catch (RuntimeException | Error thrown) {
        Callbacks.report(errors, thrown);
      }
    }
  }

  private void watch() {
    try {
      StatusServer.OrchestratorEnd end;
      do {
        end = status.awaitOrchestratorEnd(orchestrator, Duration.ofHours(1));
      } while (end == StatusServer.OrchestratorEnd.TIMED_OUT);
      int code = orchestrator.waitFor();
      if (end == StatusServer.OrchestratorEnd.EXITED_WITHOUT_CONNECTING) {
        result.complete(new UpdateResult(UpdateResult.Kind.ORCHESTRATOR_REFUSED, "", Optional.empty(),
            Optional.of(code)));
        return;
      }
      Optional<Outcome> outcome = readOutcome();
      UpdateEvent failure = lastFailure;
      UpdateResult.Kind kind = outcome.map(o -> UpdateResult.kindOf(o.kind()))
          .orElse(failure == null ? UpdateResult.Kind.INTERRUPTED : UpdateResult.kindOf(failure.kind()));
      result.complete(new UpdateResult(kind, failure == null ? "" : failure.argument(), outcome, Optional.of(code)));
    } catch (InterruptedException e) {
      result.completeExceptionally(e);
    } catch (RuntimeException | Error e) {
      result.completeExceptionally(e);
    }
  }

  private Optional<Outcome> readOutcome() {
    try {
      return Outcome.read(request.resultado());
    } catch (IOException e) {
      return Optional.empty();
    }
  }

  /** Closes the status listener; the orchestrator runs on (it ends on its own). */
  @Override
  public void close() {
    status.close();
  }
}
