package vortaline.publisher;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;

/**
 * The publisher's patch for pairs of files, as bench/delivery_bench.sh compares it with its peers:
 * for each pair "OLD NEW" of the arguments, one line "bytes=<what a client on OLD downloads>
 * seconds=<encoding and checking> entries=<zip entries rebuilt>" (0 bytes for identical files, the
 * whole file when the patch is not smaller).
 */
public final class DeliveryBench {
  private DeliveryBench() {}

  /**
   * Runs the pairs.
   *
   * @param args OLD NEW, any number of times
   * @throws Exception when a file cannot be read or a patch fails its check
   */
  public static void main(String[] args) throws Exception {
    for (int i = 0; i + 1 < args.length; i += 2) {
      byte[] base = Files.readAllBytes(Path.of(args[i]));
      byte[] target = Files.readAllBytes(Path.of(args[i + 1]));
      long started = System.nanoTime();
      long bytes;
      int entries = 0;
      if (Arrays.equals(base, target)) {
        bytes = 0;
      } else {
        PatchEncoder.Made made = PatchEncoder.encode(base, target);
        bytes = Math.min(made.patch().length, target.length);
        entries = made.entriesRebuilt();
      }
      System.out.printf("bytes=%d seconds=%.3f entries=%d%n", bytes, (System.nanoTime() - started) / 1e9, entries);
    }
  }
}
