package vortaline.converter;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Base64;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Objects;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.Executor;
import vortaline.internal.Json;
import vortaline.internal.Values;
import java.util.function.Consumer;

/**
 * Runs {@code vortaline-midia}, one process per job, and returns what it answered. Every method
 * blocks until the job's process has ended; none leaves a process or a thread behind, even when a
 * listener throws. Jobs always run with {@code --cancelar-por-stdin}, so a converter whose caller
 * has gone away cancels itself. A failed job throws {@link ConverterException}.
 *
 * <p>Instances are immutable and may be shared between threads; each call is its own job.
 */
public final class Converter {
  // Each command's own time limit in the converter; the version and the vault have none there, and
  // the library gives them this one.
  static final Duration UNLIMITED_COMMAND_LIMIT = Duration.ofSeconds(60);
  private static final Map<String, Duration> DEFAULT_LIMITS = Map.ofEntries(
      Map.entry("--sondar", Duration.ofSeconds(40)),
      Map.entry("--info", Duration.ofSeconds(60)),
      Map.entry("--duracao", Duration.ofSeconds(60)),
      Map.entry("--video", Duration.ofSeconds(21600)),
      Map.entry("--aac", Duration.ofSeconds(21600)),
      Map.entry("--decodificar-audio", Duration.ofSeconds(21600)),
      Map.entry("--imagem-info", Duration.ofSeconds(60)),
      Map.entry("--imagem", Duration.ofSeconds(60)),
      Map.entry("--miniaturas", Duration.ofSeconds(900)),
      Map.entry("--quadros", Duration.ofSeconds(21600)));

  private final List<String> command;
  private final Map<String, String> environment;
  private final Duration unlimitedLimit;
  private final Duration backstopGrace;

  /**
   * A converter started as {@code program}.
   *
   * @param program the {@code vortaline-midia} executable
   */
  public Converter(Path program) {
    this(List.of(program.toString()), Map.of());
  }

  /**
   * A converter started by a command of several words (a wrapper and the program, for example).
   *
   * @param command the words that start the converter; the job's arguments follow them
   * @param environment variables added to the converter's environment
   */
  public Converter(List<String> command, Map<String, String> environment) {
    this(command, environment, UNLIMITED_COMMAND_LIMIT, Run.BACKSTOP_GRACE);
  }

  // The limits of the commands without one of their own, and the library's grace after any limit.
  Converter(List<String> command, Map<String, String> environment, Duration unlimitedLimit, Duration backstopGrace) {
    if (command.isEmpty()) {
      throw new IllegalArgumentException("command: empty");
    }
    this.command = List.copyOf(command);
    this.environment = Map.copyOf(environment);
    this.unlimitedLimit = unlimitedLimit;
    this.backstopGrace = backstopGrace;
  }

  /**
   * The converter's version ({@code --versao}).
   *
   * @return the version, for example {@code "10.1.0.0"}
   * @throws ConverterException when the converter fails
   */
  public String version() throws ConverterException {
    String line = single(job(List.of("--versao"), JobOptions.defaults()), "vortaline-midia ");
    return line.substring("vortaline-midia ".length());
  }

  /**
   * What this machine can do ({@code --sondar}).
   *
   * @param options time limit and cancellation
   * @return the capabilities
   * @throws ConverterException when the converter fails
   */
  public Probe probe(JobOptions options) throws ConverterException {
    return new Probe(json(job(List.of("--sondar"), options)));
  }

  /**
   * What a media file holds ({@code --info}). A file that cannot be opened is an answer here, not
   * a failure: see {@link MediaInfo#readable()}.
   *
   * @param file the media file
   * @param options time limit and cancellation
   * @return the description
   * @throws ConverterException when the converter fails
   */
  public MediaInfo info(Path file, JobOptions options) throws ConverterException {
    return MediaInfo.of(json(job(List.of("--info", file.toString()), options)));
  }

