package vortaline.converter;

/**
 * The errors a converter run can end with. The code is also the process's exit code; the name is
 * what its {@code erro} line carries.
 */
public enum ConverterError {
  /** A bad command line, a value out of range, or bad input to the vault. */
  USO(2),
  /** The media platform cannot be loaded or started. */
  SEM_MEDIA_FOUNDATION(3),
  /** No usable H.264 encoder. */
  SEM_CODIFICADOR_H264(4),
  /** No usable AAC encoder. */
  SEM_CODIFICADOR_AAC(5),
  /** No decoder for the input's codec. */
  SEM_DECODIFICADOR(6),
  /** The input cannot be opened or read. */
  ENTRADA_ILEGIVEL(7),
  /** The output cannot be created, written or moved into place. */
  SAIDA_NAO_GRAVOU(8),
  /** Cancelled through standard input. */
  CANCELADO(9),
  /** The time limit was reached. */
  PRAZO(10),
  /** No decoder for the picture. */
  SEM_DECODIFICADOR_IMAGEM(11),
  /** An internal failure of a platform component, or a crash. */
  INTERNO(12),
  /** The input lacks the track the command needs. */
  SEM_TRILHA(13),
  /** The written file failed its verification. */
  SAIDA_REPROVADA(14),
  /** The data-protection service failed. */
  COFRE(15);

  private final int code;

  ConverterError(int code) {
    this.code = code;
  }

  /**
   * The number of this error, which is also the converter's exit code.
   *
   * @return the code, 2 to 15
   */
  public int code() {
    return code;
  }

  /**
   * The error an exit code stands for.
   *
   * @param exitCode the converter's exit code
   * @return the error, or {@code null} for 0 and for codes outside the table (a run ended by a
   *     signal, for example)
   */
  public static ConverterError ofCode(int exitCode) {
    for (ConverterError e : values()) {
      if (e.code == exitCode) {
        return e;
      }
    }
    return null;
  }

  /**
   * The error an {@code erro} line names.
   *
   * @param name the name as the line spells it
   * @return the error, or {@code null} when the name is not in the table
   */
  public static ConverterError ofName(String name) {
    for (ConverterError e : values()) {
      if (e.name().equals(name)) {
        return e;
      }
    }
    return null;
  }
}
