package vortaline.bench;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import vortaline.converter.Converter;
import vortaline.converter.JobOptions;

/**
 * What the library adds to a converter job: the same --info job run through Converter.info and
 * through a bare ProcessBuilder (read standard output to its end, wait), in alternating rounds
 * after a warm-up, median of each. Usage: InfoBench <vortaline-midia> <media file> [rounds]
 * Prints: java case=info ours_ms=<x> bare_ms=<y>
 */
public final class InfoBench {
  private InfoBench() {}

  public static void main(String[] args) throws Exception {
    Path program = Path.of(args[0]);
    Path file = Path.of(args[1]);
    int rounds = args.length > 2 ? Integer.parseInt(args[2]) : 15;
    Converter converter = new Converter(program);
    List<String> command = List.of(program.toString(), "--info", file.toString(), "--cancelar-por-stdin");
    List<Double> ours = new ArrayList<>();
    List<Double> bare = new ArrayList<>();
    for (int round = -3; round < rounds; round++) {
      long t0 = System.nanoTime();
      converter.info(file, JobOptions.defaults());
      long t1 = System.nanoTime();
      Process p = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.DISCARD).start();
      p.getInputStream().readAllBytes();
      p.waitFor();
      p.getOutputStream().close();
      long t2 = System.nanoTime();
      if (round >= 0) {
        ours.add((t1 - t0) / 1e6);
        bare.add((t2 - t1) / 1e6);
      }
    }
    System.out.printf("java case=info ours_ms=%.2f bare_ms=%.2f%n", median(ours), median(bare));
  }

  static double median(List<Double> values) {
    List<Double> sorted = new ArrayList<>(values);
    Collections.sort(sorted);
    int n = sorted.size();
    return n % 2 == 1 ? sorted.get(n / 2) : (sorted.get(n / 2 - 1) + sorted.get(n / 2)) / 2;
  }
}
