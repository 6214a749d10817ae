package vortaline.update;

import java.util.Objects;
import java.util.Optional;
import vortaline.launch.LauncherExit;

/**
 * How an update ended, as the session saw it: the kind, the detail the orchestrator gave (the
 * reason of {@code FALHOU}, the class of {@code DESFEITO}, the number of {@code ELEVACAO-FALHOU}),
 * the outcome record when there is one, and the orchestrator's exit code when it has ended.
 *
 * @param kind how it ended
 * @param detail the last failing event's argument; empty when none
 * @param outcome the outcome record the orchestrator wrote
 * @param exitCode the orchestrator's exit code
 */
public record UpdateResult(Kind kind, String detail, Optional<Outcome> outcome, Optional<Integer> exitCode) {
  /** How an update ended. */
  public enum Kind {
    /** The new version is installed and confirmed. */
    UPDATED,
    /** The new version is installed but did not confirm in time (it is kept). */
    KEPT_UNCONFIRMED,
    /** The package was refused or the update failed before any change; {@link #detail()} says why. */
    REFUSED,
    /** The installation's files were in use; nothing changed, the update stays pending. */
    FILES_IN_USE,
    /** The user declined the administrator's consent, or the start of the applier was refused. */
    NO_ADMINISTRATOR,
    /** The applier could not be started or did not connect. */
    ELEVATION_FAILED,
    /** The swap failed and was undone; {@link #detail()} gives the class. */
    UNDONE,
    /** The swap failed and was not undone; the next start recovers the installation. */
    NOT_UNDONE,
    /** The orchestrator ended without connecting: it refused the intent ({@link #exitCode()}). */
    ORCHESTRATOR_REFUSED,
    /** The exchange broke, or the orchestrator ended, without a result this library knows. */
    INTERRUPTED
  }

  /**
   * Checks the arguments.
   *
   * @param kind the record's {@code kind}
   * @param detail the record's {@code detail}
   * @param outcome the record's {@code outcome}
   * @param exitCode the record's {@code exitCode}
   */
  public UpdateResult {
    Objects.requireNonNull(kind, "kind");
    Objects.requireNonNull(detail, "detail");
    Objects.requireNonNull(outcome, "outcome");
    Objects.requireNonNull(exitCode, "exitCode");
  }

  /**
   * The orchestrator's exit code as one of the launcher's.
   *
   * @return the exit; empty while it runs, or for a code outside the table
   */
  public Optional<LauncherExit> exit() {
    return exitCode.flatMap(LauncherExit::of);
  }

  /**
   * Whether the new version is installed.
   *
   * @return true for {@link Kind#UPDATED} and {@link Kind#KEPT_UNCONFIRMED}
   */
  public boolean updated() {
    return kind == Kind.UPDATED || kind == Kind.KEPT_UNCONFIRMED;
  }

  /**
   * The result an outcome record stands for (at the next start, for example).
   *
   * @param outcome the record
   * @return the result, without an exit code
   */
  public static UpdateResult of(Outcome outcome) {
    return new UpdateResult(kindOf(outcome.kind()), "", Optional.of(outcome), Optional.empty());
  }

  static Kind kindOf(OutcomeKind k) {
    return switch (k) {
      case ATUALIZADO -> Kind.UPDATED;
      case AGUARDANDO_CONFIRMACAO -> Kind.KEPT_UNCONFIRMED;
      case PENDENTE_SEM_ADMIN -> Kind.NO_ADMINISTRATOR;
      case PENDENTE_EM_USO -> Kind.FILES_IN_USE;
      case ELEVACAO_FALHOU -> Kind.ELEVATION_FAILED;
      case RECUSADO -> Kind.REFUSED;
      case FALHOU_DESFEITO -> Kind.UNDONE;
      case FALHOU_NAO_DESFEITO -> Kind.NOT_UNDONE;
      case INTERROMPIDO, UNKNOWN -> Kind.INTERRUPTED;
    };
  }

  static Kind kindOf(EventKind e) {
    return switch (e) {
      case UAC_RECUSADO, SEM_PERMISSAO -> Kind.NO_ADMINISTRATOR;
      case ELEVACAO_FALHOU -> Kind.ELEVATION_FAILED;
      case FALHOU -> Kind.REFUSED;
      case EM_USO -> Kind.FILES_IN_USE;
      case DESFEITO -> Kind.UNDONE;
      case PRONTO_PARA_TROCAR, APLICADO -> Kind.INTERRUPTED;
    };
  }
}
