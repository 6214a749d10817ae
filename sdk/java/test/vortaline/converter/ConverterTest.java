package vortaline.converter;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * The converter client against the real Linux converter, on the media the converter's own tests
 * make (system property vortaline.amostras) and on files made here.
 */
class ConverterTest {
  static Path program;
  static Path samples;
  static Converter converter;

  @TempDir Path dir;

  @BeforeAll
  static void locate() {
    program = Path.of(System.getProperty("vortaline.midia"));
    samples = Path.of(System.getProperty("vortaline.amostras"));
    converter = new Converter(program);
  }

  // Whatever a test did, no converter process and no thread of the library is left.
  @AfterEach
  void nothingLeftBehind() {
    assertEquals(0, ProcessHandle.current().children().count(), "a converter process outlived its job");
    List<String> threads = Thread.getAllStackTraces().keySet().stream()
        .map(Thread::getName).filter(n -> n.startsWith("vortaline-conversor")).toList();
    assertEquals(List.of(), threads);
  }

  static Path sample(String name) {
    return samples.resolve(name);
  }

  static ConverterException failure(org.junit.jupiter.api.function.Executable job) {
    return assertThrows(ConverterException.class, job);
  }

  @Test
  void infoDescribesAVideoAndAnswersForAFileItCannotOpen() throws Exception {
    // A name with a space, accents and a character outside the BMP reaches the converter intact.
    Path odd = dir.resolve("vídeo com espaço 🎬.mp4");
    Files.copy(sample("av.mp4"), odd);
    MediaInfo info = converter.info(odd, JobOptions.defaults());
    assertEquals(new MediaInfo(true, 2.0, 320, 180, 30.0, true, true, "H264", "AAC", 1, 1, 0, true, ""), info);

    MediaInfo portrait = converter.info(sample("retrato.mp4"), JobOptions.defaults());
    assertEquals(List.of(180, 320, 90), List.of(portrait.width(), portrait.height(), portrait.rotation()));

    MediaInfo missing = converter.info(dir.resolve("não existe.mp4"), JobOptions.defaults());
    assertFalse(missing.readable());
    assertTrue(missing.reason().contains("«" + dir.resolve("não existe.mp4") + "»"), missing.reason());
    assertTrue(missing.reason().endsWith("(arquivo não encontrado)"), missing.reason());
  }

  @Test
  void versionProbeAndDuration() throws Exception {
    assertEquals("10.1.0.0", converter.version());
    Probe probe = converter.probe(JobOptions.defaults());
    assertEquals(1, probe.protocol());
    assertEquals("10.1.0.0", probe.version());
    assertTrue(probe.can("aacCodifica"));
    assertEquals("", probe.reason("motivoAacCodifica"));
    assertEquals(Boolean.TRUE, probe.members().get("fim"));
    assertEquals(1.5, converter.duration(sample("tom.wav"), JobOptions.defaults()), 0.01);
  }

  @Test
  void audioDecodingAndAacReportProgressAndWhatTheyWrote() throws Exception {
    List<Double> progress = new ArrayList<>();
    Path wav = dir.resolve("som.wav");
    JobResult decoded = converter.decodeAudio(sample("av.mp4"), wav, 1, 44100,
        JobOptions.defaults().withProgress(progress::add));
    assertEquals(Files.size(wav), decoded.bytes());
    assertEquals(Map.of("canais", "1", "taxa", "44100"),
        Map.of("canais", decoded.values().get("canais"), "taxa", decoded.values().get("taxa")));
    assertEquals(2.0, decoded.seconds(), 0.05);
    assertEquals(0.0, progress.get(0));
    assertEquals(1.0, progress.get(progress.size() - 1));
    for (int i = 1; i < progress.size(); i++) {
      assertTrue(progress.get(i) >= progress.get(i - 1), progress.toString());
    }

    Path m4a = dir.resolve("som.m4a");
    JobResult aac = converter.aac(wav, m4a, 64, JobOptions.defaults());
    assertEquals(Files.size(m4a), aac.bytes());
    MediaInfo info = converter.info(m4a, JobOptions.defaults());
    assertEquals("AAC", info.audioCodec());
    assertFalse(info.hasVideo());
  }

