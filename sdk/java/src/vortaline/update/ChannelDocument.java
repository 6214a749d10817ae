package vortaline.update;

import java.nio.charset.StandardCharsets;
import java.time.Instant;
import java.time.format.DateTimeParseException;
import java.time.temporal.ChronoUnit;
import java.util.List;
import java.util.Optional;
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
 * chaves &lt;sha256&gt; &lt;size&gt;            (only for a release signed by a successor key)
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
 * @param keyStatements the SHA-256 and size of the release's {@code chaves.txt}, the key statements
 *     that lead from the publisher's first key to the one that signed the release and this
 *     document; empty when the first key signed them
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
    Instant expiresAt,
    Optional<SignedFile> keyStatements) {

  /** The first line. */
  public static final String HEADER = "VORTALINE-CANAL 1";
  /** The field names, in the order of their lines; {@code chaves} only when there are key statements. */
  public static final List<String> FIELDS =
      List.of("canal", "sequencia", "versao", "buildid", "manifesto", "entrega", "chaves", "emitido_em", "validade");
  private static final List<String> FIELDS_WITHOUT_STATEMENTS =
      FIELDS.stream().filter(f -> !f.equals("chaves")).toList();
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
   * @param keyStatements see the record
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
    java.util.Objects.requireNonNull(keyStatements, "keyStatements");
  }

  /**
   * A document for a release the publisher's first key signed (no key statements).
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
   */
  public ChannelDocument(String channel, long sequence, String version, long buildId, String manifestSha256,
                         long manifestSize, String indexSha256, long indexSize, Instant issuedAt, Instant expiresAt) {
    this(channel, sequence, version, buildId, manifestSha256, manifestSize, indexSha256, indexSize, issuedAt,
        expiresAt, Optional.empty());
  }

  /**
   * A file the document vouches for by its SHA-256 and size.
   *
   * @param sha256 its SHA-256
   * @param size its size
   */
  public record SignedFile(String sha256, long size) {
    /**
     * Checks the values.
     *
     * @param sha256 see the record
     * @param size see the record
     * @throws IllegalArgumentException when one is out of its form
     */
    public SignedFile {
      if (!Sha256.isDigest(sha256) || size < 0) {
        throw new IllegalArgumentException("a file of the channel document is out of its form");
      }
    }
  }

  /**
   * The path of the release's key statements, relative to the delivery folder.
   *
   * @return {@code versoes/<versao>-<buildid>/chaves.txt}
   */
  public String keyStatementsPath() {
    return releaseFolder() + "/" + KeyStatements.FILE;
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
        + keyStatements.map(k -> "chaves " + k.sha256() + " " + k.size() + "\n").orElse("")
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
    List<String> fields = lines.length > 7 && lines[7].startsWith("chaves ") ? FIELDS : FIELDS_WITHOUT_STATEMENTS;
    if (lines.length != fields.size() + 2 || !lines[0].equals(HEADER) || !lines[lines.length - 1].isEmpty()) {
      throw new DeliveryFormatException("the channel document does not have its lines");
    }
    java.util.Map<String, String[]> values = new java.util.HashMap<>();
    for (int i = 0; i < fields.size(); i++) {
      String prefix = fields.get(i) + " ";
      if (!lines[i + 1].startsWith(prefix)) {
        throw new DeliveryFormatException("line " + (i + 2) + " of the channel document is not " + fields.get(i));
      }
      values.put(fields.get(i), lines[i + 1].substring(prefix.length()).split(" ", -1));
    }
    try {
      Optional<SignedFile> statements = Optional.empty();
      if (values.containsKey("chaves")) {
        String[] k = values.get("chaves");
        statements = Optional.of(new SignedFile(one(k, 0), decimal(one(k, 1))));
      }
      ChannelDocument doc = new ChannelDocument(values.get("canal")[0], decimal(values.get("sequencia")[0]),
          values.get("versao")[0], decimal(values.get("buildid")[0]), one(values.get("manifesto"), 0),
          decimal(one(values.get("manifesto"), 1)), one(values.get("entrega"), 0),
          decimal(one(values.get("entrega"), 1)), Instant.parse(values.get("emitido_em")[0]),
          Instant.parse(values.get("validade")[0]), statements);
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
