package vortaline.update;

/** The outcome record's {@code desfecho}: how the update ended, and which version is installed. */
public enum OutcomeKind {
  /** {@code atualizado}: the new version, confirmed. */
  ATUALIZADO("atualizado", true),
  /** {@code aguardando_confirmacao}: the new version, not confirmed (kept). */
  AGUARDANDO_CONFIRMACAO("aguardando_confirmacao", true),
  /** {@code pendente_sem_admin}: the old version; no administrator's consent. */
  PENDENTE_SEM_ADMIN("pendente_sem_admin", false),
  /** {@code pendente_em_uso}: the old version; its files were in use. */
  PENDENTE_EM_USO("pendente_em_uso", false),
  /** {@code elevacao_falhou}: the old version; the applier could not run. */
  ELEVACAO_FALHOU("elevacao_falhou", false),
  /** {@code recusado}: the old version; the package was refused. */
  RECUSADO("recusado", false),
  /** {@code interrompido}: the old version; the exchange broke before the swap. */
  INTERROMPIDO("interrompido", false),
  /** {@code falhou_desfeito}: the old version; the swap failed and was undone. */
  FALHOU_DESFEITO("falhou_desfeito", false),
  /** {@code falhou_nao_desfeito}: unknown; the swap failed and was not undone (the next start recovers it). */
  FALHOU_NAO_DESFEITO("falhou_nao_desfeito", false),
  /** A word this library does not know (a newer orchestrator's). */
  UNKNOWN("", false);

  private final String wire;
  private final boolean updated;

  OutcomeKind(String wire, boolean updated) {
    this.wire = wire;
    this.updated = updated;
  }

  /**
   * The word in the record.
   *
   * @return for example {@code "atualizado"}; empty for {@link #UNKNOWN}
   */
  public String wireName() {
    return wire;
  }

  /**
   * Whether the new version is installed.
   *
   * @return true for {@link #ATUALIZADO} and {@link #AGUARDANDO_CONFIRMACAO}
   */
  public boolean updated() {
    return updated;
  }

  /**
   * The kind a word stands for.
   *
   * @param word the record's {@code desfecho}
   * @return the kind; {@link #UNKNOWN} for a word not in the table
   */
  public static OutcomeKind ofWire(String word) {
    for (OutcomeKind k : values()) {
      if (k != UNKNOWN && k.wire.equals(word)) {
        return k;
      }
    }
    return UNKNOWN;
  }
}
