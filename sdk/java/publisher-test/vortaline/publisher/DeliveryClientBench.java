package vortaline.publisher;

import java.net.URI;
import java.net.http.HttpClient;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.time.Duration;
import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import java.util.concurrent.atomic.AtomicLong;
import vortaline.update.DeliveryClient;
import vortaline.update.DeliveryException;
import vortaline.update.DownloadPlan;
import vortaline.update.DownloadProgress;

/**
 * The update client from check to staged over a link of 10 Mbit/s (the fault proxy's limit in
 * front of nginx), on a release pair: the old files installed against none installed (every
 * object fetched whole, on the same link). Then a download cut at a random point of its largest
 * object (the network then gone for the rest of that call) and called again. Prints
 *
 * <pre>
 * delivery_client case=&lt;pair&gt; ours_bytes=.. full_bytes=.. ours_s=.. full_s=..
 * delivery_resume case=&lt;pair&gt; refetched_bytes=..
 * </pre>
 *
 * <p>Arguments: the publisher's tool, a work folder, the case's name, the old release's folder and
 * the new one's (each holding the files of {@code app/lib/}).
 */
public final class DeliveryClientBench {
  static final long LINK_BYTES_PER_SECOND = 10_000_000 / 8;

  private DeliveryClientBench() {}

  /**
   * Runs one pair.
   *
   * @param args tool, work folder, case, old folder, new folder
   * @throws Exception when a step fails
   */
  public static void main(String[] args) throws Exception {
    Path tool = Path.of(args[0]);
    Path work = Path.of(args[1]);
    String name = args[2];
    Path dir = work.resolve("cliente-" + name);
    if (Files.exists(dir)) {
      try (var walk = Files.walk(dir)) {
        for (Path p : walk.sorted(java.util.Comparator.reverseOrder()).toList()) {
          Files.delete(p);
        }
      }
    }
    Files.createDirectories(dir);
    Path pass = DeliveryPublisherTest.passphraseFile(dir, "senha do banco");
    Path key = dir.resolve("chave.pem");
    String block = DeliveryClientTest.block(run(tool, "--gerar-chave", key.toString(), "--senha-arquivo", pass.toString()));
    Path v1 = release(Path.of(args[3]), dir.resolve("v1"));
    Path v2 = release(Path.of(args[4]), dir.resolve("v2"));
    Path delivery = dir.resolve("entrega");
    for (Path v : List.of(v1, v2)) {
      boolean first = v == v1;
      run(tool, "--pasta", v.toString(), "--versao", first ? "1.0" : "2.0", "--buildid", first ? "1" : "2",
          "--base-compat", "base", "--validade", DeliveryPublisherTest.validUntil(), "--chave", key.toString(),
          "--senha-arquivo", pass.toString());
      if (DeliveryPublisher.run(new String[] {"--delivery", delivery.toString(), "--channel", "estavel", "--update",
          v.toString(), "--tool", tool.toString(), "--key", key.toString(), "--pass-file", pass.toString()}) != 0) {
        throw new IllegalStateException("publish-delivery failed");
      }
    }
    Path installed = dir.resolve("instalado");
    copyTree(v1.resolve("app"), installed.resolve("app"));
    Path empty = dir.resolve("vazio");
    for (Path i : List.of(installed, empty)) {
      Files.createDirectories(i.resolve("app"));
      Files.writeString(i.resolve("app/VERSAO.txt"), "VORTALINE-VERSAO 1\nversao 1.0\nbuildid 1\nbase base\n");
    }
    try (Nginx nginx = new Nginx(delivery, dir.resolve("nginx")); FaultProxy proxy = new FaultProxy(nginx.port)) {
      proxy.limit(LINK_BYTES_PER_SECOND);
      long[] ours = stage(proxy, block, installed, dir.resolve("ours"));
      long[] full = stage(proxy, block, empty, dir.resolve("full"));
      System.out.printf("delivery_client case=%s ours_bytes=%d full_bytes=%d ours_s=%.3f full_s=%.3f%n", name, ours[0],
          full[0], ours[1] / 1e9, full[1] / 1e9);

      // A cut at a random point of the largest piece the plan fetches, then the next call.
      proxy.limit(0);
      DeliveryClient once = client(proxy, block, installed, dir.resolve("retomada"), 1);
      DownloadPlan plan = once.check().plan().orElseThrow();
      DownloadPlan.Step largest = plan.steps().stream().max((a, b) -> Long.compare(a.fetchBytes(), b.fetchBytes()))
          .orElseThrow();
      String piece = largest.patch().map(p -> largest.file().patchPath(p)).orElse(largest.file().objectPath());
      double at = 0.05 + new Random().nextDouble() * 0.9;
      // The cut, then the network gone for the rest of this call: every later answer stalls.
      proxy.set(new FaultProxy.Rule(FaultProxy.Fault.CUT, piece, 1, at, null),
          new FaultProxy.Rule(FaultProxy.Fault.STALL, piece, 99, 0, null));
      AtomicLong fetched = new AtomicLong();
      try {
        once.stage(plan, dir.resolve("retomada/preparo"), p -> fetched.set(p.fetched()), () -> false);
        throw new IllegalStateException("the cut did not stop the download");
      } catch (DeliveryException e) {
        // Expected: one try only.
      }
      long first = fetched.get();
      proxy.set();
      AtomicLong second = new AtomicLong();
      client(proxy, block, installed, dir.resolve("retomada"), 4).stage(plan, dir.resolve("retomada/preparo"),
          p -> second.set(p.fetched()), () -> false);
      System.out.printf("delivery_resume case=%s cut_at=%.2f refetched_bytes=%d%n", name, at,
          Math.max(0, first + second.get() - plan.downloadBytes()));
    }
  }

  static DeliveryClient client(FaultProxy proxy, String block, Path install, Path state, int tries) throws Exception {
    return DeliveryClient.builder(URI.create("http://127.0.0.1:" + proxy.port() + "/"), "estavel", block, install,
        state.resolve("estado")).noProxy().version(HttpClient.Version.HTTP_1_1).readTimeout(Duration.ofSeconds(1))
        .retries(tries, Duration.ofMillis(50), Duration.ofSeconds(1)).build();
  }

  /** From check to staged: the bytes fetched and the nanoseconds taken. */
  static long[] stage(FaultProxy proxy, String block, Path install, Path folder) throws Exception {
    long start = System.nanoTime();
    DeliveryClient c = client(proxy, block, install, folder, 4);
    DownloadPlan plan = c.check().plan().orElseThrow();
    AtomicLong fetched = new AtomicLong();
    c.stage(plan, folder.resolve("preparo"), (DownloadProgress p) -> fetched.set(p.fetched()), () -> false);
    return new long[] {fetched.get(), System.nanoTime() - start};
  }

  static Path release(Path files, Path folder) throws Exception {
    copyTree(files, folder.resolve("app/lib"));
    return folder;
  }

  static void copyTree(Path from, Path to) throws Exception {
    List<Path> all = new ArrayList<>();
    try (var walk = Files.walk(from)) {
      walk.filter(Files::isRegularFile).forEach(all::add);
    }
    for (Path p : all) {
      Path target = to.resolve(from.relativize(p).toString());
      Files.createDirectories(target.getParent());
      Files.copy(p, target);
    }
  }

  static String run(Path tool, String... args) throws Exception {
    List<String> command = new ArrayList<>(List.of(tool.toString()));
    command.addAll(List.of(args));
    Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    if (p.waitFor() != 0) {
      throw new IllegalStateException(out);
    }
    return out;
  }
}
