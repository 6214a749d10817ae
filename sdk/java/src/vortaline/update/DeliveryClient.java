package vortaline.update;

import java.io.IOException;
import java.io.InputStream;
import java.io.InterruptedIOException;
import java.io.OutputStream;
import java.math.BigInteger;
import java.net.Authenticator;
import java.net.ConnectException;
import java.net.InetSocketAddress;
import java.net.Proxy;
import java.net.ProxySelector;
import java.net.SocketAddress;
import java.net.URI;
import java.net.UnknownHostException;
import java.net.http.HttpClient;
import java.net.http.HttpConnectTimeoutException;
import java.net.http.HttpRequest;
import java.net.http.HttpResponse;
import java.net.http.HttpTimeoutException;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryNotEmptyException;
import java.nio.file.FileSystemException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.security.GeneralSecurityException;
import java.security.KeyFactory;
import java.security.MessageDigest;
import java.security.PublicKey;
import java.security.spec.RSAPublicKeySpec;
import java.time.Clock;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.HashMap;
import java.util.HexFormat;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.Objects;
import java.util.Optional;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutionException;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.ThreadLocalRandom;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.concurrent.atomic.AtomicLong;
import java.util.function.BooleanSupplier;
import java.util.function.Consumer;
import java.util.stream.Stream;

/**
 * The application's update client: finds the release a channel of a delivery folder offers,
 * downloads what the installation lacks (patches from installed files where the index has them,
 * whole objects otherwise) and stages the update for the native applier. Three calls:
 *
 * <pre>
 * DeliveryClient client = DeliveryClient.builder(URI.create("https://updates.example/"), "estavel",
 *     publicKeyBlock, installFolder, stateFolder).build();
 * UpdateCheck check = client.check();
 * if (check.status() == UpdateCheck.Status.AVAILABLE) {
 *   DownloadPlan plan = check.plan().get();
 *   Path staged = client.stage(plan, stagingFolder, progress -&gt; { }, () -&gt; false);
 *   UpdateSession.start(plan.request(staged, launcherCommand, intentFile, resultado, pendente), listener);
 * }
 * </pre>
 *
 * <p>Everything fetched is checked before use: the channel against the publisher's key, the
 * manifest and the index against the channel's SHA-256 and size (and the manifest against its
 * own signature), every object and patch against its SHA-256, every built file against the
 * manifest before it moves into place. Verified pieces wait in a cache folder beside the staging
 * folder ({@code <staging>.cache}) so that a cut download resumes; the staging folder appears only
 * whole, holding exactly {@code app/}, {@code drivers/}, {@code manifesto.txt} and
 * {@code manifesto.sig}, and {@code chaves.txt} for a release signed by a successor of the
 * publisher's key. The client never writes into the install folder.
 *
 * <p>A channel that names key statements ({@code chaves.txt}) is checked, with its release's
 * manifest, against the key they lead to from the publisher's key, link by link as the applier
 * follows them; a broken link is SIGNATURE.
 *
 * <p>Proxies: the system's default selector unless the builder names one or none. The JDK reads
 * the operating system's proxy settings only when the application starts with
 * {@code -Djava.net.useSystemProxies=true}.
 */
public final class DeliveryClient {
  /** The largest manifest the applier reads. */
  static final int MAX_MANIFEST = 1 << 20;
  /** The largest signature file the applier reads. */
  static final int MAX_SIGNATURE = 4096;
  /** The largest installed version file the applier reads. */
  static final int MAX_VERSION_FILE = 1024;
  private static final String SEQUENCE_SUFFIX = ".sequencia";
  /** How often one request resumes a cut answer that had made progress, before its tries count. */
  private static final int MAX_RESUMES = 64;
  /** What a staged update holds, and all it holds. */
  private static final List<String> STAGED_NAMES =
      List.of("app", "drivers", "manifesto.txt", "manifesto.sig", KeyStatements.FILE);

  private final URI root;
  private final String channel;
  private final PublicKey key;
  private final Path install;
  private final Path state;
  private final Optional<ProxySelector> proxies;
  private final HttpClient http;
  private final Duration readTimeout;
  private final int parallel;
  private final int attempts;
  private final Duration backoff;
  private final Duration backoffCap;
  private final Clock clock;
  private final long bandwidth;

  private DeliveryClient(Builder b) throws DeliveryException {
    String text = b.root.toString();
    this.root = URI.create(text.endsWith("/") ? text : text + "/");
    this.channel = b.channel;
    this.key = publicKey(b.keyBlock);
    this.install = b.install.toAbsolutePath().normalize();
    this.state = b.state.toAbsolutePath().normalize();
    this.proxies = b.proxies;
    this.readTimeout = b.readTimeout;
    this.parallel = b.parallel;
    this.attempts = b.attempts;
    this.backoff = b.backoff;
    this.backoffCap = b.backoffCap;
    this.clock = b.clock;
    this.bandwidth = b.bandwidth;
    HttpClient.Builder h = HttpClient.newBuilder().connectTimeout(b.connectTimeout)
        .followRedirects(HttpClient.Redirect.NORMAL).version(b.version);
    b.proxies.ifPresent(h::proxy);
    b.authenticator.ifPresent(h::authenticator);
    b.sslContext.ifPresent(h::sslContext);
    this.http = h.build();
  }

  /**
   * Starts a client's settings.
   *
   * @param root the delivery folder's address (what holds {@code canais/})
   * @param channel the channel's name
   * @param publicKeyBlock the publisher's public key in the block form a build is given
   *     ({@code RSA1}, sizes, exponent, modulus), in hexadecimal
   * @param install the install folder (only read: its {@code app/VERSAO.txt} and its files)
   * @param state a folder of the client's own, where it keeps the highest channel sequence it accepted
   * @return the builder
   */
  public static Builder builder(URI root, String channel, String publicKeyBlock, Path install, Path state) {
    return new Builder(root, channel, publicKeyBlock, install, state);
  }

  /** A client's settings; every one but the five of {@link #builder} has a default. */
  public static final class Builder {
    private final URI root;
    private final String channel;
    private final String keyBlock;
    private final Path install;
    private final Path state;
    private Optional<ProxySelector> proxies = Optional.of(ProxySelector.getDefault());
    private Optional<Authenticator> authenticator = Optional.empty();
    private Duration connectTimeout = Duration.ofSeconds(15);
    private Duration readTimeout = Duration.ofSeconds(30);
    private int parallel = 4;
    private int attempts = 5;
    private Duration backoff = Duration.ofMillis(500);
    private Duration backoffCap = Duration.ofSeconds(30);
    private HttpClient.Version version = HttpClient.Version.HTTP_2;
    private Clock clock = Clock.systemUTC();
    private long bandwidth;
    private Optional<javax.net.ssl.SSLContext> sslContext = Optional.empty();

