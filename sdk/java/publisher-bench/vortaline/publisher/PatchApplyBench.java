package vortaline.publisher;

import java.io.OutputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import vortaline.update.PatchDecoder;
import vortaline.update.RangeSource;
import vortaline.update.Sha256;

/**
 * The client's apply work for pairs of files: the publisher's patch decoded (with the decoder's
 * own checks of the base and the result) and the built file's SHA-256 checked, as staging does,
 * in one thread. For each pair "OLD NEW" of the arguments prints "bytes=<new file's size>
 * seconds=<best of 5 runs>".
 */
public final class PatchApplyBench {
  private PatchApplyBench() {}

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
      byte[] patch = PatchEncoder.encode(base, target).patch();
      String want = Sha256.hex(target);
      long best = Long.MAX_VALUE;
      for (int run = 0; run < 5; run++) {
        long started = System.nanoTime();
        MessageDigest check = Sha256.digest();
        PatchDecoder.apply(base, patch, new OutputStream() {
          @Override
          public void write(int b) {
            check.update((byte) b);
          }

          @Override
          public void write(byte[] b, int off, int len) {
            check.update(b, off, len);
          }
        }, RangeSource.none());
        if (!java.util.HexFormat.of().formatHex(check.digest()).equals(want)) {
          throw new IllegalStateException("the patch did not make " + args[i + 1]);
        }
        best = Math.min(best, System.nanoTime() - started);
      }
      System.out.printf("bytes=%d seconds=%.4f%n", target.length, best / 1e9);
    }
  }
}