  /**
   * The duration of a media file ({@code --duracao}).
   *
   * @param file the media file
   * @param options time limit and cancellation
   * @return seconds, 0 when unknown
   * @throws ConverterException when the converter fails ({@link ConverterError#ENTRADA_ILEGIVEL}
   *     for a file it cannot open)
   */
  public double duration(Path file, JobOptions options) throws ConverterException {
    String line = single(job(List.of("--duracao", file.toString()), options), "duracao ");
    return Double.parseDouble(line.substring("duracao ".length()));
  }

  /**
   * Compresses a video to MP4 with H.264 and AAC ({@code --video}).
   *
   * @param input the video
   * @param output the MP4 file to write (replaced atomically; never left half-written)
   * @param shortSide the length of the picture's shorter side, 0 to keep the size (never enlarged)
   * @param videoKbps the video bit rate, at least 50
   * @param audioKbps the audio bit rate
   * @param hardware allow a hardware encoder
   * @param options time limit, progress, warnings and cancellation
   * @return the {@code ok} line and the warnings
   * @throws ConverterException when the job fails
   */
  public JobResult video(Path input, Path output, int shortSide, int videoKbps, int audioKbps, boolean hardware,
                         JobOptions options) throws ConverterException {
    List<String> args = new ArrayList<>(List.of("--video", input.toString(), output.toString(),
        "--lado", Integer.toString(shortSide), "--kbps-video", Integer.toString(videoKbps),
        "--kbps-audio", Integer.toString(audioKbps)));
    if (hardware) {
      args.add("--hardware");
    }
    return ok(job(args, options));
  }

  /**
   * Encodes a WAV file to AAC in an M4A file ({@code --aac}).
   *
   * @param wav the PCM WAV input
   * @param output the M4A file to write
   * @param kbps the bit rate
   * @param options time limit, progress and cancellation
   * @return the {@code ok} line
   * @throws ConverterException when the job fails
   */
  public JobResult aac(Path wav, Path output, int kbps, JobOptions options) throws ConverterException {
    return ok(job(List.of("--aac", wav.toString(), output.toString(), "--kbps", Integer.toString(kbps)), options));
  }

  /**
   * Decodes the sound of a media file to a 16-bit PCM WAV file ({@code --decodificar-audio}).
   *
   * @param input the media file
   * @param output the WAV file to write
   * @param channels channels of the output, at least 1
   * @param rate sample rate of the output, at least 1
   * @param options time limit, progress and cancellation
   * @return the {@code ok} line
   * @throws ConverterException when the job fails
   */
  public JobResult decodeAudio(Path input, Path output, int channels, int rate, JobOptions options)
      throws ConverterException {
    return ok(job(List.of("--decodificar-audio", input.toString(), output.toString(),
        "--canais", Integer.toString(channels), "--taxa", Integer.toString(rate)), options));
  }

  /**
   * What a picture file holds ({@code --imagem-info}).
   *
   * @param picture the picture file
   * @param options time limit and cancellation
   * @return frames and size
   * @throws ConverterException when the converter fails
   */
  public ImageInfo imageInfo(Path picture, JobOptions options) throws ConverterException {
    Map<String, Object> j = json(job(List.of("--imagem-info", picture.toString()), options));
    return new ImageInfo((int) Values.number(j, "quadros"), (int) Values.number(j, "largura"),
        (int) Values.number(j, "altura"));
  }

  /**
   * Converts one frame of a picture to an upright PNG ({@code --imagem}).
   *
   * @param input the picture file
   * @param output the PNG file to write
   * @param frame the frame (page) to convert, from 0
   * @param maxSide the longest side of the result, 0 to keep the size
   * @param options time limit, warnings and cancellation
   * @return the {@code ok} line: {@code largura}, {@code altura}, {@code quadros},
   *     {@code orientacao}
   * @throws ConverterException when the job fails
   */
  public JobResult image(Path input, Path output, int frame, int maxSide, JobOptions options)
      throws ConverterException {
    return ok(job(List.of("--imagem", input.toString(), output.toString(), "--quadro", Integer.toString(frame),
        "--maior-lado", Integer.toString(maxSide)), options));
  }

