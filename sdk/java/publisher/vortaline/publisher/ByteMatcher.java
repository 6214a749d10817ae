package vortaline.publisher;

/**
 * Finds the bytes of a target in a source and writes them as copy and add instructions: every
 * position of the source is indexed by a hash of its next 7 bytes; the target takes, at each
 * position, the longest of the candidates (the continuation of the previous copy first).
 */
final class ByteMatcher {
  static final int MIN = 7;
  private static final int CHAIN = 64;
  private final byte[] src;
  private final int from;
  private final int length;
  private final int bits;
  private final int[] head;
  private final int[] next;

  ByteMatcher(byte[] src, int from, int length) {
    this.src = src;
    this.from = from;
    this.length = length;
    int b = 10;
    while (b < 24 && (1 << b) < length) {
      b++;
    }
    bits = b;
    head = new int[1 << bits];
    next = new int[Math.max(0, length - MIN + 1)];
    for (int p = 0; p + MIN <= length; p++) {
      int h = hash(src, from + p);
      next[p] = head[h];
      head[h] = p + 1;
    }
  }

  private int hash(byte[] b, int at) {
    long v = 0;
    for (int k = 0; k < MIN; k++) {
      v = v << 8 | (b[at + k] & 0xff);
    }
    return (int) ((v * 0x9E3779B97F4A7C15L) >>> (64 - bits));
  }

  private int matchLength(int sourceAt, byte[] t, int targetAt, int targetEnd) {
    int max = Math.min(length - sourceAt, targetEnd - targetAt);
    int n = 0;
    while (n < max && src[from + sourceAt + n] == t[targetAt + n]) {
      n++;
    }
    return n;
  }

  /** Writes target[start, end) into a scope of the body as copies from this source and adds. */
  void encode(byte[] t, int start, int end, PatchBody.Scope scope) {
    int i = start;
    int literal = start;
    while (i + MIN <= end) {
      int bestLength = 0;
      int bestAt = -1;
      long cont = scope.previousEnd();
      if (cont < length) {
        int n = matchLength((int) cont, t, i, end);
        if (n >= MIN) {
          bestLength = n;
          bestAt = (int) cont;
        }
      }
      if (bestLength < 256) {
        int candidate = head[hash(t, i)];
        for (int c = 0; candidate != 0 && c < CHAIN; c++, candidate = next[candidate - 1]) {
          int n = matchLength(candidate - 1, t, i, end);
          if (n > bestLength) {
            bestLength = n;
            bestAt = candidate - 1;
          }
        }
      }
      if (bestLength >= MIN) {
        while (i > literal && bestAt > 0 && src[from + bestAt - 1] == t[i - 1]) {
          i--;
          bestAt--;
          bestLength++;
        }
        scope.add(t, literal, i - literal);
        scope.copy(bestAt, bestLength);
        i += bestLength;
        literal = i;
      } else {
        i++;
      }
    }
    scope.add(t, literal, end - literal);
  }
}