    private Builder(URI root, String channel, String keyBlock, Path install, Path state) {
      this.root = Objects.requireNonNull(root);
      if (!ChannelDocument.CHANNEL.matcher(channel).matches()) {
        throw new IllegalArgumentException("not a channel name: " + channel);
      }
      this.channel = channel;
      this.keyBlock = Objects.requireNonNull(keyBlock);
      this.install = Objects.requireNonNull(install);
      this.state = Objects.requireNonNull(state);
    }

    /**
     * Goes through the proxies a selector chooses (the default: the system's selector).
     *
     * @param selector the selector
     * @return this builder
     */
    public Builder proxy(ProxySelector selector) {
      this.proxies = Optional.of(selector);
      return this;
    }

    /**
     * Goes through one proxy.
     *
     * @param address the proxy's host and port
     * @return this builder
     */
    public Builder proxy(InetSocketAddress address) {
      return proxy(ProxySelector.of(address));
    }

    /**
     * Connects directly, whatever the system's settings say.
     *
     * @return this builder
     */
    public Builder noProxy() {
      return proxy(new ProxySelector() {
        @Override
        public List<Proxy> select(URI uri) {
          return List.of(Proxy.NO_PROXY);
        }

        @Override
        public void connectFailed(URI uri, SocketAddress sa, IOException ioe) {}
      });
    }

    /**
     * Answers a proxy's (or the server's) request for credentials.
     *
     * @param authenticator the application's authenticator
     * @return this builder
     */
    public Builder authenticator(Authenticator authenticator) {
      this.authenticator = Optional.of(authenticator);
      return this;
    }

    /**
     * How long a connection may take to open (default 15 s).
     *
     * @param timeout the limit
     * @return this builder
     */
    public Builder connectTimeout(Duration timeout) {
      this.connectTimeout = timeout;
      return this;
    }

    /**
     * How long an answer may wait for its headers or go without a byte (default 30 s).
     *
     * @param timeout the limit
     * @return this builder
     */
    public Builder readTimeout(Duration timeout) {
      this.readTimeout = timeout;
      return this;
    }

    /**
     * How many requests run at a time (default 4).
     *
     * @param requests 1 to 32
     * @return this builder
     */
    public Builder parallel(int requests) {
      if (requests < 1 || requests > 32) {
        throw new IllegalArgumentException("parallel requests must be 1 to 32");
      }
      this.parallel = requests;
      return this;
    }

    /**
     * How often a request is tried in all, and the first and largest wait between tries
     * (defaults 5, 500 ms, 30 s); the waits double, with jitter, and a server's
     * {@code Retry-After} lengthens them.
     *
     * @param tries 1 or more
     * @param first the first wait
     * @param cap the largest wait
     * @return this builder
     */
    public Builder retries(int tries, Duration first, Duration cap) {
      if (tries < 1) {
        throw new IllegalArgumentException("at least one try");
      }
      this.attempts = tries;
      this.backoff = first;
      this.backoffCap = cap;
      return this;
    }

    /**
     * Limits the download to a number of bytes per second over all its requests (default none).
     *
     * @param bytesPerSecond the limit, 0 for none
     * @return this builder
     */
    public Builder bandwidth(long bytesPerSecond) {
      if (bytesPerSecond < 0) {
        throw new IllegalArgumentException("a bandwidth is not negative");
      }
      this.bandwidth = bytesPerSecond;
      return this;
    }

    /**
     * The TLS settings for an {@code https} folder (default the JDK's, which trust its own roots).
     *
     * @param context the context, for example one that trusts a company's own authority
     * @return this builder
     */
    public Builder sslContext(javax.net.ssl.SSLContext context) {
      this.sslContext = Optional.of(context);
      return this;
    }

    /**
     * The HTTP version asked for first (default HTTP/2, which falls back to HTTP/1.1).
     *
     * @param version the version
     * @return this builder
     */
    public Builder version(HttpClient.Version version) {
      this.version = version;
      return this;
    }

    /**
     * The clock the channel's expiry is read against (default the system's).
     *
     * @param clock the clock
     * @return this builder
     */
    public Builder clock(Clock clock) {
      this.clock = clock;
      return this;
    }

    /**
     * Makes the client.
     *
     * @return the client
     * @throws DeliveryException SIGNATURE when the key block is not a public RSA key of 3072 bits or more
     */
    public DeliveryClient build() throws DeliveryException {
      return new DeliveryClient(this);
    }
  }

  // ---------------------------------------------------------------------------------------- check

  /**
   * Reads the channel and compares it with the installation: an update is available when the
   * channel's version is higher than the installed one, or equal with a higher build id, and its
   * manifest lists the installed base. For an available update the manifest and index are
   * fetched and checked, and the plan tells what downloading it fetches.
   *
   * @return what was found
   * @throws DeliveryException with its kind (OFFLINE, SERVER_REFUSED, PROXY, SIGNATURE, EXPIRED,
   *     ROLLED_BACK, STORAGE)
   */
  public UpdateCheck check() throws DeliveryException {
    AtomicBoolean never = new AtomicBoolean();
    byte[] text = fetchSmall("canais/" + channel + ".txt", ChannelDocument.MAX_BYTES, never::get);
    byte[] sig = fetchSmall("canais/" + channel + ".sig", MAX_SIGNATURE, never::get);
    ChannelDocument doc;
    try {
      doc = ChannelDocument.parse(text);
    } catch (DeliveryFormatException e) {
      if (!verifies(text, sig)) {
        throw new DeliveryException(DeliveryException.Kind.SIGNATURE,
            "the channel document " + channel + " is not signed by the publisher's key");
      }
      throw new DeliveryException(DeliveryException.Kind.SIGNATURE, "the signed channel document is malformed: "
          + e.getMessage(), e);
    }
    Optional<byte[]> statements = keyStatements(doc);
    KeyStatements.TrustedKey signer = signer(statements);
    if (!KeyStatements.verifies(signer.key(), text, sig)) {
      throw new DeliveryException(DeliveryException.Kind.SIGNATURE, "the channel document " + channel
          + " is not signed by the publisher's key"
          + (statements.isPresent() ? " or the one its key statements lead to" : ""));
    }
    if (!doc.channel().equals(channel)) {
      throw new DeliveryException(DeliveryException.Kind.SIGNATURE,
          "the channel document names the channel " + doc.channel() + ", not " + channel);
    }
    if (doc.expiredAt(clock.instant())) {
      throw new DeliveryException(DeliveryException.Kind.EXPIRED,
          "the channel document " + channel + " expired at " + doc.expiresAt());
    }
    long highest = highestSequence();
    if (doc.sequence() < highest) {
      throw new DeliveryException(DeliveryException.Kind.ROLLED_BACK, "the channel document " + channel
          + " has sequence " + doc.sequence() + ", lower than " + highest + " already accepted");
    }
    if (doc.sequence() > highest) {
      writeSequence(doc.sequence());
    }
    InstalledVersion installed = installedVersion();
    int order = compareVersions(doc.version(), installed.version);
    if (order < 0 || (order == 0 && doc.buildId() <= installed.buildId)) {
      return new UpdateCheck(UpdateCheck.Status.UP_TO_DATE, doc, Optional.empty());
    }
    String folder = doc.releaseFolder() + "/";
    byte[] manifest = fetchSigned(folder + "manifesto.txt", doc.manifestSha256(), doc.manifestSize(), MAX_MANIFEST);
    byte[] manifestSig = fetchSmall(folder + "manifesto.sig", MAX_SIGNATURE, never::get);
    if (!KeyStatements.verifies(signer.key(), manifest, manifestSig)) {
      throw new DeliveryException(DeliveryException.Kind.SIGNATURE,
          "the manifest of " + doc.version() + "-" + doc.buildId() + " is not signed by " + signer.id());
    }
    byte[] indexBytes = fetchSigned(folder + "entrega.txt", doc.indexSha256(), doc.indexSize(), DeliveryIndex.MAX_BYTES);
    DeliveryIndex index;
    Manifest m;
    try {
      index = DeliveryIndex.parse(indexBytes);
      m = Manifest.parse(manifest);
    } catch (DeliveryFormatException e) {
      throw new DeliveryException(DeliveryException.Kind.SIGNATURE, "the signed release is malformed: "
          + e.getMessage(), e);
    }
    if (!m.keyId.equals(signer.id())) {
      throw new DeliveryException(DeliveryException.Kind.SIGNATURE, "the manifest of " + doc.version() + "-"
          + doc.buildId() + " names the key " + m.keyId + ", not " + signer.id() + " that signed it");
    }
    if (!m.version.equals(doc.version()) || m.buildId != doc.buildId() || !index.version().equals(doc.version())
        || index.buildId() != doc.buildId() || !m.files.equals(index.files().stream()
            .map(f -> f.sha256() + " " + f.size() + " " + f.path()).toList())) {
      throw new DeliveryException(DeliveryException.Kind.SIGNATURE,
          "the manifest, the delivery index and the channel do not name the same release");
    }
    if (!m.bases.contains(installed.base)) {
      return new UpdateCheck(UpdateCheck.Status.NOT_FOR_THIS_BASE, doc, Optional.empty());
    }
    return new UpdateCheck(UpdateCheck.Status.AVAILABLE, doc,
        Optional.of(new DownloadPlan(doc, manifest, manifestSig, statements, index, plan(index))));
  }