  @Test
  void videoCompressionWritesTheFileWithoutItsPartialName() throws Exception {
    List<Double> progress = new ArrayList<>();
    Path out = dir.resolve("saída.mp4");
    JobResult r = converter.video(sample("av.mp4"), out, 160, 300, 64, false,
        JobOptions.defaults().withProgress(progress::add).withDeadline(120));
    assertEquals(Files.size(out), r.bytes());
    assertEquals(284, r.integer("largura"));
    assertEquals(160, r.integer("altura"));
    assertEquals(1.0, progress.get(progress.size() - 1));
    try (Stream<Path> files = Files.list(dir)) {
      assertEquals(List.of("saída.mp4"), files.map(p -> p.getFileName().toString()).toList());
    }
    MediaInfo info = converter.info(out, JobOptions.defaults());
    assertEquals(List.of(284, 160), List.of(info.width(), info.height()));
  }

  @Test
  void thumbnailsAndFramesArriveAsPictures() throws Exception {
    List<Frame> thumbs = converter.thumbnails(sample("minuto.mp4"), 3, 90, JobOptions.defaults());
    assertEquals(3, thumbs.size());
    for (Frame f : thumbs) {
      assertEquals(List.of(160, 90), List.of(f.width(), f.height()));
      assertEquals(160 * 90 * 4, f.pixels().length);
      assertEquals((byte) 255, f.pixels()[3], "the fourth byte of a pixel is 255");
    }
    assertTrue(thumbs.get(0).seconds() < thumbs.get(1).seconds());

    List<Frame> frames = new ArrayList<>();
    converter.frames(sample("av.mp4"), 1000, 160, frames::add, JobOptions.defaults());
    assertEquals(30, frames.size(), "one second of a 30 fps video");
    assertEquals(1.0, frames.get(0).seconds(), 0.05);
    assertEquals(List.of(160, 90), List.of(frames.get(0).width(), frames.get(0).height()));
  }

  @Test
  void picturesAreDescribedAndConverted() throws Exception {
    Path png = dir.resolve("foto.png");
    BufferedImage picture = new BufferedImage(64, 48, BufferedImage.TYPE_INT_RGB);
    picture.setRGB(0, 0, 0xff0000);
    ImageIO.write(picture, "png", png.toFile());
    assertEquals(new ImageInfo(1, 64, 48), converter.imageInfo(png, JobOptions.defaults()));
    Path out = dir.resolve("menor.png");
    JobResult r = converter.image(png, out, 0, 32, JobOptions.defaults());
    assertEquals(List.of(32L, 24L), List.of(r.integer("largura"), r.integer("altura")));
    BufferedImage written = ImageIO.read(out.toFile());
    assertEquals(List.of(32, 24), List.of(written.getWidth(), written.getHeight()));
  }

  @Test
  void theVaultOpensWhatItProtectedAndRefusesWhatWasChanged() throws Exception {
    Converter vault = new Converter(List.of(program.toString()), Map.of("XDG_DATA_HOME", dir.toString()));
    byte[] secret = "segredo\nção\0fim".getBytes(StandardCharsets.UTF_8);
    byte[] blob = vault.protect(secret);
    assertFalse(new String(blob, StandardCharsets.ISO_8859_1).contains("segredo"));
    assertArrayEquals(secret, vault.unprotect(blob));

    blob[blob.length - 1] ^= 1;
    ConverterException changed = failure(() -> vault.unprotect(blob));
    assertEquals(ConverterError.COFRE, changed.error());
    assertEquals(15, changed.exitCode());
    assertEquals("cofre: o sistema não abriu o cifrado (outra conta, outra máquina ou dado alterado)",
        changed.converterMessage());

    ConverterException empty = failure(() -> vault.protect(new byte[0]));
    assertEquals(ConverterError.USO, empty.error());
    assertEquals("cofre: nada a proteger", empty.converterMessage());
    ConverterException big = failure(() -> vault.protect(new byte[16385]));
    assertEquals("cofre: entrada maior que 16384 bytes", big.converterMessage());
  }

