package vortaline.update;

import java.io.IOException;

/**
 * Why the update client could not check, download or stage an update. The message, in English, is
 * for developers and logs; the {@link Kind} is what the application acts on. Messages never hold
 * a proxy's password.
 */
public final class DeliveryException extends IOException {
  private static final long serialVersionUID = 1L;

  /** What went wrong, in the terms an application acts on. */
  public enum Kind {
    /** The server could not be reached at all (no network, no name, refused connection). */
    OFFLINE,
    /** The server answered, but not with the file (404, 403, errors that outlasted the retries). */
    SERVER_REFUSED,
    /** The proxy refused the connection or its credentials. */
    PROXY,
    /** What arrived is not what the publisher signed: a bad signature, a wrong SHA-256 or size. */
    SIGNATURE,
    /** The channel document has expired. */
    EXPIRED,
    /** The channel document's sequence is lower than one already accepted on this machine. */
    ROLLED_BACK,
    /** The staging or cache folder's disk is full. */
    DISK_FULL,
    /** The application cancelled. */
    CANCELLED,
    /** A local file could not be read or written for another reason (the installation's included). */
    STORAGE
  }

  private final Kind kind;

  /**
   * Makes the exception.
   *
   * @param kind what went wrong
   * @param message what happened, in English
   */
  public DeliveryException(Kind kind, String message) {
    super(message);
    this.kind = kind;
  }

  /**
   * Makes the exception with its cause.
   *
   * @param kind what went wrong
   * @param message what happened, in English
   * @param cause the failure underneath
   */
  public DeliveryException(Kind kind, String message, Throwable cause) {
    super(message, cause);
    this.kind = kind;
  }

  /**
   * What went wrong.
   *
   * @return the kind
   */
  public Kind kind() {
    return kind;
  }

  @Override
  public String getMessage() {
    return kind + ": " + super.getMessage();
  }
}