  /**
   * The release's key statements, when the channel names them: fetched against the SHA-256 and
   * size the channel gives (its signature is checked with the key they lead to).
   */
  private Optional<byte[]> keyStatements(ChannelDocument doc) throws DeliveryException {
    if (doc.keyStatements().isEmpty()) {
      return Optional.empty();
    }
    ChannelDocument.SignedFile f = doc.keyStatements().get();
    return Optional.of(fetchSigned(doc.keyStatementsPath(), f.sha256(), f.size(), KeyStatements.MAX_BYTES));
  }

  /** The key the channel and the manifest must be signed by: the publisher's, or where its statements lead. */
  private KeyStatements.TrustedKey signer(Optional<byte[]> statements) throws DeliveryException {
    KeyStatements.TrustedKey first = KeyStatements.TrustedKey.of(key);
    return statements.isEmpty() ? first : KeyStatements.follow(statements.get(), first);
  }

  private List<DownloadPlan.Step> plan(DeliveryIndex index) throws DeliveryException {
    Installed files = new Installed();
    List<DownloadPlan.Step> steps = new ArrayList<>();
    for (DeliveryIndex.FileEntry f : index.files()) {
      Optional<String> same = files.sha256(f.path()).filter(h -> h.equals(f.sha256()));
      if (same.isPresent()) {
        steps.add(new DownloadPlan.Step(f, DownloadPlan.Source.INSTALLED, f.path(), Optional.empty(), 0));
        continue;
      }
      DownloadPlan.Step step = new DownloadPlan.Step(f, DownloadPlan.Source.OBJECT, "", Optional.empty(), f.size());
      for (String candidate : files.candidates(f.path())) {
        Optional<String> h = files.sha256(candidate);
        Optional<DeliveryIndex.PatchEntry> p = h.flatMap(f::patchFrom);
        if (p.isPresent() && p.get().size() < step.fetchBytes()) {
          step = new DownloadPlan.Step(f, DownloadPlan.Source.PATCH, candidate, p, p.get().size());
        }
      }
      steps.add(step);
    }
    return steps;
  }

  /** The installed files a new file may be patched from: the same path, or one that differs only in digits. */
  private final class Installed {
    private final Map<String, Optional<String>> hashes = new HashMap<>();
    private Map<String, List<String>> byShape;

    Optional<String> sha256(String path) throws DeliveryException {
      if (hashes.containsKey(path)) {
        return hashes.get(path);
      }
      Path file = inside(install, path);
      Optional<String> h = Optional.empty();
      if (Files.isRegularFile(file, java.nio.file.LinkOption.NOFOLLOW_LINKS)) {
        try (InputStream in = Files.newInputStream(file)) {
          h = Optional.of(hashStream(in));
        } catch (IOException e) {
          h = Optional.empty();
        }
      }
      hashes.put(path, h);
      return h;
    }

    List<String> candidates(String path) throws DeliveryException {
      if (byShape == null) {
        byShape = new HashMap<>();
        for (String top : List.of("app", "drivers")) {
          Path dir = install.resolve(top);
          if (!Files.isDirectory(dir)) {
            continue;
          }
          try (Stream<Path> walk = Files.walk(dir)) {
            walk.filter(Files::isRegularFile).limit(DeliveryIndex.MAX_FILES * 4L).forEach(p -> {
              String rel = install.relativize(p).toString().replace('\\', '/');
              byShape.computeIfAbsent(shape(rel), k -> new ArrayList<>()).add(rel);
            });
          } catch (IOException | java.io.UncheckedIOException e) {
            throw storage("the install folder cannot be listed", e);
          }
        }
      }
      List<String> list = new ArrayList<>(List.of(path));
      for (String other : byShape.getOrDefault(shape(path), List.of())) {
        if (!other.equals(path)) {
          list.add(other);
        }
      }
      return list;
    }

    private String shape(String path) {
      return path.toLowerCase(Locale.ROOT).replaceAll("[0-9]+", "#");
    }
  }

  // ---------------------------------------------------------------------------------------- stage