  @Test
  void eachErrorClassArrivesWithItsNameHresultExitCodeAndMessage() throws Exception {
    Path missing = dir.resolve("sumiu.mp4");
    record Case(String what, org.junit.jupiter.api.function.Executable job, ConverterError error, int hresult,
                String messageEnd) {}
    List<Case> cases = List.of(
        new Case("missing file", () -> converter.duration(missing, JobOptions.defaults()),
            ConverterError.ENTRADA_ILEGIVEL, 0x80070002, "(arquivo não encontrado)"),
        new Case("not a media file", () -> converter.duration(sample("texto.mp4"), JobOptions.defaults()),
            ConverterError.ENTRADA_ILEGIVEL, 0xC00D36C4, "(formato de arquivo não suportado)"),
        new Case("no sound to decode", () -> converter.decodeAudio(sample("minuto.mp4"), dir.resolve("a.wav"), 2,
            44100, JobOptions.defaults()), ConverterError.SEM_TRILHA, 0, "o arquivo não tem trilha de áudio"),
        new Case("bit rate below 50", () -> converter.video(sample("av.mp4"), dir.resolve("v.mp4"), 0, 49, 96,
            false, JobOptions.defaults()), ConverterError.USO, 0, "(opções: --prazo S, --cancelar-por-stdin)"),
        new Case("no channel", () -> converter.decodeAudio(sample("av.mp4"), dir.resolve("a.wav"), 0, 44100,
            JobOptions.defaults()), ConverterError.USO, 0, "(opções: --prazo S, --cancelar-por-stdin)"));
    for (Case c : cases) {
      ConverterException e = failure(c.job());
      assertEquals(c.error(), e.error(), c.what());
      assertEquals(java.util.Optional.of(c.error()), e.knownError(), c.what());
      assertEquals(c.error().name(), e.errorName(), c.what());
      assertEquals(c.error().code(), e.exitCode(), c.what());
      assertEquals(c.hresult(), e.hresult(), c.what());
      assertTrue(e.converterMessage().endsWith(c.messageEnd()), c.what() + ": " + e.converterMessage());
    }
    try (Stream<Path> files = Files.list(dir)) {
      assertEquals(List.of(), files.toList(), "a failed job leaves no file");
    }
  }

  @Test
  void aProgramThatCannotStartIsAnErrorWithoutAName() {
    ConverterException e = failure(() -> new Converter(dir.resolve("nada")).version());
    assertNull(e.error());
    assertEquals(java.util.Optional.empty(), e.knownError());
    assertTrue(e.getCause() instanceof IOException, "the start's failure is the cause");
    assertEquals(-1, e.exitCode());
  }

  @Test
  void aDeadlineEndsTheJob() throws Exception {
    // Ten minutes of the one-minute sample, joined without re-encoding: a quiet machine compresses
    // the sample itself in well under the 1 s limit, this in several seconds.
    Path source = Files.createTempDirectory("vortaline-prazo");
    Path longer = source.resolve("dez-minutos.mp4");
    try {
      Process join = new ProcessBuilder("ffmpeg", "-v", "error", "-nostdin", "-y", "-stream_loop", "9", "-i",
          sample("minuto.mp4").toString(), "-c", "copy", longer.toString()).inheritIO().start();
      assertEquals(0, join.waitFor());
      long start = System.nanoTime();
      ConverterException e = failure(() -> converter.video(longer, dir.resolve("v.mp4"), 0, 500, 96, false,
          JobOptions.defaults().withDeadline(1)));
      assertEquals(ConverterError.PRAZO, e.error());
      assertEquals("o tempo limite acabou", e.converterMessage());
      assertTrue((System.nanoTime() - start) / 1_000_000 >= 950);
      try (Stream<Path> files = Files.list(dir)) {
        assertEquals(List.of(), files.toList(), "no partial file is left");
      }
    } finally {
      Files.deleteIfExists(longer);
      Files.deleteIfExists(source);
    }
  }

  @Test
  void aCancellationStopsTheJobFromAnotherThreadOrBeforeItStarts() throws Exception {
    Cancellation cancel = new Cancellation();
    ConverterException during = failure(() -> converter.video(sample("minuto.mp4"), dir.resolve("v.mp4"), 0, 500,
        96, false, JobOptions.defaults().withCancellation(cancel).withProgress(p -> {
          if (p > 0) {
            cancel.cancel();
          }
        })));
    assertEquals(ConverterError.CANCELADO, during.error());
    assertEquals("cancelado", during.converterMessage());

    Cancellation early = new Cancellation();
    early.cancel();
    ConverterException before = failure(() -> converter.decodeAudio(sample("av.mp4"), dir.resolve("a.wav"), 2, 44100,
        JobOptions.defaults().withCancellation(early)));
    assertEquals(ConverterError.CANCELADO, before.error());

    // The picture streams end without an error when cancelled: the reader has what was sent.
    assertEquals(List.of(), converter.thumbnails(sample("minuto.mp4"), 50, 90,
        JobOptions.defaults().withCancellation(early)));
    Cancellation enough = new Cancellation();
    List<Frame> frames = new ArrayList<>();
    converter.frames(sample("minuto.mp4"), 0, 80, f -> {
      frames.add(f);
      if (frames.size() == 5) {
        enough.cancel();
      }
    }, JobOptions.defaults().withCancellation(enough));
    assertTrue(frames.size() >= 5 && frames.size() < 600, "frames: " + frames.size());
  }

