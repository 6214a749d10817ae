package vortaline.converter;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.time.Duration;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * One run of the converter: starts the process, feeds or holds its standard input, reads the
 * protocol stream and drains the other one, and does not return before the process has ended and
 * every thread it started has finished.
 */
final class Run {
  /** Reads the picture records of standard output. */
  interface FrameReader {
    void read(InputStream pictures) throws IOException;
  }

  /** What a finished run said. */
  static final class Said {
    List<String> command = List.of();
    int exitCode;
    final List<String> lines = new ArrayList<>();
    final List<Warning> warnings = new ArrayList<>();
    String errorLine;
  }

  private static final Pattern ERROR_LINE = Pattern.compile("erro (\\S+) 0x([0-9A-Fa-f]{8}) ?(.*)", Pattern.DOTALL);
  // The converter's own watchdog ends a job 3 s after its limit; this is the library's backstop.
  static final Duration BACKSTOP_GRACE = Duration.ofSeconds(10);
  // After standard input closes, a job cancels within a few hundred milliseconds.
  private static final long STOP_WAIT_MS = 8_000;
  private static final long THREAD_JOIN_MS = 10_000;
  // The largest picture record accepted: 16384 × 16384 pixels.
  private static final long MAX_PICTURE_BYTES = 16384L * 16384L * 4L;

  private Run() {}

  /**
   * Runs one job. {@code limit} is the job's time limit (the converter's own, or the one given);
   * the library ends the process itself {@code grace} after it, counted from the
   * start, or from the last picture when {@code perFrame}. An interrupt of the calling thread
   * cancels the job as {@link Cancellation#cancel()} does (or ends a job that cannot be cancelled),
   * the call still returns only once the process has ended, and the thread's interrupt status is
   * kept.
   */
  static Said run(List<String> command, Map<String, String> environment, byte[] input, boolean protocolOnStderr,
                  FrameReader frames, JobOptions options, Duration limit, Duration grace,
                  boolean perFrame) throws ConverterException {
    ProcessBuilder builder = new ProcessBuilder(command);
    builder.environment().putAll(environment);
    Process process;
    try {
      process = builder.start();
    } catch (IOException e) {
      throw new ConverterException(command, "", 0, -1, "o conversor não iniciou: " + e.getMessage(), e);
    }
    Said said = new Said();
    said.command = List.copyOf(command);
    OutputStream stdin = process.getOutputStream();
    List<String> helperLines = Collections.synchronizedList(new ArrayList<>());
    Guard guard = new Guard(process, stdin, input == null, Thread.currentThread(),
        limit.plus(grace).toMillis());
    Thread helper;
    if (protocolOnStderr) {
      helper = start("vortaline-conversor-protocolo", () -> readLines(process.getErrorStream(), helperLines::add));
    } else {
      helper = start("vortaline-conversor-stderr", () -> readLines(process.getErrorStream(), line -> {}));
    }
    Thread guardThread = start("vortaline-conversor-prazo", guard::watch);
    boolean interrupted = false;
    try {
      if (input != null) {
        feed(stdin, input);
      } else if (options.cancellation != null) {
        options.cancellation.attach(stdin);
      }
      if (protocolOnStderr) {
        frames.read(perFrame ? guard.rearming(process.getInputStream()) : process.getInputStream());
        drain(process.getInputStream());
      } else {
        readLines(process.getInputStream(), line -> take(line, said, options));
      }
      while (true) {
        try {
          said.exitCode = process.waitFor();
          break;
        } catch (InterruptedException e) {
          // The guard has seen it too and is stopping the job; its end is what this run reports.
          interrupted = true;
          guard.interrupt();
        }
      }
    } catch (IOException e) {
      throw new ConverterException(command, "", 0, -1, "a resposta do conversor não pôde ser lida: " + e.getMessage(), e);
    } finally {
      if (options.cancellation != null) {
        options.cancellation.detach();
      }
      interrupted |= stop(process, stdin);
      guard.finish();
      interrupted |= join(guardThread);
      interrupted |= join(helper);
      if (interrupted || guard.interrupted()) {
        Thread.currentThread().interrupt();
      }
    }
    for (String line : helperLines) {
      take(line, said, options);
    }
    if (guard.interrupted() && said.exitCode != 0 && said.errorLine == null) {
      // A job without a cancelling input, ended by the interrupt.
      said.errorLine = "erro CANCELADO 0x00000000 cancelado";
    }
    return said;
  }

  /**
   * Watches a job from its own thread: ends the process when the time limit and its grace have
   * passed, and cancels the job when the thread that runs it is interrupted.
   */
  private static final class Guard {
    private static final long POLL_MS = 50;
    private final Process process;
    private final OutputStream stdin;
    private final boolean cancellable;
    private final Thread caller;
    private final long limitMs;
    private volatile long deadlineNs;
    private volatile boolean done;
    private volatile boolean interrupted;

    Guard(Process process, OutputStream stdin, boolean cancellable, Thread caller, long limitMs) {
      this.process = process;
      this.stdin = stdin;
      this.cancellable = cancellable;
      this.caller = caller;
      this.limitMs = limitMs;
      this.deadlineNs = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(limitMs);
    }

    void watch() {
      while (!done && process.isAlive()) {
        if (caller.isInterrupted()) {
          interrupt();
        }
        if (System.nanoTime() - deadlineNs > 0) {
          process.destroyForcibly();
          return;
        }
        try {
          process.waitFor(POLL_MS, TimeUnit.MILLISECONDS);
        } catch (InterruptedException e) {
          process.destroyForcibly();
          return;
        }
      }
    }

