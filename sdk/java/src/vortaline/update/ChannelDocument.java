package vortaline.update;

import java.nio.charset.StandardCharsets;
import java.time.Instant;
import java.time.format.DateTimeParseException;
import java.time.temporal.ChronoUnit;
import java.util.List;
import java.util.regex.Pattern;

/**
 * A channel document ({@code canais/<canal>.txt}, signed detached in {@code canais/<canal>.sig}):
 * which release a channel offers now, and until when the publisher vouches for it. Its lines, in
 * this order, each ending in LF:
 *
 * <pre>
 * VORTALINE-CANAL 1
 * canal estavel
 * sequencia 7
 * versao 10.2.0
 * buildid 102
 * manifesto &lt;sha256&gt; &lt;size&gt;
 * entrega &lt;sha256&gt; &lt;size&gt;
 * emitido_em 2027-01-03T22:00:00Z
 * validade 2027-01-10T22:00:00Z
 * </pre>
 *
 * @param channel the channel's name (lowercase letters, digits and hyphens)
 * @param sequence grows with every document the publisher signs for the channel
 * @param version the release's version
 * @param buildId the release's build id
 * @param manifestSha256 the SHA-256 of the release's manifesto.txt
 * @param manifestSize its size
 * @param indexSha256 the SHA-256 of the release's entrega.txt
 * @param indexSize its size
 * @param issuedAt when the document was signed
 * @param expiresAt after this the document is stale
 */
public record ChannelDocument(
    String channel,
    long sequence,
    String version,
    long buildId,
    String manifestSha256,
    long manifestSize,
    String indexSha256,
    long indexSize,
    Instant issuedAt,
    Instant expiresAt) {

  /** The first line. */
  public static final String HEADER = "VORTALINE-CANAL 1";
  /** The field names, in the order of their lines. */
  public static final List<String> FIELDS =
      List.of("canal", "sequencia", "versao", "buildid", "manifesto", "entrega", "emitido_em", "validade");
  /** The largest document a reader accepts. */
  public static final int MAX_BYTES = 4096;

  static final Pattern CHANNEL = Pattern.compile("[a-z0-9][a-z0-9-]{0,31}");
  static final Pattern VERSION = Pattern.compile("(0|[1-9][0-9]{0,8})(\\.(0|[1-9][0-9]{0,8})){0,3}");
  static final Pattern DECIMAL = Pattern.compile("0|[1-9][0-9]{0,17}");

  /**
   * Checks the values.
   *
   * @param channel see the record
   * @param sequence see the record
   * @param version see the record
   * @param buildId see the record
   * @param manifestSha256 see the record
   * @param manifestSize see the record
   * @param indexSha256 see the record
   * @param indexSize see the record
   * @param issuedAt see the record
   * @param expiresAt see the record
   * @throws IllegalArgumentException when one is out of its form
   */
  public ChannelDocument {
    if (!CHANNEL.matcher(channel).matches() || !VERSION.matcher(version).matches() || sequence < 0
        || buildId < 0 || !Sha256.isDigest(manifestSha256) || !Sha256.isDigest(indexSha256)
        || manifestSize < 0 || indexSize < 0 || !expiresAt.isAfter(issuedAt)) {
      throw new IllegalArgumentException("a value of the channel document is out of its form");
    }
    issuedAt = issuedAt.truncatedTo(ChronoUnit.SECONDS);
    expiresAt = expiresAt.truncatedTo(ChronoUnit.SECONDS);
  }

  /**
   * The folder of the release, relative to the delivery folder.
   *
   * @return {@code versoes/<versao>-<buildid>}
   */
  public String releaseFolder() {
    return "versoes/" + version + "-" + buildId;
  }

  /**
   * Whether the document is stale at a time.
   *
   * @param now the time
   * @return true when {@code now} is after the expiry
   */
  public boolean expiredAt(Instant now) {
    return now.isAfter(expiresAt);
  }

  /**
   * The document's text, as signed.
   *
   * @return the UTF-8 bytes
   */
  public byte[] toBytes() {
    String text = HEADER + "\n"
        + "canal " + channel + "\n"
        + "sequencia " + sequence + "\n"
        + "versao " + version + "\n"
        + "buildid " + buildId + "\n"
        + "manifesto " + manifestSha256 + " " + manifestSize + "\n"
        + "entrega " + indexSha256 + " " + indexSize + "\n"
        + "emitido_em " + issuedAt + "\n"
        + "validade " + expiresAt + "\n";
    return text.getBytes(StandardCharsets.UTF_8);
  }

  /**
   * Reads a document; its signature must be checked by the caller first.
   *
   * @param bytes the document's bytes
   * @return the document
   * @throws DeliveryFormatException when it is not exactly of the form {@link #toBytes} writes
   */
  public static ChannelDocument parse(byte[] bytes) throws DeliveryFormatException {
    if (bytes.length > MAX_BYTES) {
      throw new DeliveryFormatException("the channel document is larger than " + MAX_BYTES + " bytes");
    }
    String text = new String(bytes, StandardCharsets.US_ASCII);
    String[] lines = text.split("\n", -1);
    if (lines.length != FIELDS.size() + 2 || !lines[0].equals(HEADER) || !lines[lines.length - 1].isEmpty()) {
      throw new DeliveryFormatException("the channel document does not have its lines");
    }
    String[][] values = new String[FIELDS.size()][];
    for (int i = 0; i < FIELDS.size(); i++) {
      String prefix = FIELDS.get(i) + " ";
      if (!lines[i + 1].startsWith(prefix)) {
        throw new DeliveryFormatException("line " + (i + 2) + " of the channel document is not " + FIELDS.get(i));
      }
      values[i] = lines[i + 1].substring(prefix.length()).split(" ", -1);
    }
    try {
      ChannelDocument doc = new ChannelDocument(values[0][0], decimal(values[1][0]), values[2][0],
          decimal(values[3][0]), one(values[4], 0), decimal(one(values[4], 1)), one(values[5], 0),
          decimal(one(values[5], 1)), Instant.parse(values[6][0]), Instant.parse(values[7][0]));
      if (!java.util.Arrays.equals(doc.toBytes(), bytes)) {
        throw new DeliveryFormatException("the channel document is not in its exact form");
      }
      return doc;
    } catch (IllegalArgumentException | DateTimeParseException e) {
      throw new DeliveryFormatException("a value of the channel document is out of its form");
    }
  }

  private static String one(String[] words, int index) throws DeliveryFormatException {
    if (words.length != 2) {
      throw new DeliveryFormatException("a line of the channel document does not have two values");
    }
    return words[index];
  }

  static long decimal(String text) {
    if (!DECIMAL.matcher(text).matches()) {
      throw new IllegalArgumentException("not a decimal number");
    }
    return Long.parseLong(text);
  }
}
