package vortaline.update;

import java.util.Optional;

/**
 * One event line of the status connection.
 *
 * @param kind what happened
 * @param argument the number of {@code ELEVACAO-FALHOU}, the reason of {@code FALHOU} (for example
 *     {@code ASSINATURA}), the class of {@code DESFEITO}; empty for the others
 */
public record UpdateEvent(EventKind kind, String argument) {
  /**
   * Reads an event line (without its LF).
   *
   * @param line the line
   * @return the event; empty for a line that is no known event
   */
  public static Optional<UpdateEvent> parse(String line) {
    int space = line.indexOf(' ');
    return EventKind.find(space < 0 ? line : line.substring(0, space))
        .map(kind -> new UpdateEvent(kind, space < 0 ? "" : line.substring(space + 1)));
  }

  /**
   * Whether the application must close now so that its files can be swapped.
   *
   * @return true for {@code PRONTO-PARA-TROCAR}
   */
  public boolean closeNow() {
    return kind == EventKind.PRONTO_PARA_TROCAR;
  }
}