  /**
   * Downloads what the plan names and stages the update in a folder of its own, which appears only
   * once every file is built and checked. A download cut earlier resumes from the verified pieces
   * in {@code <staging>.cache}, which is removed once the update is staged. An earlier staged
   * update in the folder is replaced; a folder that holds anything else is refused (STORAGE).
   *
   * @param plan from {@link #check}
   * @param staging the staging folder, outside the install folder
   * @param progress receives the progress after each piece of work, from the client's threads
   * @param cancelled polled while the download runs; true stops it (kind CANCELLED)
   * @return the staging folder
   * @throws DeliveryException with its kind; the staging folder then does not exist
   */
  public Path stage(DownloadPlan plan, Path staging, Consumer<DownloadProgress> progress, BooleanSupplier cancelled)
      throws DeliveryException {
    Path target = staging.toAbsolutePath().normalize();
    if (target.startsWith(install) || install.startsWith(target) || target.getParent() == null) {
      throw new IllegalArgumentException("the staging folder must lie outside the install folder");
    }
    Path cache = target.resolveSibling(target.getFileName() + ".cache");
    Path pieces = cache.resolve("pecas");
    Path built = cache.resolve("montagem");
    Path scratch = cache.resolve("tmp");
    try {
      if (Files.exists(target, java.nio.file.LinkOption.NOFOLLOW_LINKS)) {
        try (Stream<Path> top = Files.list(target)) {
          List<String> names = top.map(p -> p.getFileName().toString()).toList();
          if (!STAGED_NAMES.containsAll(names)) {
            throw new DeliveryException(DeliveryException.Kind.STORAGE, "the staging folder " + target
                + " holds other files than a staged update; it is left as it is");
          }
        }
      }
      deleteTree(target);
      deleteTree(scratch);
      Files.createDirectories(pieces);
      Files.createDirectories(built);
      Files.createDirectories(scratch);
      long need = plan.stagedBytes() + plan.downloadBytes();
      long free = Files.getFileStore(cache).getUsableSpace();
      if (free < need) {
        throw new DeliveryException(DeliveryException.Kind.DISK_FULL, "the update needs " + need
            + " bytes beside " + target + " and " + free + " are free");
      }
    } catch (IOException e) {
      throw local("the cache folder " + cache + " cannot be prepared", e);
    }
    Run run = new Run(plan, pieces, built, scratch, progress, cancelled);
    run.all();
    try {
      Files.write(built.resolve("manifesto.txt"), plan.manifest());
      Files.write(built.resolve("manifesto.sig"), plan.signature());
      writeKeyStatements(plan, built);
      Files.createDirectories(built.resolve("app"));
      Files.createDirectories(built.resolve("drivers"));
      Files.move(built, target, StandardCopyOption.ATOMIC_MOVE);
    } catch (IOException e) {
      throw local("the staging folder " + target + " cannot be written", e);
    }
    try {
      deleteTree(cache);
    } catch (IOException e) {
      // The update is staged; a cache left behind is removed by the next download.
    }
    return target;
  }

  /** The key statements the applier follows before the manifest, beside it. */
  private static void writeKeyStatements(DownloadPlan plan, Path built) throws IOException {
    Files.deleteIfExists(built.resolve(KeyStatements.FILE));
    if (plan.keyStatements().isPresent()) {
      Files.write(built.resolve(KeyStatements.FILE), plan.keyStatements().get());
    }
  }

  /** One download: its shared counters, its threads, and the first failure, which stops the rest. */
  private final class Run {
    final DownloadPlan plan;
    final Path pieces;
    final Path built;
    final Path scratch;
    final Consumer<DownloadProgress> listener;
    final BooleanSupplier cancelled;
    final AtomicLong planned = new AtomicLong();
    final AtomicLong fetched = new AtomicLong();
    final AtomicLong reused = new AtomicLong();
    final AtomicInteger done = new AtomicInteger();
    final AtomicBoolean failed = new AtomicBoolean();
    final Map<String, Object> locks = new java.util.concurrent.ConcurrentHashMap<>();
    /** Per large patch, opened once it is in the cache (or its step is over): the steps after it wait for it. */
    final Map<DownloadPlan.Step, CountDownLatch> patchFetched = new java.util.IdentityHashMap<>();

    Run(DownloadPlan plan, Path pieces, Path built, Path scratch, Consumer<DownloadProgress> listener,
        BooleanSupplier cancelled) {
      this.plan = plan;
      this.pieces = pieces;
      this.built = built;
      this.scratch = scratch;
      this.listener = listener;
      this.cancelled = () -> failed.get() || cancelled.getAsBoolean();
      this.planned.set(plan.downloadBytes());
    }

    /**
     * Runs every step. The large patches (a sixteenth of the download or more) go first, one after
     * another from the largest: each comes at the link's full rate, and the file it builds (the
     * costliest work of the download) is built while the rest arrive instead of after the last
     * byte. The other steps follow, several at a time, the largest first.
     */
    void all() throws DeliveryException {
      long large = Math.max(1, plan.downloadBytes() / 16);
      List<DownloadPlan.Step> order = new ArrayList<>(plan.steps());
      order.sort(Comparator.comparingLong(DownloadPlan.Step::fetchBytes).reversed());
      List<DownloadPlan.Step> leading = new ArrayList<>();
      for (DownloadPlan.Step step : order) {
        if (step.source() == DownloadPlan.Source.PATCH && step.fetchBytes() >= large) {
          leading.add(step);
          patchFetched.put(step, new CountDownLatch(1));
        }
      }
      order.removeAll(leading);
      order.addAll(0, leading);
      ExecutorService pool = Executors.newFixedThreadPool(parallel, r -> daemon(r, "download"));
      try {
        List<Future<?>> futures = new ArrayList<>();
        for (int i = 0; i < order.size(); i++) {
          DownloadPlan.Step step = order.get(i);
          Optional<CountDownLatch> previous = i == 0 || leading.isEmpty() ? Optional.empty()
              : Optional.of(patchFetched.get(leading.get(Math.min(i, leading.size()) - 1)));
          futures.add(pool.submit(() -> {
            try {
              if (previous.isPresent()) {
                previous.get().await();
              }
              if (cancelled.getAsBoolean()) {
                throw cancelledException();
              }
              one(step);
            } catch (InterruptedException e) {
              Thread.currentThread().interrupt();
              failed.set(true);
              throw cancelledException();
            } catch (DeliveryException | RuntimeException e) {
              failed.set(true);
              throw e;
            } finally {
              fetchedPiece(step);
            }
            return null;
          }));
        }
        DeliveryException first = null;
        for (Future<?> f : futures) {
          try {
            f.get();
          } catch (ExecutionException e) {
            DeliveryException d = e.getCause() instanceof DeliveryException de ? de
                : new DeliveryException(DeliveryException.Kind.STORAGE, "the download failed: " + e.getCause(), e.getCause());
            if (first == null || first.kind() == DeliveryException.Kind.CANCELLED) {
              first = d;
            }
          } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            failed.set(true);
            first = new DeliveryException(DeliveryException.Kind.CANCELLED, "the download was interrupted");
          }
        }
        if (first == null && failed.get()) {
          first = new DeliveryException(DeliveryException.Kind.CANCELLED, "the download was interrupted");
        }
        if (first != null) {
          throw first;
        }
      } finally {
        pool.shutdownNow();
      }
    }

