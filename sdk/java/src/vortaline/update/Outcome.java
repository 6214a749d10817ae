package vortaline.update;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.time.Instant;
import java.util.Optional;
import java.util.Map;
import vortaline.internal.Json;
import vortaline.internal.Values;

/**
 * The outcome record the orchestrator writes at the intent's {@code resultado} path, read by the
 * application at its next start: one line of JSON.
 *
 * @param desfecho how the update ended: {@code atualizado}, {@code aguardando_confirmacao},
 *     {@code recusado}, ... (see docs/contract.md)
 * @param versaoAlvo the update's version
 * @param buildid the update's build number
 * @param motivo why, as a word; empty when there is nothing to add
 * @param horario when, {@code YYYY-MM-DDThh:mm:ssZ}
 */
public record Outcome(String desfecho, String versaoAlvo, long buildid, String motivo, String horario) {
  /**
   * Checks that no field is missing (an absent member reads as empty).
   *
   * @param desfecho the record's {@code desfecho}
   * @param versaoAlvo the record's {@code versaoAlvo}
   * @param buildid the record's {@code buildid}
   * @param motivo the record's {@code motivo}
   * @param horario the record's {@code horario}
   */
  public Outcome {
    java.util.Objects.requireNonNull(desfecho, "desfecho");
    java.util.Objects.requireNonNull(versaoAlvo, "versaoAlvo");
    java.util.Objects.requireNonNull(motivo, "motivo");
    java.util.Objects.requireNonNull(horario, "horario");
  }

  /**
   * Reads the record.
   *
   * @param resultado the intent's {@code resultado} path
   * @return the outcome; empty when there is no record or it is not one
   * @throws IOException when the file exists but cannot be read
   */
  public static Optional<Outcome> read(Path resultado) throws IOException {
    String text;
    try {
      text = Files.readString(resultado, StandardCharsets.UTF_8).strip();
    } catch (NoSuchFileException e) {
      return Optional.empty();
    }
    Map<String, Object> j = Json.parseObject(text);
    if (j == null || !(j.get("desfecho") instanceof String)) {
      return Optional.empty();
    }
    return Optional.of(new Outcome(Values.text(j, "desfecho"), Values.text(j, "versao_alvo"), (long) Values.number(j, "buildid"),
        Values.text(j, "motivo"), Values.text(j, "horario")));
  }

  /**
   * The {@code desfecho} as a kind.
   *
   * @return the kind; {@link OutcomeKind#UNKNOWN} for a word this library does not know
   */
  public OutcomeKind kind() {
    return OutcomeKind.ofWire(desfecho);
  }

  /**
   * The {@code motivo} as a reason.
   *
   * @return the reason; {@link OutcomeReason#NONE} when empty, {@link OutcomeReason#UNKNOWN} for a
   *     word this library does not know
   */
  public OutcomeReason reason() {
    return OutcomeReason.ofWire(motivo);
  }

  /**
   * The {@code horario} as an instant.
   *
   * @return the time; empty when it is not {@code YYYY-MM-DDThh:mm:ssZ}
   */
  public Optional<Instant> time() {
    try {
      return Optional.of(Instant.parse(horario));
    } catch (java.time.format.DateTimeParseException e) {
      return Optional.empty();
    }
  }

  /**
   * Whether the new version is installed.
   *
   * @return true for {@code atualizado} and {@code aguardando_confirmacao}
   */
  public boolean updated() {
    return kind().updated();
  }
}