    // Cancels the job once: through standard input when it watches it, otherwise by ending it.
    synchronized void interrupt() {
      if (interrupted) {
        return;
      }
      interrupted = true;
      if (cancellable) {
        Cancellation.stop(stdin);
      } else {
        process.destroyForcibly();
      }
    }

    boolean interrupted() {
      return interrupted;
    }

    void finish() {
      done = true;
    }

    // A stream that moves the deadline on each time a picture record has been read whole.
    InputStream rearming(InputStream in) {
      return new java.io.FilterInputStream(in) {
        @Override
        public int read(byte[] b, int off, int len) throws IOException {
          int n = super.read(b, off, len);
          deadlineNs = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(limitMs);
          return n;
        }
      };
    }
  }

  static ConverterException failure(List<String> command, Said said) {
    if (said.errorLine != null) {
      Matcher m = ERROR_LINE.matcher(said.errorLine);
      if (m.matches()) {
        return new ConverterException(command, m.group(1), Integer.parseUnsignedInt(m.group(2), 16), said.exitCode,
            m.group(3), null);
      }
    }
    ConverterError e = ConverterError.ofCode(said.exitCode);
    return new ConverterException(command, e == null ? "" : e.name(), 0, said.exitCode,
        said.errorLine == null ? "" : said.errorLine, null);
  }

  private static void take(String line, Said said, JobOptions options) {
    if (line.startsWith("p ")) {
      try {
        options.progress.accept(Double.parseDouble(line.substring(2)));
      } catch (NumberFormatException ignored) {
        said.lines.add(line);
      }
    } else if (line.startsWith("aviso ")) {
      String rest = line.substring(6);
      int space = rest.indexOf(' ');
      Warning w = space < 0 ? new Warning(rest, "") : new Warning(rest.substring(0, space), rest.substring(space + 1));
      said.warnings.add(w);
      options.warnings.accept(w);
    } else if (line.startsWith("erro ")) {
      said.errorLine = line;
    } else {
      said.lines.add(line);
    }
  }

  private interface LineSink {
    void line(String line);
  }

  // Splits on "\n" alone and decodes each line as UTF-8.
  private static void readLines(InputStream in, LineSink sink) throws IOException {
    ByteArrayOutputStream line = new ByteArrayOutputStream();
    byte[] buffer = new byte[8192];
    int n;
    while ((n = in.read(buffer)) > 0) {
      for (int i = 0; i < n; i++) {
        if (buffer[i] == '\n') {
          sink.line(finish(line));
        } else {
          line.write(buffer[i]);
        }
      }
    }
    if (line.size() > 0) {
      sink.line(finish(line));
    }
  }

  private static String finish(ByteArrayOutputStream line) {
    String s = line.toString(StandardCharsets.UTF_8);
    line.reset();
    return s.endsWith("\r") ? s.substring(0, s.length() - 1) : s;
  }

  private interface Work {
    void run() throws IOException;
  }

  private static Thread start(String name, Work work) {
    Thread t = new Thread(() -> {
      try {
        work.run();
      } catch (IOException ignored) {
        // The stream closed with the process.
      }
    }, name);
    t.setDaemon(true);
    t.start();
    return t;
  }

  private static void feed(OutputStream stdin, byte[] input) {
    try (stdin) {
      stdin.write(input);
    } catch (IOException ignored) {
      // The converter stopped reading (it refused the input); its answer says why.
    }
  }

  private static void drain(InputStream in) throws IOException {
    byte[] buffer = new byte[65536];
    while (in.read(buffer) > 0) {
      // Nothing: the process must not block on a full pipe.
    }
  }

  // Ends the process if it still runs (closing standard input cancels a job that watches it),
  // then closes the pipe.
  private static boolean stop(Process process, OutputStream stdin) {
    boolean interrupted = false;
    try {
      stdin.close();
    } catch (IOException ignored) {
      // Already closed.
    }
    while (true) {
      try {
        if (process.isAlive() && !process.waitFor(STOP_WAIT_MS, TimeUnit.MILLISECONDS)) {
          process.destroyForcibly();
        }
        process.waitFor();
        break;
      } catch (InterruptedException e) {
        interrupted = true;
        process.destroyForcibly();
      }
    }
    return interrupted;
  }

  private static boolean join(Thread t) {
    boolean interrupted = false;
    while (true) {
      try {
        t.join(THREAD_JOIN_MS);
        break;
      } catch (InterruptedException e) {
        interrupted = true;
      }
    }
    return interrupted;
  }

  static void readFrames(InputStream in, java.util.function.Consumer<Frame> sink) throws IOException {
    byte[] header = new byte[16];
    while (true) {
      int got = in.readNBytes(header, 0, 16);
      if (got == 0) {
        return;
      }
      if (got < 16) {
        throw new IOException("registro de quadro cortado");
      }
      java.nio.ByteBuffer b = java.nio.ByteBuffer.wrap(header).order(java.nio.ByteOrder.LITTLE_ENDIAN);
      long width = Integer.toUnsignedLong(b.getInt(0));
      long height = Integer.toUnsignedLong(b.getInt(4));
      double seconds = b.getDouble(8);
      long size = width * height * 4;
      if (size > MAX_PICTURE_BYTES) {
        throw new IOException("registro de quadro grande demais: " + width + "x" + height);
      }
      byte[] pixels = in.readNBytes((int) size);
      if (pixels.length != size) {
        throw new IOException("registro de quadro cortado");
      }
      sink.accept(Frame.of((int) width, (int) height, seconds, pixels));
    }
  }
}
