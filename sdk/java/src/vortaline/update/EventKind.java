package vortaline.update;

/**
 * The events the orchestrator sends the application on the status connection, and what each means
 * for it.
 */
public enum EventKind {
  /** The user declined the administrator's consent; nothing changed, the old version runs on. */
  UAC_RECUSADO("UAC-RECUSADO", true),
  /** Starting the applier was refused (access denied); the old version runs on. */
  SEM_PERMISSAO("SEM-PERMISSAO", true),
  /** The applier could not be started or did not connect; the argument is the error number. */
  ELEVACAO_FALHOU("ELEVACAO-FALHOU", true),
  /** The update was refused or failed; the argument is the reason; the old version runs on. */
  FALHOU("FALHOU", true),
  /** Everything is verified and journaled: close now (this JVM, the 32-bit one, every window). */
  PRONTO_PARA_TROCAR("PRONTO-PARA-TROCAR", false),
  /** The files were not released in time; nothing changed. */
  EM_USO("EM-USO", true),
  /** The swap failed and was undone; the argument is the class of failure. */
  DESFEITO("DESFEITO", true),
  /** The new files are in place; the new version is being started. */
  APLICADO("APLICADO", false);

  private final String wire;
  private final boolean endsUpdate;

  EventKind(String wire, boolean endsUpdate) {
    this.wire = wire;
    this.endsUpdate = endsUpdate;
  }

  /**
   * The event's name on the wire.
   *
   * @return for example {@code "PRONTO-PARA-TROCAR"}
   */
  public String wireName() {
    return wire;
  }

  /**
   * Whether the update is over with this event and the old version keeps running.
   *
   * @return true for the failures
   */
  public boolean failed() {
    return endsUpdate;
  }

  /**
   * The kind a wire name stands for.
   *
   * @param name the name on the wire
   * @return the kind; empty when unknown
   */
  public static java.util.Optional<EventKind> find(String name) {
    for (EventKind k : values()) {
      if (k.wire.equals(name)) {
        return java.util.Optional.of(k);
      }
    }
    return java.util.Optional.empty();
  }
}
