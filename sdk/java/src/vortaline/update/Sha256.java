package vortaline.update;

import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.HexFormat;
import java.util.regex.Pattern;

/** SHA-256 digests as the delivery formats name them: 64 lowercase hexadecimal digits. */
public final class Sha256 {
  private static final Pattern DIGITS = Pattern.compile("[0-9a-f]{64}");

  private Sha256() {}

  /**
   * A new SHA-256 digest.
   *
   * @return the digest object
   */
  public static MessageDigest digest() {
    try {
      return MessageDigest.getInstance("SHA-256");
    } catch (NoSuchAlgorithmException e) {
      throw new IllegalStateException("every Java runtime has SHA-256", e);
    }
  }

  /**
   * The digest of some bytes, in hexadecimal.
   *
   * @param bytes the bytes
   * @param offset where they start
   * @param length how many
   * @return 64 lowercase hexadecimal digits
   */
  public static String hex(byte[] bytes, int offset, int length) {
    MessageDigest d = digest();
    d.update(bytes, offset, length);
    return HexFormat.of().formatHex(d.digest());
  }

  /**
   * The digest of a whole array, in hexadecimal.
   *
   * @param bytes the bytes
   * @return 64 lowercase hexadecimal digits
   */
  public static String hex(byte[] bytes) {
    return hex(bytes, 0, bytes.length);
  }

  /**
   * Whether a text is a digest as the formats write it (and so also a safe file name).
   *
   * @param text the text
   * @return true for exactly 64 lowercase hexadecimal digits
   */
  public static boolean isDigest(String text) {
    return DIGITS.matcher(text).matches();
  }
}