    /** Lets the steps after a large patch start once it is fetched. */
    void fetchedPiece(DownloadPlan.Step step) {
      CountDownLatch latch = patchFetched.get(step);
      if (latch != null) {
        latch.countDown();
      }
    }

    void report(Optional<String> note) {
      synchronized (this) {
        listener.accept(new DownloadProgress(planned.get(), fetched.get(), reused.get(), done.get(),
            plan.steps().size(), note));
      }
    }

    void one(DownloadPlan.Step step) throws DeliveryException {
      DeliveryIndex.FileEntry f = step.file();
      Path finalFile = inside(built, f.path());
      try {
        if (Files.isRegularFile(finalFile) && Files.size(finalFile) == f.size()
            && hashFile(finalFile).equals(f.sha256())) {
          reused.addAndGet(f.size());
          done.incrementAndGet();
          report(Optional.empty());
          return;
        }
      } catch (IOException e) {
        // Built by an earlier run but unreadable now: built again below.
      }
      Path tmp = scratch.resolve(f.sha256() + "." + Thread.currentThread().getId());
      try {
        switch (step.source()) {
          case INSTALLED -> {
            try (InputStream in = Files.newInputStream(inside(install, step.base()));
                OutputStream out = Files.newOutputStream(tmp)) {
              copy(in, out);
            }
            if (Files.size(tmp) == f.size() && hashFile(tmp).equals(f.sha256())) {
              reused.addAndGet(f.size());
            } else {
              planned.addAndGet(f.size());
              report(Optional.of("the installed " + step.base() + " changed since the check; fetching the whole file"));
              fromObject(f, tmp);
            }
          }
          case PATCH -> {
            if (!patched(step, tmp)) {
              planned.addAndGet(f.size());
              report(Optional.of("the patch for " + f.path() + " failed; fetching the whole file instead"));
              fromObject(f, tmp);
            }
          }
          case OBJECT -> fromObject(f, tmp);
        }
        if (Files.size(tmp) != f.size() || !hashFile(tmp).equals(f.sha256())) {
          throw new DeliveryException(DeliveryException.Kind.SIGNATURE,
              "the built file " + f.path() + " does not match the manifest's size and SHA-256");
        }
        Files.createDirectories(finalFile.getParent());
        Files.move(tmp, finalFile, StandardCopyOption.REPLACE_EXISTING, StandardCopyOption.ATOMIC_MOVE);
      } catch (IOException e) {
        throw local("the file " + f.path() + " cannot be built in the cache folder", e);
      } finally {
        try {
          Files.deleteIfExists(tmp);
        } catch (IOException e) {
          // Scratch files are removed by the next run.
        }
      }
      done.incrementAndGet();
      report(Optional.empty());
    }

    /** Builds the file from the installed base and its patch; false when the patch does not make it. */
    boolean patched(DownloadPlan.Step step, Path tmp) throws IOException {
      DeliveryIndex.FileEntry f = step.file();
      DeliveryIndex.PatchEntry p = step.patch().orElseThrow();
      Path patch;
      try {
        patch = piece(f.patchPath(p), p.sha256(), p.size());
        fetchedPiece(step);
      } catch (DeliveryException e) {
        if (e.kind() != DeliveryException.Kind.SIGNATURE) {
          throw e;
        }
        return false;
      }
      Path base = inside(install, step.base());
      byte[] baseBytes;
      try {
        if (Files.size(base) != p.baseSize() || p.baseSize() > PatchDecoder.MAX_SIZE) {
          return false;
        }
        baseBytes = Files.readAllBytes(base);
      } catch (IOException e) {
        return false;
      }
      reused.addAndGet(f.size() - p.size());
      try (InputStream in = Files.newInputStream(patch); OutputStream out = Files.newOutputStream(tmp)) {
        PatchDecoder.apply(baseBytes, in, out, (offset, length) -> range(f, offset, length));
        return true;
      } catch (DeliveryFormatException e) {
        reused.addAndGet(-(f.size() - p.size()));
        Files.deleteIfExists(patch);
        return false;
      }
    }

    void fromObject(DeliveryIndex.FileEntry f, Path tmp) throws IOException {
      Files.copy(piece(f.objectPath(), f.sha256(), f.size()), tmp, StandardCopyOption.REPLACE_EXISTING);
    }

    /** A range of a new file's object, for a zip entry this runtime cannot compress alike. */
    byte[] range(DeliveryIndex.FileEntry f, long offset, int length) throws IOException {
      if (offset < 0 || length < 0 || offset + length > f.size()) {
        throw new DeliveryFormatException("the patch asks for bytes outside the file");
      }
      byte[] bytes = new byte[length];
      int got = get(f.objectPath(), offset, offset + length, new OutputStream() {
        int at;

        @Override
        public void write(int b) {
          bytes[at++] = (byte) b;
        }

        @Override
        public void write(byte[] b, int off, int len) {
          System.arraycopy(b, off, bytes, at, len);
          at += len;
        }
      }, true);
      if (got != length) {
        throw new DeliveryException(DeliveryException.Kind.SERVER_REFUSED, "a range of " + f.objectPath() + " fell short");
      }
      planned.addAndGet(length);
      return bytes;
    }

    /**
     * A verified object or patch in the cache, fetched (or resumed from its partial file) as
     * needed; a piece that fails its check is fetched again, whole, while tries remain.
     */
    Path piece(String path, String sha256, long size) throws DeliveryException {
      // Two files of one release may share an object: one thread fetches it, the other waits.
      synchronized (locks.computeIfAbsent(sha256, k -> new Object())) {
        return pieceUnlocked(path, sha256, size);
      }
    }