  @Test
  void aListenerThatThrowsStillEndsTheProcess() {
    RuntimeException thrown = assertThrows(RuntimeException.class, () -> converter.video(sample("minuto.mp4"),
        dir.resolve("v.mp4"), 0, 500, 96, false, JobOptions.defaults().withProgress(p -> {
          throw new IllegalStateException("ouvinte falhou");
        })));
    assertEquals("ouvinte falhou", thrown.getMessage());
  }

  @Test
  void anInterruptCancelsTheJobAsTheTokenDoesAndKeepsTheThreadsInterruptStatus() throws Exception {
    Path out = dir.resolve("v.mp4");
    java.util.concurrent.ExecutorService pool = java.util.concurrent.Executors.newSingleThreadExecutor();
    java.util.concurrent.CountDownLatch working = new java.util.concurrent.CountDownLatch(1);
    try {
      java.util.concurrent.Future<Object> job = pool.submit(() -> {
        try {
          return converter.video(sample("minuto.mp4"), out, 0, 500, 96, false,
              JobOptions.defaults().withProgress(p -> {
                if (p > 0) {
                  working.countDown();
                }
              }));
        } catch (ConverterException e) {
          return List.of(e, Thread.currentThread().isInterrupted());
        }
      });
      assertTrue(working.await(60, java.util.concurrent.TimeUnit.SECONDS));
      long start = System.nanoTime();
      pool.shutdownNow();
      Object result = job.get(20, java.util.concurrent.TimeUnit.SECONDS);
      assertTrue((System.nanoTime() - start) / 1_000_000 < 5_000, "the interrupted job ended promptly");
      ConverterException e = (ConverterException) ((List<?>) result).get(0);
      assertEquals(ConverterError.CANCELADO, e.error());
      assertEquals("cancelado", e.converterMessage());
      assertEquals(Boolean.TRUE, ((List<?>) result).get(1), "the thread is still interrupted");
      assertFalse(Files.exists(out));
    } finally {
      pool.shutdownNow();
    }

    // A job that completes although its thread was interrupted is no failure.
    Thread.currentThread().interrupt();
    try {
      assertEquals("10.1.0.0", converter.version());
    } finally {
      assertTrue(Thread.interrupted(), "the interrupt status is kept");
    }
  }

  @Test
  void everyCallHasALimitEvenWithoutADeadline() throws Exception {
    // A converter that never answers: the calls without a limit of the converter's own end too.
    Converter stuck = new Converter(List.of("sh", "-c", "exec sleep 600", "sh"), Map.of(),
        java.time.Duration.ofMillis(300), java.time.Duration.ofMillis(300));
    for (org.junit.jupiter.api.function.Executable call : List.<org.junit.jupiter.api.function.Executable>of(
        stuck::version, () -> stuck.protect(new byte[] {1}), () -> stuck.unprotect(new byte[] {1}),
        () -> stuck.duration(sample("tom.wav"), JobOptions.defaults().withDeadline(1)))) {
      long start = System.nanoTime();
      ConverterException e = failure(call);
      long ms = (System.nanoTime() - start) / 1_000_000;
      assertTrue(ms < 8_000, "ended after " + ms + " ms");
      assertTrue(e.getMessage().contains("exit code"), e.getMessage());
    }
  }

  // A converter that prints the given lines on standard output and ends with the given code.
  static Converter saying(String lines, int exitCode) {
    return new Converter(List.of("sh", "-c", "printf '" + lines + "'; exit " + exitCode, "sh"), Map.of());
  }

