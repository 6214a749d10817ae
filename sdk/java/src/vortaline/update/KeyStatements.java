package vortaline.update;

import java.nio.charset.StandardCharsets;
import java.security.GeneralSecurityException;
import java.security.PublicKey;
import java.security.Signature;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.regex.Pattern;

/**
 * The key statements ({@code chaves.txt}) of an update signed by a successor of the publisher's
 * first key, followed as the native applier follows them:
 *
 * <pre>
 * VORTALINE-CHAVES 1
 * elo &lt;signer key id&gt; &lt;next key id&gt; &lt;next key's block, 822 hex digits&gt; &lt;signature, 768 hex digits&gt;
 * </pre>
 *
 * <p>One to eight links; each signature is RSASSA-PKCS1-v1_5 with SHA-256 over
 * {@code "VORTALINE-CHAVE 1\nde <signer>\npara <next>\nchave <block>\n"}. The chain goes forward
 * only: each link is signed by the key the chain has reached (the first by the trusted key), names
 * the id of its own block, and names a key not already on the chain.
 */
final class KeyStatements {
  /** The file's name beside the manifest. */
  static final String FILE = "chaves.txt";
  /** The largest file the applier reads. */
  static final int MAX_BYTES = 16384;
  static final int MAX_LINKS = 8;
  static final String HEADER = "VORTALINE-CHAVES 1";
  private static final Pattern KEY_ID = Pattern.compile("vortaline-[0-9a-f]{16}");
  private static final Pattern BLOCK = Pattern.compile("[0-9a-f]{822}");
  private static final Pattern SIGNATURE = Pattern.compile("[0-9a-f]{768}");

  private KeyStatements() {}

  /**
   * A key the client trusts, with its id.
   *
   * @param key the public key
   * @param id {@code vortaline-} and the first 16 hex digits of the SHA-256 of its DER
   *     SubjectPublicKeyInfo
   */
  record TrustedKey(PublicKey key, String id) {
    static TrustedKey of(PublicKey key) {
      return new TrustedKey(key, "vortaline-" + Sha256.hex(key.getEncoded()).substring(0, 16));
    }
  }

  /**
   * Follows the statements from a trusted key.
   *
   * @param bytes the file's bytes
   * @param start the key the application trusts
   * @return the chain's last key
   * @throws DeliveryException SIGNATURE when the file is malformed or a link does not hold
   */
  static TrustedKey follow(byte[] bytes, TrustedKey start) throws DeliveryException {
    List<String[]> links = parse(bytes);
    List<String> seen = new ArrayList<>(List.of(start.id()));
    TrustedKey current = start;
    for (String[] link : links) {
      if (!link[1].equals(current.id())) {
        throw refused("a link is signed by " + link[1] + ", not by " + current.id() + ", the key the chain has reached");
      }
      if (seen.contains(link[2])) {
        throw refused("a link names " + link[2] + ", a key already on the chain");
      }
      if (!inItsShortestForm(HexFormat.of().parseHex(link[3]))) {
        throw refused("a link names a key block that is not in the form the applier trusts");
      }
      TrustedKey next;
      try {
        next = TrustedKey.of(DeliveryClient.publicKey(link[3]));
      } catch (DeliveryException e) {
        throw refused("a link names a key block that is no public RSA key of 3072 bits or more");
      }
      if (!next.id().equals(link[2])) {
        throw refused("a link names " + link[2] + " for the key " + next.id());
      }
      byte[] statement = ("VORTALINE-CHAVE 1\nde " + link[1] + "\npara " + link[2] + "\nchave " + link[3] + "\n")
          .getBytes(StandardCharsets.US_ASCII);
      if (!verifies(current.key(), statement, HexFormat.of().parseHex(link[4]))) {
        throw refused("the link to " + link[2] + " is not signed by " + current.id());
      }
      seen.add(link[2]);
      current = next;
    }
    return current;
  }

  /**
   * What the applier asks of a block beyond its sizes (which {@link DeliveryClient#publicKey}
   * checks): an odd exponent of at least 3 without a leading zero byte, and an odd modulus whose
   * top bit is the key's last, so that the id derived from the block is the one the applier derives.
   */
  private static boolean inItsShortestForm(byte[] blob) {
    if (blob.length < 24) {
      return false;
    }
    java.nio.ByteBuffer b = java.nio.ByteBuffer.wrap(blob).order(java.nio.ByteOrder.LITTLE_ENDIAN);
    int bits = b.getInt(4);
    int exponent = b.getInt(8);
    int modulus = b.getInt(12);
    if (bits < 3072 || exponent < 1 || exponent > 8 || modulus != (bits + 7) / 8 || blob.length != 24 + exponent + modulus) {
      return false;
    }
    int e0 = blob[24] & 0xff;
    int eLast = blob[24 + exponent - 1] & 0xff;
    int m0 = blob[24 + exponent] & 0xff;
    int mLast = blob[blob.length - 1] & 0xff;
    return e0 != 0 && (eLast & 1) == 1 && !(exponent == 1 && e0 < 3) && (m0 >> ((bits - 1) % 8)) == 1
        && (mLast & 1) == 1;
  }

  private static List<String[]> parse(byte[] bytes) throws DeliveryException {
    if (bytes.length == 0 || bytes.length > MAX_BYTES || bytes[bytes.length - 1] != '\n') {
      throw refused("the file is empty, larger than " + MAX_BYTES + " bytes or does not end in a line end");
    }
    for (byte b : bytes) {
      if (b != '\n' && (b < 0x20 || b > 0x7e)) {
        throw refused("the file holds a byte other than printable ASCII and LF");
      }
    }
    String[] lines = new String(bytes, StandardCharsets.US_ASCII).split("\n", -1);
    if (!lines[0].equals(HEADER)) {
      throw refused("the file does not start with " + HEADER);
    }
    List<String[]> links = new ArrayList<>();
    for (int i = 1; i < lines.length - 1; i++) {
      String[] w = lines[i].split(" ", -1);
      if (w.length != 5 || !w[0].equals("elo") || !KEY_ID.matcher(w[1]).matches() || !KEY_ID.matcher(w[2]).matches()
          || !BLOCK.matcher(w[3]).matches() || !SIGNATURE.matcher(w[4]).matches()) {
        throw refused("line " + (i + 1) + " is not a link");
      }
      links.add(w);
    }
    if (links.isEmpty() || links.size() > MAX_LINKS) {
      throw refused("the file has " + links.size() + " links, not 1 to " + MAX_LINKS);
    }
    return links;
  }

  static boolean verifies(PublicKey key, byte[] text, byte[] signature) {
    try {
      Signature s = Signature.getInstance("SHA256withRSA");
      s.initVerify(key);
      s.update(text);
      return s.verify(signature);
    } catch (GeneralSecurityException e) {
      return false;
    }
  }

  private static DeliveryException refused(String why) {
    return new DeliveryException(DeliveryException.Kind.SIGNATURE, "the key statements are refused: " + why);
  }
}