    private Path pieceUnlocked(String path, String sha256, long size) throws DeliveryException {
      Path done = pieces.resolve(sha256);
      Path part = pieces.resolve(sha256 + ".part");
      try {
        if (Files.isRegularFile(done) && Files.size(done) == size && hashFile(done).equals(sha256)) {
          return done;
        }
        Files.deleteIfExists(done);
        String problem = null;
        for (int tryNo = 0; tryNo < attempts; tryNo++) {
          if (tryNo > 0) {
            report(Optional.of(problem + "; fetching it again"));
            pause(tryNo, Optional.empty(), cancelled);
          }
          long have = Files.isRegularFile(part) ? Files.size(part) : 0;
          if (have > size) {
            Files.delete(part);
            have = 0;
          }
          if (have < size) {
            try (OutputStream out = Files.newOutputStream(part, StandardOpenOption.CREATE, StandardOpenOption.APPEND)) {
              get(path, have, size, out, false);
            } catch (Oversize e) {
              Files.deleteIfExists(part);
              problem = path + " is longer than its signed size of " + size + " bytes";
              continue;
            }
          }
          if (Files.size(part) == size && hashFile(part).equals(sha256)) {
            Files.move(part, done, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            return done;
          }
          Files.deleteIfExists(part);
          problem = path + " does not match its signed SHA-256";
        }
        throw new DeliveryException(DeliveryException.Kind.SIGNATURE, problem + " (after " + attempts + " tries)");
      } catch (IOException e) {
        throw local("the cache folder cannot hold " + path, e);
      }
    }

    /**
     * Fetches bytes {@code from} to {@code to} of a file of the delivery folder into {@code out},
     * with retries; a cut answer is resumed where it stopped. Returns the bytes written.
     */
    int get(String path, long from, long to, OutputStream out, boolean exact) throws IOException {
      long at = from;
      Optional<Duration> retryAfter = Optional.empty();
      IOException last = null;
      int resumes = 0;
      for (int tryNo = 0; tryNo < attempts && at < to; tryNo++) {
        if (tryNo > 0) {
          pause(tryNo, retryAfter, cancelled);
        }
        retryAfter = Optional.empty();
        long before = at;
        HttpRequest.Builder rq = HttpRequest.newBuilder(root.resolve(path)).timeout(readTimeout).GET();
        if (at > 0 || exact) {
          rq.header("Range", "bytes=" + at + "-" + (to - 1));
        }
        HttpResponse<InputStream> rs;
        try {
          rs = send(rq.build(), path, cancelled);
        } catch (Retry r) {
          last = r.failure;
          retryAfter = r.after;
          continue;
        }
        long[] moved = {0};
        try (InputStream body = rs.body()) {
          if (rs.statusCode() == 200 && at > 0) {
            // The server ignored the range and sends the whole file: what is already here is skipped.
            skip(body, at);
          } else if (rs.statusCode() == 206) {
            String range = rs.headers().firstValue("Content-Range").orElse("");
            if (!range.startsWith("bytes " + at + "-")) {
              throw new DeliveryException(DeliveryException.Kind.SERVER_REFUSED,
                  "the server answered " + path + " with another range: " + range);
            }
          }
          transfer(body, out, to - at, !exact && rs.statusCode() == 200 || rs.statusCode() == 206, moved);
        } catch (Oversize e) {
          throw e;
        } catch (DeliveryException e) {
          throw e;
        } catch (IOException e) {
          if (cancelled.getAsBoolean()) {
            throw cancelledException();
          }
          last = e;
        } finally {
          // What was written before a cut stays: the next request asks for the bytes after it.
          at += moved[0];
        }
        // An answer cut after some progress costs no try: it resumes at once, a bounded number of times.
        if (at > before && at < to && resumes++ < MAX_RESUMES) {
          tryNo = -1;
        }
      }
      if (at < to) {
        throw offline(path, last);
      }
      return (int) Math.min(Integer.MAX_VALUE, at - from);
    }

    private long linkFreeAt;

    /** Under a bandwidth limit, waits until the bytes received so far fit in it. */
    private void throttle(int bytes) throws DeliveryException {
      if (bandwidth <= 0) {
        return;
      }
      long due;
      synchronized (this) {
        linkFreeAt = Math.max(linkFreeAt, System.nanoTime()) + (long) (bytes * 1e9 / bandwidth);
        due = linkFreeAt;
      }
      try {
        while (System.nanoTime() < due) {
          if (cancelled.getAsBoolean()) {
            throw cancelledException();
          }
          long wait = Math.min(50_000_000L, due - System.nanoTime());
          if (wait > 0) {
            TimeUnit.NANOSECONDS.sleep(wait);
          }
        }
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
        throw cancelledException();
      }
    }

    /**
     * Copies at most {@code limit} bytes, counting them in {@code moved[0]} as they are written; one
     * byte more is refused when the answer must end there.
     */
    void transfer(InputStream body, OutputStream out, long limit, boolean mustEnd, long[] moved) throws IOException {
      long n = 0;
      byte[] buffer = new byte[65536];
      while (n < limit) {
        int r = body.read(buffer, 0, (int) Math.min(buffer.length, limit - n));
        if (r < 0) {
          break;
        }
        out.write(buffer, 0, r);
        n += r;
        moved[0] = n;
        fetched.addAndGet(r);
        throttle(r);
      }
      if (n == limit && mustEnd && body.read() >= 0) {
        throw new Oversize();
      }
      report(Optional.empty());
    }
  }

  /** The answer of a range request that goes past its signed size. */
  private static final class Oversize extends IOException {
    private static final long serialVersionUID = 1L;
  }

  /** A failure worth another try, with the server's wish for a wait. */
  private static final class Retry extends Exception {
    private static final long serialVersionUID = 1L;
    final IOException failure;
    final Optional<Duration> after;

    Retry(IOException failure, Optional<Duration> after) {
      super(failure.getMessage(), null, false, false);
      this.failure = failure;
      this.after = after;
    }
  }

  // ----------------------------------------------------------------------------------------- http

  /** Sends a request: an answer with its file (200 or 206), a Retry, or the named error. */
  private HttpResponse<InputStream> send(HttpRequest request, String path, BooleanSupplier cancelled)
      throws Retry, DeliveryException {
    HttpResponse<InputStream> rs;
    try {
      rs = http.send(request, info -> new PolledBody(readTimeout, cancelled));
    } catch (HttpConnectTimeoutException | ConnectException | UnknownHostException e) {
      Optional<String> proxy = proxyFor(request.uri());
      if (proxy.isPresent()) {
        throw new DeliveryException(DeliveryException.Kind.PROXY,
            "the proxy " + proxy.get() + " cannot be reached for " + path + ": " + e, e);
      }
      throw new Retry(e, Optional.empty());
    } catch (HttpTimeoutException e) {
      throw new Retry(e, Optional.empty());
    } catch (javax.net.ssl.SSLHandshakeException e) {
      throw new DeliveryException(DeliveryException.Kind.SERVER_REFUSED, "the TLS handshake with " + request.uri().getHost()
          + " failed for " + path + " (is its certificate trusted?): " + e.getMessage(), e);
    } catch (IOException e) {
      String text = String.valueOf(e.getMessage());
      Optional<String> proxy = proxyFor(request.uri());
      if (proxy.isPresent() && (text.contains("407") || text.contains("proxy") || text.contains("authentication"))) {
        throw new DeliveryException(DeliveryException.Kind.PROXY, "the proxy " + proxy.get() + " refused " + path
            + ": " + text, e);
      }
      throw new Retry(e, Optional.empty());
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      throw cancelledException();
    }
    int status = rs.statusCode();
    if (status == 200 || status == 206) {
      return rs;
    }
    try {
      rs.body().close();
    } catch (IOException e) {
      // Nothing to keep of a refused answer.
    }
    if (status == 407) {
      throw new DeliveryException(DeliveryException.Kind.PROXY, "the proxy "
          + proxyFor(request.uri()).orElse("on the way") + " refused " + path + " (407, proxy authentication)");
    }
    if (status == 408 || status == 429 || status >= 500) {
      throw new Retry(new IOException("the server answered " + status + " for " + path), retryAfter(rs));
    }
    throw new DeliveryException(DeliveryException.Kind.SERVER_REFUSED, "the server answered " + status + " for " + path);
  }

