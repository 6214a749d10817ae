package vortaline.update;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.math.BigInteger;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.security.KeyPair;
import java.security.KeyPairGenerator;
import java.security.Signature;
import java.security.interfaces.RSAPublicKey;
import java.util.HexFormat;
import java.util.List;
import java.util.function.UnaryOperator;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/**
 * The chain rule on statements this test signs itself with keys of the JDK's, beside the
 * publisher's tool's statements that the delivery tests follow: which chains lead where, and which
 * are refused, each for its own reason.
 */
class KeyStatementsTest {
  static KeyPair k0;
  static KeyPair k1;
  static KeyPair k2;
  /** A key whose exponent, 3, has zero bytes before it in a block's three exponent bytes. */
  static KeyPair small;

  @BeforeAll
  static void keys() throws Exception {
    KeyPairGenerator g = KeyPairGenerator.getInstance("RSA");
    g.initialize(3072);
    k0 = g.generateKeyPair();
    k1 = g.generateKeyPair();
    k2 = g.generateKeyPair();
    KeyPairGenerator e3 = KeyPairGenerator.getInstance("RSA");
    e3.initialize(new java.security.spec.RSAKeyGenParameterSpec(3072, BigInteger.valueOf(3)));
    small = e3.generateKeyPair();
  }

  /** The key's block as a build is given it: "RSA1", sizes, then exponent and modulus big-endian. */
  static String block(KeyPair k, int exponentBytes) {
    RSAPublicKey key = (RSAPublicKey) k.getPublic();
    byte[] e = fixed(key.getPublicExponent(), exponentBytes);
    byte[] n = fixed(key.getModulus(), 384);
    ByteBuffer b = ByteBuffer.allocate(24 + e.length + n.length).order(ByteOrder.LITTLE_ENDIAN);
    b.put("RSA1".getBytes(StandardCharsets.US_ASCII)).putInt(3072).putInt(e.length).putInt(n.length).putInt(0).putInt(0);
    b.put(e).put(n);
    return HexFormat.of().formatHex(b.array());
  }

  static byte[] fixed(BigInteger value, int length) {
    byte[] raw = value.toByteArray();
    byte[] out = new byte[length];
    int skip = raw[0] == 0 ? 1 : 0;
    System.arraycopy(raw, skip, out, length - (raw.length - skip), raw.length - skip);
    return out;
  }

  static String id(KeyPair k) {
    return KeyStatements.TrustedKey.of(k.getPublic()).id();
  }

  /** One link naming {@code nextId} with a block, signed by {@code by}, which it says is {@code signerId}. */
  static String link(String nextId, String nextBlock, KeyPair by, String signerId) throws Exception {
    String statement = "VORTALINE-CHAVE 1\nde " + signerId + "\npara " + nextId + "\nchave " + nextBlock + "\n";
    Signature s = Signature.getInstance("SHA256withRSA");
    s.initSign(by.getPrivate());
    s.update(statement.getBytes(StandardCharsets.US_ASCII));
    return "elo " + signerId + " " + nextId + " " + nextBlock + " " + HexFormat.of().formatHex(s.sign()) + "\n";
  }

  static String link(KeyPair next, KeyPair by) throws Exception {
    return link(id(next), block(next, 3), by, id(by));
  }

  static KeyStatements.TrustedKey follow(String text) throws DeliveryException {
    return KeyStatements.follow(text.getBytes(StandardCharsets.US_ASCII), KeyStatements.TrustedKey.of(k0.getPublic()));
  }

  @Test
  void aChainLeadsForwardToItsLastKey() throws Exception {
    assertEquals(id(k2), follow("VORTALINE-CHAVES 1\n" + link(k2, k0)).id());
    assertEquals(id(k2), follow("VORTALINE-CHAVES 1\n" + link(k1, k0) + link(k2, k1)).id());
    assertEquals(k2.getPublic(), follow("VORTALINE-CHAVES 1\n" + link(k1, k0) + link(k2, k1)).key());
  }

  @Test
  void aChainThatDoesNotHoldIsRefused() throws Exception {
    String good = "VORTALINE-CHAVES 1\n" + link(k1, k0) + link(k2, k1);
    record Case(String name, String text, String says) {}
    UnaryOperator<String> lastDigit = t -> t.substring(0, t.length() - 2) + (t.charAt(t.length() - 2) == '0' ? "1" : "0")
        + "\n";
    List<Case> cases = List.of(
        new Case("signed by a key off the chain", "VORTALINE-CHAVES 1\n" + link(k2, k1), "not by " + id(k0)),
        new Case("a signer's id that is not the key that signed", "VORTALINE-CHAVES 1\n" + link(id(k2), block(k2, 3),
            k1, id(k0)), "is not signed by " + id(k0)),
        new Case("a changed signature", lastDigit.apply(good), "is not signed by " + id(k1)),
        new Case("back to the first key", good + link(k0, k2), "already on the chain"),
        new Case("round to a key it passed", good + link(k1, k2), "already on the chain"),
        new Case("an id that is not its block's", "VORTALINE-CHAVES 1\n" + link(id(k1), block(k2, 3), k0, id(k0)),
            "for the key"),
        new Case("a block with zero bytes before its exponent", "VORTALINE-CHAVES 1\n" + link(small, k0),
            "not in the form"),
        new Case("no links", "VORTALINE-CHAVES 1\n", "0 links"),
        new Case("nine links", "VORTALINE-CHAVES 1\n" + link(k1, k0).repeat(9), "9 links"),
        new Case("another header", good.replace("VORTALINE-CHAVES 1", "VORTALINE-CHAVES 2"), "does not start"),
        new Case("a CR", good.replace("\n", "\r\n"), "printable ASCII"),
        new Case("no last line end", good.substring(0, good.length() - 1), "line end"));
    for (Case c : cases) {
      DeliveryException e = assertThrows(DeliveryException.class, () -> follow(c.text()), c.name());
      assertEquals(DeliveryException.Kind.SIGNATURE, e.kind(), c.name());
      org.junit.jupiter.api.Assertions.assertTrue(e.getMessage().contains(c.says()), c.name() + ": " + e.getMessage());
    }
  }
}
