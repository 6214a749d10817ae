package vortaline.publisher;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * A reverse proxy of the tests' own between the update client and nginx, one request per
 * connection, that spoils the answers for one path the way a bad network or server does. It can
 * also limit the bandwidth of the link all its connections share.
 */
final class FaultProxy implements AutoCloseable {
  /** What happens to an answer. */
  enum Fault { NONE, CUT, STALL, STATUS_503, STATUS_500, NOT_FOUND, IGNORE_RANGE, FLIP, LONGER, REPLACE }

  /**
   * A fault for the requests whose path contains {@code path}.
   *
   * @param fault what happens
   * @param path part of the request's path
   * @param times how many answers it spoils (then they pass)
   * @param at for CUT and STALL, the fraction of the body sent first
   * @param replacement for REPLACE, the body sent instead
   */
  record Rule(Fault fault, String path, int times, double at, byte[] replacement) {}

  private final ServerSocket server;
  private final int upstream;
  private volatile List<Rule> rules = List.of();
  private final Map<Integer, AtomicInteger> used = new ConcurrentHashMap<>();
  private volatile long bytesPerSecond;
  private long linkFreeAt;
  final AtomicInteger rangeRequests = new AtomicInteger();
  /**
   * What the proxy saw, in order: "start PATH" when a request arrives and "last PATH" just before
   * the last bytes of its answer go out (so before the client can have the whole answer).
   */
  final List<String> log = new java.util.concurrent.CopyOnWriteArrayList<>();

  FaultProxy(int upstream) throws IOException {
    this.upstream = upstream;
    this.server = new ServerSocket(0, 50, InetAddress.getLoopbackAddress());
    Thread t = new Thread(this::serve, "fault-proxy");
    t.setDaemon(true);
    t.start();
  }

  int port() {
    return server.getLocalPort();
  }

  /** The rules from now on, in order: an answer gets the first whose path matches and that has times left. */
  void set(Rule... list) {
    used.clear();
    rangeRequests.set(0);
    rules = List.of(list);
  }

  void limit(long bytesPerSecond) {
    this.bytesPerSecond = bytesPerSecond;
  }

  private void serve() {
    while (!server.isClosed()) {
      try {
        Socket s = server.accept();
        Thread t = new Thread(() -> handle(s), "fault-proxy-conn");
        t.setDaemon(true);
        t.start();
      } catch (IOException e) {
        return;
      }
    }
  }

  private synchronized Rule ruleFor(String path) {
    List<Rule> list = rules;
    for (int i = 0; i < list.size(); i++) {
      Rule r = list.get(i);
      if (path.contains(r.path()) && used.computeIfAbsent(i, k -> new AtomicInteger()).get() < r.times()) {
        used.get(i).incrementAndGet();
        return r;
      }
    }
    return new Rule(Fault.NONE, "", 0, 0, null);
  }

  private void handle(Socket client) {
    try (client; Socket up = new Socket(InetAddress.getLoopbackAddress(), upstream)) {
      String head = readHead(client.getInputStream());
      if (head == null) {
        return;
      }
      String path = head.split(" ", 3)[1];
      log.add("start " + path);
      Rule rule = ruleFor(path);
      StringBuilder request = new StringBuilder();
      for (String line : head.split("\r\n")) {
        String lower = line.toLowerCase(java.util.Locale.ROOT);
        if (lower.startsWith("connection:") || lower.startsWith("upgrade:") || lower.startsWith("http2-settings:")) {
          continue;
        }
        if (lower.startsWith("range:")) {
          rangeRequests.incrementAndGet();
          if (rule.fault() == Fault.IGNORE_RANGE) {
            continue;
          }
        }
        request.append(line).append("\r\n");
      }
      request.append("Connection: close\r\n\r\n");
      up.getOutputStream().write(request.toString().getBytes(StandardCharsets.ISO_8859_1));
      InputStream in = up.getInputStream();
      String answerHead = readHead(in);
      byte[] body = in.readAllBytes();
      OutputStream out = client.getOutputStream();
      switch (rule.fault()) {
        case STATUS_503, STATUS_500 -> {
          String status = rule.fault() == Fault.STATUS_503 ? "503 Service Unavailable" : "500 Internal Server Error";
          out.write(("HTTP/1.1 " + status + "\r\nRetry-After: 1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
              .getBytes(StandardCharsets.ISO_8859_1));
          return;
        }
        case NOT_FOUND -> {
          out.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
              .getBytes(StandardCharsets.ISO_8859_1));
          return;
        }
        case FLIP -> body[body.length / 2] ^= 1;
        case LONGER -> {
          body = java.util.Arrays.copyOf(body, body.length + 1000);
          answerHead = withLength(answerHead, body.length);
        }
        case REPLACE -> {
          body = rule.replacement();
          answerHead = withLength(answerHead, body.length);
        }
        default -> { }
      }
      out.write((answerHead + "\r\n").getBytes(StandardCharsets.ISO_8859_1));
      int first = rule.fault() == Fault.CUT || rule.fault() == Fault.STALL ? (int) (body.length * rule.at()) : body.length;
      send(out, body, first, path);
      if (rule.fault() == Fault.STALL) {
        Thread.sleep(5000);
      }
    } catch (IOException | InterruptedException e) {
      // The client went away: nothing to do.
    }
  }

  private void send(OutputStream out, byte[] body, int length, String path) throws IOException, InterruptedException {
    int chunk = 16384;
    if (length == 0) {
      log.add("last " + path);
    }
    for (int at = 0; at < length; at += chunk) {
      int n = Math.min(chunk, length - at);
      if (at + n >= length) {
        out.flush();
        log.add("last " + path);
      }
      out.write(body, at, n);
      long rate = bytesPerSecond;
      if (rate > 0) {
        long wait = reserve(n, rate) - System.nanoTime();
        if (wait > 0) {
          Thread.sleep(wait / 1_000_000, (int) (wait % 1_000_000));
        }
      }
    }
    out.flush();
  }

  /** One link for every connection: the time at which the link has carried these bytes too. */
  private synchronized long reserve(int bytes, long rate) {
    linkFreeAt = Math.max(linkFreeAt, System.nanoTime()) + (long) (bytes * 1e9 / rate);
    return linkFreeAt;
  }

  private static String withLength(String head, int length) {
    StringBuilder b = new StringBuilder();
    for (String line : head.split("\r\n")) {
      if (!line.toLowerCase(java.util.Locale.ROOT).startsWith("content-length:")) {
        b.append(line).append("\r\n");
      }
    }
    return b.append("Content-Length: ").append(length).append("\r\n").toString();
  }

  /** The head of a request or answer, without its final empty line; null at end of stream. */
  private static String readHead(InputStream in) throws IOException {
    ByteArrayOutputStream b = new ByteArrayOutputStream();
    int state = 0;
    while (state < 4) {
      int c = in.read();
      if (c < 0) {
        return null;
      }
      b.write(c);
      state = (c == '\r' && (state == 0 || state == 2)) || (c == '\n' && (state == 1 || state == 3)) ? state + 1 : 0;
      if (b.size() > 65536) {
        throw new IOException("head too long");
      }
    }
    String text = b.toString(StandardCharsets.ISO_8859_1);
    return text.substring(0, text.length() - 2);
  }

  @Override
  public void close() throws IOException {
    server.close();
  }
}