  private Optional<String> proxyFor(URI uri) {
    return proxies.flatMap(s -> {
      try {
        return s.select(uri).stream().filter(p -> p.type() != Proxy.Type.DIRECT).findFirst()
            .map(p -> String.valueOf(p.address()));
      } catch (RuntimeException e) {
        return Optional.empty();
      }
    });
  }

  private static Optional<Duration> retryAfter(HttpResponse<?> rs) {
    return rs.headers().firstValue("Retry-After").filter(v -> v.matches("[0-9]{1,6}"))
        .map(v -> Duration.ofSeconds(Long.parseLong(v)));
  }

  /** Waits before a new try: doubling from the first wait up to the cap, with jitter; at least the server's Retry-After. */
  private void pause(int tryNo, Optional<Duration> serverWait, BooleanSupplier cancelled) throws DeliveryException {
    long cap = backoffCap.toMillis();
    long base = Math.min(cap, backoff.toMillis() << Math.min(20, tryNo - 1));
    long wait = base / 2 + ThreadLocalRandom.current().nextLong(base / 2 + 1);
    wait = Math.max(wait, serverWait.map(Duration::toMillis).orElse(0L));
    long end = System.nanoTime() + wait * 1_000_000;
    try {
      while (System.nanoTime() < end) {
        if (cancelled.getAsBoolean()) {
          throw cancelledException();
        }
        Thread.sleep(Math.max(1, Math.min(50, (end - System.nanoTime()) / 1_000_000)));
      }
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
      throw cancelledException();
    }
  }

  /** A small file of the delivery folder, whole, with retries. */
  private byte[] fetchSmall(String path, int max, BooleanSupplier cancelled) throws DeliveryException {
    java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
    Optional<Duration> after = Optional.empty();
    IOException last = null;
    for (int tryNo = 0; tryNo < attempts; tryNo++) {
      if (tryNo > 0) {
        pause(tryNo, after, cancelled);
      }
      out.reset();
      HttpResponse<InputStream> rs;
      try {
        rs = send(HttpRequest.newBuilder(root.resolve(path)).timeout(readTimeout).GET().build(), path, cancelled);
      } catch (Retry r) {
        last = r.failure;
        after = r.after;
        continue;
      }
      try (InputStream body = rs.body()) {
        byte[] bytes = body.readNBytes(max + 1);
        if (bytes.length > max) {
          throw new DeliveryException(DeliveryException.Kind.SIGNATURE, path + " is larger than " + max + " bytes");
        }
        return bytes;
      } catch (DeliveryException e) {
        throw e;
      } catch (IOException e) {
        last = e;
      }
    }
    throw offline(path, last);
  }

  /** A file the channel names with its SHA-256 and size. */
  private byte[] fetchSigned(String path, String sha256, long size, int max) throws DeliveryException {
    if (size > max) {
      throw new DeliveryException(DeliveryException.Kind.SIGNATURE, path + " is signed with a size above " + max);
    }
    byte[] bytes = fetchSmall(path, (int) size, () -> false);
    if (bytes.length != size || !Sha256.hex(bytes).equals(sha256)) {
      throw new DeliveryException(DeliveryException.Kind.SIGNATURE,
          path + " does not match the SHA-256 and size the channel gives");
    }
    return bytes;
  }

  private DeliveryException offline(String path, IOException last) {
    Optional<String> proxy = proxyFor(root);
    String cause = last == null ? "" : ": " + last.getMessage();
    if (last != null && last.getMessage() != null && last.getMessage().startsWith("the server answered")) {
      return new DeliveryException(DeliveryException.Kind.SERVER_REFUSED, last.getMessage() + " after " + attempts
          + " tries", last);
    }
    return new DeliveryException(DeliveryException.Kind.OFFLINE, path + " could not be fetched from " + root.getHost()
        + proxy.map(p -> " through the proxy " + p).orElse("") + " after " + attempts + " tries" + cause, last);
  }

  private static DeliveryException cancelledException() {
    return new DeliveryException(DeliveryException.Kind.CANCELLED, "the download was cancelled");
  }

  // ---------------------------------------------------------------------------------------- local

  private boolean verifies(byte[] text, byte[] signature) {
    return KeyStatements.verifies(key, text, signature);
  }

  /** The public key from its block: "RSA1", bit length, exponent and modulus lengths, no primes. */
  static PublicKey publicKey(String hex) throws DeliveryException {
    try {
      byte[] blob = HexFormat.of().parseHex(hex.strip());
      if (blob.length < 24 || !new String(blob, 0, 4, StandardCharsets.US_ASCII).equals("RSA1")) {
        throw new IllegalArgumentException("not an RSA1 block");
      }
      java.nio.ByteBuffer b = java.nio.ByteBuffer.wrap(blob).order(java.nio.ByteOrder.LITTLE_ENDIAN);
      int bits = b.getInt(4);
      int exponent = b.getInt(8);
      int modulus = b.getInt(12);
      if (bits < 3072 || bits > 16384 || b.getInt(16) != 0 || b.getInt(20) != 0 || exponent < 1 || exponent > 8
          || modulus != (bits + 7) / 8 || blob.length != 24 + exponent + modulus) {
        throw new IllegalArgumentException("the block's sizes are not those of a public RSA key of 3072 bits or more");
      }
      BigInteger e = new BigInteger(1, Arrays.copyOfRange(blob, 24, 24 + exponent));
      BigInteger n = new BigInteger(1, Arrays.copyOfRange(blob, 24 + exponent, blob.length));
      return KeyFactory.getInstance("RSA").generatePublic(new RSAPublicKeySpec(n, e));
    } catch (IllegalArgumentException | GeneralSecurityException e) {
      throw new DeliveryException(DeliveryException.Kind.SIGNATURE, "the publisher's key block is invalid: "
          + e.getMessage(), e);
    }
  }

  private long highestSequence() throws DeliveryException {
    Path file = state.resolve(channel + SEQUENCE_SUFFIX);
    try {
      if (!Files.exists(file)) {
        return -1;
      }
      if (Files.size(file) > 64) {
        throw new IOException("larger than 64 bytes");
      }
      return ChannelDocument.decimal(Files.readString(file, StandardCharsets.US_ASCII).strip());
    } catch (IOException | IllegalArgumentException e) {
      throw new DeliveryException(DeliveryException.Kind.STORAGE, "the accepted sequence in " + file
          + " cannot be read: " + e.getMessage(), e);
    }
  }