  /**
   * Evenly spaced thumbnails of a video ({@code --miniaturas}).
   *
   * @param video the video
   * @param count how many, at least 1 (at most 400 are made)
   * @param height the thumbnails' height, 0 for the converter's choice
   * @param options time limit and cancellation
   * @return the pictures in order; an empty frame stands for a position without a picture. A
   *     cancelled job is not a failure here: it returns the pictures sent before it stopped
   * @throws ConverterException when the job fails
   */
  public List<Frame> thumbnails(Path video, int count, int height, JobOptions options) throws ConverterException {
    List<Frame> frames = new ArrayList<>();
    List<String> line = jobLine(List.of("--miniaturas", video.toString(), "--quantas", Integer.toString(count),
        "--altura", Integer.toString(height)), options);
    finish(line, Run.run(line, environment, null, true, in -> Run.readFrames(in, frames::add), options,
        limit("--miniaturas", options), backstopGrace, false));
    return frames;
  }

  /**
   * Every frame of a video from a start time ({@code --quadros}), handed to {@code sink} as it
   * arrives. The time limit applies to each frame; cancel through the options to stop early: a
   * cancelled stream is not a failure, it simply ends (the converter exits with 0).
   *
   * @param video the video
   * @param startMs where to start, in milliseconds
   * @param width the largest width of the pictures, 0 to keep the size
   * @param sink receives each frame on the calling thread
   * @param options time limit and cancellation
   * @throws ConverterException when the job fails
   */
  public void frames(Path video, int startMs, int width, Consumer<Frame> sink, JobOptions options)
      throws ConverterException {
    List<String> line = jobLine(List.of("--quadros", video.toString(), "--inicio-ms", Integer.toString(startMs),
        "--largura", Integer.toString(width)), options);
    finish(line, Run.run(line, environment, null, true, in -> Run.readFrames(in, sink), options,
        limit("--quadros", options), backstopGrace, true));
  }

  /**
   * Protects bytes so that only this account on this machine can open them ({@code --proteger}).
   *
   * @param plain 1 to 16384 bytes
   * @return the protected blob
   * @throws ConverterException {@link ConverterError#USO} for input out of range,
   *     {@link ConverterError#COFRE} when the protection service fails
   */
  public byte[] protect(byte[] plain) throws ConverterException {
    return vault("--proteger", plain);
  }

  /**
   * Opens a blob made by {@link #protect(byte[])} ({@code --desproteger}).
   *
   * @param blob the protected blob
   * @return the plain bytes
   * @throws ConverterException {@link ConverterError#COFRE} when the blob belongs to another
   *     account or machine or was changed
   */
  public byte[] unprotect(byte[] blob) throws ConverterException {
    return vault("--desproteger", Base64.getEncoder().encode(blob));
  }

  /**
   * One job to run asynchronously: a call of this converter with the options given to it.
   *
   * @param <T> what the job returns
   */
  @FunctionalInterface
  public interface Job<T> {
    /**
     * Runs the job.
     *
     * @param options the options to pass to the converter's method (they hold the future's
     *     cancellation)
     * @return the job's result
     * @throws ConverterException when the job fails
     */
    T run(JobOptions options) throws ConverterException;
  }

  /**
   * Runs a job on an executor, for example
   * {@code Converter.async(opts, pool, o -> midia.video(in, out, 720, 2000, 128, false, o))}.
   * Cancelling the future cancels the job (as its {@link Cancellation} does); a failed job
   * completes it exceptionally with the {@link ConverterException}.
   *
   * @param <T> what the job returns
   * @param options the job's options; a cancellation is added when they have none
   * @param executor runs the job; it blocks one of its threads until the process has ended
   * @param job the job
   * @return the job's future
   */
  public static <T> CompletableFuture<T> async(JobOptions options, Executor executor, Job<T> job) {
    Objects.requireNonNull(options, "options");
    Objects.requireNonNull(executor, "executor");
    Objects.requireNonNull(job, "job");
    Cancellation cancellation = options.cancellation != null ? options.cancellation : new Cancellation();
    JobOptions withCancel = options.withCancellation(cancellation);
    CompletableFuture<T> future = new CompletableFuture<>() {
      @Override
      public boolean cancel(boolean mayInterruptIfRunning) {
        cancellation.cancel();
        return super.cancel(mayInterruptIfRunning);
      }
    };
    executor.execute(() -> {
      if (future.isDone()) {
        return;
      }
      try {
        future.complete(job.run(withCancel));
      } catch (ConverterException | RuntimeException | Error e) {
        future.completeExceptionally(e);
      }
    });
    return future;
  }

