package vortaline.update;

import java.io.IOException;

/** A channel document, delivery index or patch that is malformed or does not fit its files. */
public final class DeliveryFormatException extends IOException {
  private static final long serialVersionUID = 1L;

  /**
   * Makes the exception.
   *
   * @param message what is wrong, in English
   */
  public DeliveryFormatException(String message) {
    super(message);
  }
}