  private void writeSequence(long sequence) throws DeliveryException {
    Path file = state.resolve(channel + SEQUENCE_SUFFIX);
    Path tmp = state.resolve(channel + SEQUENCE_SUFFIX + ".tmp");
    try {
      Files.createDirectories(state);
      try (java.nio.channels.FileChannel c = java.nio.channels.FileChannel.open(tmp, StandardOpenOption.CREATE,
          StandardOpenOption.WRITE, StandardOpenOption.TRUNCATE_EXISTING)) {
        c.write(java.nio.ByteBuffer.wrap((sequence + "\n").getBytes(StandardCharsets.US_ASCII)));
        c.force(true);
      }
      Files.move(tmp, file, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
    } catch (IOException e) {
      throw local("the accepted sequence cannot be written to " + file, e);
    }
  }

  /** The installed {@code app/VERSAO.txt}: versao, buildid, base. */
  record InstalledVersion(String version, long buildId, String base) {}

  private InstalledVersion installedVersion() throws DeliveryException {
    Path file = install.resolve("app").resolve("VERSAO.txt");
    try {
      if (Files.size(file) > MAX_VERSION_FILE) {
        throw new IOException("larger than " + MAX_VERSION_FILE + " bytes");
      }
      return parseVersionFile(Files.readAllBytes(file));
    } catch (IOException | IllegalArgumentException e) {
      throw new DeliveryException(DeliveryException.Kind.STORAGE, "the installed version file " + file
          + " cannot be read: " + e.getMessage(), e);
    }
  }

  static InstalledVersion parseVersionFile(byte[] bytes) {
    String text = new String(bytes, StandardCharsets.US_ASCII);
    String[] lines = text.split("\n", -1);
    if (lines.length != 5 || !lines[4].isEmpty() || !lines[0].equals("VORTALINE-VERSAO 1")
        || !lines[1].startsWith("versao ") || !lines[2].startsWith("buildid ") || !lines[3].startsWith("base ")
        || !text.chars().allMatch(c -> c == '\n' || (c >= 0x20 && c <= 0x7e))) {
      throw new IllegalArgumentException("not a version file");
    }
    String version = lines[1].substring(7);
    String base = lines[3].substring(5);
    if (!version.matches("[0-9]{1,6}(\\.[0-9]{1,6}){0,3}") || !base.matches("[A-Za-z0-9._-]{1,64}")) {
      throw new IllegalArgumentException("not a version file");
    }
    return new InstalledVersion(version, ChannelDocument.decimal(lines[2].substring(8)), base);
  }

  /** Compares dotted versions component by component, missing components 0. */
  static int compareVersions(String a, String b) {
    long[] x = components(a);
    long[] y = components(b);
    for (int i = 0; i < 4; i++) {
      if (x[i] != y[i]) {
        return Long.compare(x[i], y[i]);
      }
    }
    return 0;
  }

  private static long[] components(String version) {
    long[] c = new long[4];
    String[] parts = version.split("\\.");
    for (int i = 0; i < parts.length && i < 4; i++) {
      c[i] = Long.parseLong(parts[i]);
    }
    return c;
  }

  /** What the client needs of the signed manifest: its release, its bases and its file lines. */
  record Manifest(String version, long buildId, List<String> bases, String keyId, List<String> files) {
    static Manifest parse(byte[] bytes) throws DeliveryFormatException {
      String[] lines = new String(bytes, StandardCharsets.US_ASCII).split("\n", -1);
      if (lines.length < 10 || !lines[0].equals("VORTALINE-ATUALIZACAO-WINDOWS 1") || !lines[2].startsWith("versao ")
          || !lines[3].startsWith("buildid ") || !lines[4].startsWith("base_compat ")
          || !lines[7].startsWith("key_id ") || !lines[lines.length - 1].isEmpty()) {
        throw new DeliveryFormatException("the manifest does not start with its lines");
      }
      try {
        return new Manifest(lines[2].substring(7), ChannelDocument.decimal(lines[3].substring(8)),
            List.of(lines[4].substring(12).split(",", -1)), lines[7].substring(7),
            List.of(lines).subList(8, lines.length - 1));
      } catch (IllegalArgumentException e) {
        throw new DeliveryFormatException("the manifest's build id is malformed");
      }
    }
  }

  /** A path of the index below a folder; the index's paths are checked, this keeps it so. */
  static Path inside(Path folder, String path) throws DeliveryException {
    if (!DeliveryIndex.safePath(path)) {
      throw new DeliveryException(DeliveryException.Kind.SIGNATURE, "the path " + path + " leaves the update's folder");
    }
    Path p = folder;
    for (String segment : path.split("/")) {
      p = p.resolve(segment);
    }
    if (!p.normalize().startsWith(folder)) {
      throw new DeliveryException(DeliveryException.Kind.SIGNATURE, "the path " + path + " leaves the update's folder");
    }
    return p;
  }

  private static String hashFile(Path file) throws IOException {
    try (InputStream in = Files.newInputStream(file)) {
      return hashStream(in);
    }
  }

  private static String hashStream(InputStream in) throws IOException {
    MessageDigest d = Sha256.digest();
    byte[] buffer = new byte[65536];
    for (int r; (r = in.read(buffer)) >= 0; ) {
      d.update(buffer, 0, r);
    }
    return HexFormat.of().formatHex(d.digest());
  }

  private static void copy(InputStream in, OutputStream out) throws IOException {
    in.transferTo(out);
  }

  private static void skip(InputStream in, long n) throws IOException {
    in.skipNBytes(n);
  }

  private static void deleteTree(Path dir) throws IOException {
    if (!Files.exists(dir, java.nio.file.LinkOption.NOFOLLOW_LINKS)) {
      return;
    }
    try (Stream<Path> walk = Files.walk(dir)) {
      for (Path p : walk.sorted(Comparator.reverseOrder()).toList()) {
        try {
          Files.delete(p);
        } catch (NoSuchFileException | DirectoryNotEmptyException e) {
          // Gone already, or refilled by a concurrent delete: the walk's order handles the rest.
        }
      }
    }
  }

  private static DeliveryException local(String what, IOException e) {
    if (e instanceof DeliveryException d) {
      return d;
    }
    String reason = e instanceof FileSystemException fs && fs.getReason() != null ? fs.getReason()
        : String.valueOf(e.getMessage());
    String lower = reason.toLowerCase(Locale.ROOT);
    if (lower.contains("no space left") || lower.contains("not enough space") || lower.contains("disk quota")) {
      return new DeliveryException(DeliveryException.Kind.DISK_FULL, what + ": the disk is full", e);
    }
    return new DeliveryException(DeliveryException.Kind.STORAGE, what + ": " + reason, e);
  }

  private static DeliveryException storage(String what, Exception e) {
    return new DeliveryException(DeliveryException.Kind.STORAGE, what + ": " + e.getMessage(), e);
  }

  private static Thread daemon(Runnable r, String name) {
    Thread t = new Thread(r, "vortaline-delivery-" + name);
    t.setDaemon(true);
    return t;
  }

  @Override
  public String toString() {
    return "DeliveryClient[" + root + ", " + channel + "]";
  }
}