  /**
   * Runs a job on a daemon thread of its own, as {@link #async(JobOptions, Executor, Job)} does.
   *
   * @param <T> what the job returns
   * @param options the job's options; a cancellation is added when they have none
   * @param job the job
   * @return the job's future
   */
  public static <T> CompletableFuture<T> async(JobOptions options, Job<T> job) {
    return async(options, r -> {
      Thread t = new Thread(r, "vortaline-tarefa");
      t.setDaemon(true);
      t.start();
    }, job);
  }

  private byte[] vault(String command, byte[] input) throws ConverterException {
    List<String> line = line(List.of(command));
    Run.Said said = Run.run(line, environment, input, false, null, JobOptions.defaults(), unlimitedLimit,
        backstopGrace, false);
    String answer = single(finish(line, said), "cofre ");
    return Base64.getDecoder().decode(answer.substring("cofre ".length()).getBytes(StandardCharsets.US_ASCII));
  }

  private List<String> line(List<String> args) {
    List<String> all = new ArrayList<>(command);
    all.addAll(args);
    return all;
  }

  private Run.Said job(List<String> args, JobOptions options) throws ConverterException {
    List<String> line = jobLine(args, options);
    return finish(line, Run.run(line, environment, null, false, null, options, limit(args.get(0), options), backstopGrace,
        false));
  }

  // The job's time limit: the one given, otherwise the command's own.
  private Duration limit(String command, JobOptions options) {
    return options.deadlineSeconds > 0 ? Duration.ofSeconds(options.deadlineSeconds)
        : DEFAULT_LIMITS.getOrDefault(command, unlimitedLimit);
  }

  // The job's command line: its standard input stays open for cancelling, and the time limit.
  private List<String> jobLine(List<String> args, JobOptions options) {
    List<String> all = line(args);
    all.add("--cancelar-por-stdin");
    if (options.deadlineSeconds > 0) {
      all.add("--prazo");
      all.add(Integer.toString(options.deadlineSeconds));
    }
    return all;
  }

  private static Run.Said finish(List<String> line, Run.Said said) throws ConverterException {
    if (said.exitCode != 0 || said.errorLine != null) {
      throw Run.failure(line, said);
    }
    return said;
  }

  private static String single(Run.Said said, String prefix) throws ConverterException {
    for (String l : said.lines) {
      if (l.startsWith(prefix)) {
        return l;
      }
    }
    throw missing(said, "\"" + prefix.trim() + "\"");
  }

  private static Map<String, Object> json(Run.Said said) throws ConverterException {
    for (String l : said.lines) {
      if (l.startsWith("{")) {
        Map<String, Object> j = Json.parseObject(l);
        if (j != null) {
          return j;
        }
      }
    }
    throw missing(said, "JSON");
  }

  private static JobResult ok(Run.Said said) throws ConverterException {
    for (String l : said.lines) {
      if (l.equals("ok") || l.startsWith("ok ")) {
        Map<String, String> values = new LinkedHashMap<>();
        for (String pair : l.substring(2).trim().split(" ")) {
          int eq = pair.indexOf('=');
          if (eq > 0) {
            values.put(pair.substring(0, eq), pair.substring(eq + 1));
          }
        }
        return new JobResult(values, said.warnings);
      }
    }
    throw missing(said, "\"ok\"");
  }

  private static ConverterException missing(Run.Said said, String what) {
    return new ConverterException(said.command, "", 0, said.exitCode, "o conversor terminou sem a linha " + what, null);
  }
}
