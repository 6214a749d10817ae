package vortaline.update;

import java.io.IOException;
import java.io.InputStream;
import java.net.http.HttpResponse;
import java.nio.ByteBuffer;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.CompletionStage;
import java.util.concurrent.Flow;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.function.BooleanSupplier;

/**
 * An answer's body as a stream whose reads give up when no byte has arrived for the read limit or
 * the download is cancelled: the reader waits on a queue it polls, never on the socket.
 */
final class PolledBody extends InputStream implements HttpResponse.BodySubscriber<InputStream> {
  /** The end of the answer: an object of its own, never one of the lists the client delivers. */
  private static final List<ByteBuffer> END = java.util.Collections.unmodifiableList(new java.util.ArrayList<>());
  private final LinkedBlockingQueue<List<ByteBuffer>> queue = new LinkedBlockingQueue<>();
  private final long limitNanos;
  private final BooleanSupplier cancelled;
  private volatile Flow.Subscription subscription;
  private volatile Throwable failure;
  private List<ByteBuffer> current = List.of();
  private int index;
  private boolean ended;
  private long lastByte = System.nanoTime();

  PolledBody(java.time.Duration limit, BooleanSupplier cancelled) {
    this.limitNanos = limit.toNanos();
    this.cancelled = cancelled;
  }

  @Override
  public CompletionStage<InputStream> getBody() {
    return CompletableFuture.completedFuture(this);
  }

  @Override
  public void onSubscribe(Flow.Subscription s) {
    subscription = s;
    s.request(1);
  }

  @Override
  public void onNext(List<ByteBuffer> item) {
    queue.add(item);
  }

  @Override
  public void onError(Throwable t) {
    failure = t;
    queue.add(END);
  }

  @Override
  public void onComplete() {
    queue.add(END);
  }

  private ByteBuffer buffer() throws IOException {
    while (true) {
      while (index < current.size()) {
        if (current.get(index).hasRemaining()) {
          return current.get(index);
        }
        index++;
      }
      if (ended) {
        return null;
      }
      if (current != END && !current.isEmpty()) {
        current = List.of();
        subscription.request(1);
      }
      List<ByteBuffer> next;
      try {
        next = queue.poll(50, TimeUnit.MILLISECONDS);
      } catch (InterruptedException e) {
        Thread.currentThread().interrupt();
        close();
        throw new IOException("interrupted while reading", e);
      }
      if (cancelled.getAsBoolean()) {
        close();
        throw new IOException("cancelled while reading");
      }
      if (next == null) {
        if (System.nanoTime() - lastByte > limitNanos) {
          close();
          throw new IOException("no byte arrived for " + limitNanos / 1_000_000 + " ms");
        }
        continue;
      }
      lastByte = System.nanoTime();
      if (next == END) {
        ended = true;
        if (failure != null) {
          throw new IOException("the answer broke off: " + failure.getMessage(), failure);
        }
        return null;
      }
      current = next;
      index = 0;
      if (current.isEmpty()) {
        subscription.request(1);
      }
    }
  }

  @Override
  public int read() throws IOException {
    byte[] one = new byte[1];
    return read(one, 0, 1) < 0 ? -1 : one[0] & 0xff;
  }

  @Override
  public int read(byte[] b, int off, int len) throws IOException {
    if (len == 0) {
      return 0;
    }
    ByteBuffer buf = buffer();
    if (buf == null) {
      return -1;
    }
    int n = Math.min(len, buf.remaining());
    buf.get(b, off, n);
    return n;
  }

  @Override
  public void close() {
    ended = true;
    Flow.Subscription s = subscription;
    if (s != null) {
      s.cancel();
    }
  }
}
