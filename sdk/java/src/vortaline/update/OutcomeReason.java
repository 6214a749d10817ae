package vortaline.update;

/** The outcome record's {@code motivo}: why the update ended as it did. */
public enum OutcomeReason {
  /** The empty {@code motivo}: nothing to add. */
  NONE(""),
  /** {@code pasta-nao-protegida}. */
  PASTA_NAO_PROTEGIDA("pasta-nao-protegida"),
  /** {@code canal-local}. */
  CANAL_LOCAL("canal-local"),
  /** {@code uac}. */
  UAC("uac"),
  /** {@code aplicador-sem-canal}. */
  APLICADOR_SEM_CANAL("aplicador-sem-canal"),
  /** {@code pacote}. */
  PACOTE("pacote"),
  /** {@code troca}. */
  TROCA("troca"),
  /** {@code sem-ordem}. */
  SEM_ORDEM("sem-ordem"),
  /** {@code reabertura-falhou}. */
  REABERTURA_FALHOU("reabertura-falhou"),
  /** {@code faxina-pendente}. */
  FAXINA_PENDENTE("faxina-pendente"),
  /** {@code prazo}. */
  PRAZO("prazo"),
  /** {@code nova-nao-abriu}. */
  NOVA_NAO_ABRIU("nova-nao-abriu"),
  /** {@code sem-confirmacao-do-aplicador}. */
  SEM_CONFIRMACAO_DO_APLICADOR("sem-confirmacao-do-aplicador"),
  /** {@code reversao-incompleta}. */
  REVERSAO_INCOMPLETA("reversao-incompleta"),
  /** {@code reversao-nao-iniciada}. */
  REVERSAO_NAO_INICIADA("reversao-nao-iniciada"),
  /** {@code pre-voo-208}. */
  PRE_VOO_208("pre-voo-208"),
  /** {@code versao-nova-mantida}. */
  VERSAO_NOVA_MANTIDA("versao-nova-mantida"),
  /** {@code arvore-coerente}. */
  ARVORE_COERENTE("arvore-coerente"),
  /** A word this library does not know (a newer orchestrator's). */
  UNKNOWN(null);

  private final String wire;

  OutcomeReason(String wire) {
    this.wire = wire;
  }

  /**
   * The word in the record.
   *
   * @return for example {@code "pacote"}; empty for {@link #NONE} and {@link #UNKNOWN}
   */
  public String wireName() {
    return wire == null ? "" : wire;
  }

  /**
   * The reason a word stands for.
   *
   * @param word the record's {@code motivo}
   * @return the reason; {@link #UNKNOWN} for a word not in the table
   */
  public static OutcomeReason ofWire(String word) {
    for (OutcomeReason r : values()) {
      if (r.wire != null && r.wire.equals(word)) {
        return r;
      }
    }
    return UNKNOWN;
  }
}