  @Test
  void theLinesOfAJobAreReadAsTheProtocolSays() throws Exception {
    List<Warning> heard = new ArrayList<>();
    List<Double> progress = new ArrayList<>();
    JobResult r = saying("p 0.5\\naviso trilhas duas trilhas\\naviso vazio\\nok bytes=12 duracao=1.5 largura=8\\n", 0)
        .aac(dir.resolve("a.wav"), dir.resolve("a.m4a"), 64,
            JobOptions.defaults().withWarnings(heard::add).withProgress(progress::add));
    assertEquals(Map.of("bytes", "12", "duracao", "1.5", "largura", "8"), r.values());
    assertEquals(12, r.bytes());
    assertEquals(1.5, r.seconds());
    assertEquals(List.of(new Warning("trilhas", "duas trilhas"), new Warning("vazio", "")), r.warnings());
    assertEquals(r.warnings(), heard);
    assertEquals(List.of(0.5), progress);

    record Case(String lines, int exit, ConverterError error, int hresult, String message) {}
    for (Case c : List.of(
        new Case("erro SAIDA_NAO_GRAVOU 0x80070005 acesso negado\\n", 8, ConverterError.SAIDA_NAO_GRAVOU, 0x80070005,
            "acesso negado"),
        new Case("", 12, ConverterError.INTERNO, 0, ""),
        new Case("ok\\n", 3, ConverterError.SEM_MEDIA_FOUNDATION, 0, ""),
        new Case("", 0, null, 0, "o conversor terminou sem a linha \"ok\""))) {
      ConverterException e = failure(() -> saying(c.lines(), c.exit()).aac(dir.resolve("a.wav"), dir.resolve("a.m4a"),
          64, JobOptions.defaults()));
      assertEquals(List.of(String.valueOf(c.error()), c.hresult(), c.exit(), c.message()),
          List.of(String.valueOf(e.error()), e.hresult(), e.exitCode(), e.converterMessage()), c.lines());
      assertEquals("--aac", e.command());
      assertTrue(e.getMessage().contains("--aac") && e.getMessage().contains("exit code " + c.exit())
          && e.getMessage().contains(String.format("0x%08X", c.hresult())), e.getMessage());
    }
    assertThrows(IllegalArgumentException.class, () -> JobOptions.defaults().withDeadline(-1));
    assertThrows(IllegalArgumentException.class, () -> JobOptions.defaults().withDeadline(100_000_001));
  }

  @Test
  void aPictureRecordTooLargeIsRefusedBeforeItIsRead() {
    // A header of 65535 x 65535 pixels on standard output, the protocol on standard error.
    Converter huge = new Converter(List.of("sh", "-c", "printf '\\377\\377\\0\\0\\377\\377\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0'; exit 0",
        "sh"), Map.of());
    ConverterException e = failure(() -> huge.thumbnails(sample("minuto.mp4"), 1, 90, JobOptions.defaults()));
    assertTrue(e.converterMessage().contains("65535x65535"), e.converterMessage());
  }

  @Test
  void asynchronousJobsCompleteAndCancelThroughTheirFuture() throws Exception {
    java.util.concurrent.ExecutorService pool = java.util.concurrent.Executors.newFixedThreadPool(2);
    try {
      java.util.concurrent.CompletableFuture<Double> duration = Converter.async(JobOptions.defaults(), pool,
          o -> converter.duration(sample("tom.wav"), o));
      assertEquals(1.5, duration.get(60, java.util.concurrent.TimeUnit.SECONDS), 0.01);

      java.util.concurrent.CountDownLatch working = new java.util.concurrent.CountDownLatch(1);
      Path out = dir.resolve("v.mp4");
      java.util.concurrent.CompletableFuture<JobResult> video = Converter.async(
          JobOptions.defaults().withProgress(p -> working.countDown()), pool,
          o -> converter.video(sample("minuto.mp4"), out, 0, 500, 96, false, o));
      java.util.concurrent.CompletableFuture<JobResult> failed = Converter.async(JobOptions.defaults(), pool,
          o -> converter.video(dir.resolve("nada.mp4"), dir.resolve("x.mp4"), 0, 500, 96, false, o));
      assertTrue(working.await(60, java.util.concurrent.TimeUnit.SECONDS));
      assertTrue(video.cancel(true));
      java.util.concurrent.ExecutionException e = assertThrows(java.util.concurrent.ExecutionException.class,
          () -> failed.get(60, java.util.concurrent.TimeUnit.SECONDS));
      assertEquals(ConverterError.ENTRADA_ILEGIVEL, ((ConverterException) e.getCause()).error());
    } finally {
      pool.shutdown();
      assertTrue(pool.awaitTermination(60, java.util.concurrent.TimeUnit.SECONDS), "the cancelled job ended");
    }
    assertFalse(Files.exists(dir.resolve("v.mp4")), "the cancelled job left nothing");
  }
}
