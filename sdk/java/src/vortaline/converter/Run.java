package vortaline.converter;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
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
    int exitCode;
    final List<String> lines = new ArrayList<>();
    final List<Warning> warnings = new ArrayList<>();
    String errorLine;
  }

  private static final Pattern ERROR_LINE = Pattern.compile("erro (\\S+) 0x([0-9A-Fa-f]{8}) ?(.*)", Pattern.DOTALL);
  // The converter's own watchdog ends a job 3 s after its limit; this is the library's backstop.
  private static final long BACKSTOP_GRACE_MS = 10_000;
  // After standard input closes, a job cancels within a few hundred milliseconds.
  private static final long STOP_WAIT_MS = 8_000;
  private static final long THREAD_JOIN_MS = 10_000;
  // The largest picture record accepted: 16384 × 16384 pixels.
  private static final long MAX_PICTURE_BYTES = 16384L * 16384L * 4L;

  private Run() {}

  static Said run(List<String> command, Map<String, String> environment, byte[] input, boolean protocolOnStderr,
                  FrameReader frames, JobOptions options) throws ConverterException {
    ProcessBuilder builder = new ProcessBuilder(command);
    builder.environment().putAll(environment);
    Process process;
    try {
      process = builder.start();
    } catch (IOException e) {
      throw new ConverterException("", 0, -1, "o conversor não iniciou: " + e.getMessage());
    }
    Said said = new Said();
    OutputStream stdin = process.getOutputStream();
    List<String> helperLines = Collections.synchronizedList(new ArrayList<>());
    Thread helper;
    Thread backstop = null;
    boolean interrupted = false;
    try {
      if (protocolOnStderr) {
        helper = start("vortaline-conversor-protocolo", () -> readLines(process.getErrorStream(), helperLines::add));
      } else {
        helper = start("vortaline-conversor-stderr", () -> readLines(process.getErrorStream(), line -> {}));
      }
      if (options.deadlineSeconds > 0) {
        long limit = options.deadlineSeconds * 1000L + BACKSTOP_GRACE_MS;
        backstop = start("vortaline-conversor-prazo", () -> {
          try {
            if (!process.waitFor(limit, TimeUnit.MILLISECONDS)) {
              process.destroyForcibly();
            }
          } catch (InterruptedException e) {
            process.destroyForcibly();
          }
        });
      }
      try {
        if (input != null) {
          feed(stdin, input);
        } else if (options.cancellation != null) {
          options.cancellation.attach(stdin);
        }
        if (protocolOnStderr) {
          frames.read(process.getInputStream());
          drain(process.getInputStream());
        } else {
          readLines(process.getInputStream(), line -> take(line, said, options));
        }
        said.exitCode = process.waitFor();
      } catch (IOException e) {
        throw new ConverterException("", 0, -1, "a resposta do conversor não pôde ser lida: " + e.getMessage());
      } catch (InterruptedException e) {
        interrupted = true;
        throw new ConverterException("", 0, -1, "a espera pelo conversor foi interrompida");
      } finally {
        if (options.cancellation != null) {
          options.cancellation.detach();
        }
        stop(process, stdin);
        join(helper);
        join(backstop);
      }
    } finally {
      if (interrupted) {
        Thread.currentThread().interrupt();
      }
    }
    for (String line : helperLines) {
      take(line, said, options);
    }
    return said;
  }

  static ConverterException failure(Said said) {
    if (said.errorLine != null) {
      Matcher m = ERROR_LINE.matcher(said.errorLine);
      if (m.matches()) {
        return new ConverterException(m.group(1), Integer.parseUnsignedInt(m.group(2), 16), said.exitCode, m.group(3));
      }
    }
    ConverterError e = ConverterError.ofCode(said.exitCode);
    return new ConverterException(e == null ? "" : e.name(), 0, said.exitCode,
        said.errorLine == null ? "" : said.errorLine);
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
  private static void stop(Process process, OutputStream stdin) {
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
    if (interrupted) {
      Thread.currentThread().interrupt();
    }
  }

  private static void join(Thread t) {
    if (t == null) {
      return;
    }
    boolean interrupted = false;
    while (true) {
      try {
        t.join(THREAD_JOIN_MS);
        break;
      } catch (InterruptedException e) {
        interrupted = true;
      }
    }
    if (interrupted) {
      Thread.currentThread().interrupt();
    }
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
      sink.accept(new Frame((int) width, (int) height, seconds, pixels));
    }
  }
}
