package vortaline.internal;

import java.io.BufferedInputStream;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.time.Duration;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Deque;
import java.util.List;
import java.util.concurrent.ThreadFactory;
import java.util.concurrent.TimeUnit;
import java.util.function.Consumer;

/**
 * Not part of the library's API: a listener on 127.0.0.1 (port chosen by the system) that serves
 * each connection on a daemon thread of its own. A connection must send its whole request before
 * one deadline; until it has (see {@link Connection#proven()}), it counts as waiting, and at most
 * {@link #MAX_WAITING} connections wait at once: a new one pushes the oldest out. Nothing a
 * connection does (nor a thread that cannot be started) ends the accepting. Closing it closes the
 * port and every open connection and waits for the threads.
 */
public final class LoopbackServer implements AutoCloseable {
  /** The most connections that may be waiting, their request not yet read, at once. */
  public static final int MAX_WAITING = 8;
  private static final int BACKLOG = 50;
  private static final int CLOSE_WAIT_MS = 5_000;
  private static final long ACCEPT_RETRY_MS = 100;

  /** One accepted connection, as its server's function sees it. */
  public static final class Connection {
    private final LoopbackServer owner;
    private final Socket socket;
    private final long deadlineNs;
    private final InputStream input;
    private volatile boolean proven;

    Connection(LoopbackServer owner, Socket socket, Duration requestLimit) throws IOException {
      this.owner = owner;
      this.socket = socket;
      this.deadlineNs = System.nanoTime() + requestLimit.toNanos();
      this.input = new BufferedInputStream(new FilterInputStream(socket.getInputStream()) {
        @Override
        public int read(byte[] b, int off, int len) throws IOException {
          limitRead();
          return super.read(b, off, len);
        }
      });
    }

    // Until the connection is proven, every read shares the one deadline of the request.
    private void limitRead() throws IOException {
      if (proven) {
        socket.setSoTimeout(0);
        return;
      }
      long left = TimeUnit.NANOSECONDS.toMillis(deadlineNs - System.nanoTime());
      if (left <= 0) {
        throw new SocketTimeoutException("the request's time is over");
      }
      socket.setSoTimeout((int) Math.min(left, Integer.MAX_VALUE));
    }

    /**
     * The socket.
     *
     * @return the socket; the server closes it
     */
    public Socket socket() {
      return socket;
    }

    /**
     * What the client sends, buffered, under the request's deadline until {@link #proven()}.
     *
     * @return the stream
     */
    public InputStream input() {
      return input;
    }

    /**
     * The request was read whole and the client proved itself: from now on the connection no
     * longer waits (it is never pushed out) and its reads have no deadline.
     */
    public void proven() {
      proven = true;
      owner.leaveWaiting(this);
    }
  }

  private final ServerSocket server;
  private final String name;
  private final Duration requestLimit;
  private final ThreadFactory threads;
  private final Consumer<Connection> serve;
  private final List<Socket> connections = new ArrayList<>();
  private final Deque<Connection> waiting = new ArrayDeque<>();
  private final List<Thread> running = new ArrayList<>();
  private final Thread acceptor;
  private volatile boolean closed;

  private LoopbackServer(ServerSocket server, String name, Duration requestLimit, ThreadFactory threads,
                         Consumer<Connection> serve) {
    this.server = server;
    this.name = name;
    this.requestLimit = requestLimit;
    this.threads = threads;
    this.serve = serve;
    this.acceptor = new Thread(this::acceptLoop, name);
    acceptor.setDaemon(true);
  }

  /**
   * Opens the port and starts accepting.
   *
   * @param name the accepting thread's name; each connection's thread is named {@code name + "-conexao"}
   * @param requestLimit how long a connection has to send its whole request
   * @param serve serves one connection; the socket is closed after it returns
   * @return the running listener
   * @throws IOException when no port can be opened
   */
  public static LoopbackServer open(String name, Duration requestLimit, Consumer<Connection> serve)
      throws IOException {
    return open(name, requestLimit, Thread::new, serve);
  }

  static LoopbackServer open(String name, Duration requestLimit, ThreadFactory threads, Consumer<Connection> serve)
      throws IOException {
    ServerSocket s = new ServerSocket();
    try {
      s.bind(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), BACKLOG);
    } catch (IOException e) {
      s.close();
      throw e;
    }
    LoopbackServer l = new LoopbackServer(s, name, requestLimit, threads, serve);
    l.acceptor.start();
    return l;
  }

  /**
   * The port clients connect to.
   *
   * @return the port
   */
  public int port() {
    return server.getLocalPort();
  }

  /**
   * Whether {@link #close} has begun.
   *
   * @return true once closing
   */
  public boolean closed() {
    return closed;
  }

  private void acceptLoop() {
    while (!closed) {
      Socket s;
      try {
        s = server.accept();
      } catch (IOException | RuntimeException e) {
        if (closed || server.isClosed()) {
          return;
        }
        // Out of descriptors, for example: try again in a moment.
        pause();
        continue;
      }
      try {
        take(s);
      } catch (Throwable e) {
        // No thread, no memory, or a socket that broke at once: this connection is dropped.
        synchronized (connections) {
          connections.remove(s);
          waiting.removeIf(c -> c.socket == s);
        }
        quietly(s);
      }
    }
  }

  private void take(Socket s) throws IOException {
    Connection c = new Connection(this, s, requestLimit);
    Thread t = threads.newThread(() -> serveAndForget(c));
    t.setName(name + "-conexao");
    t.setDaemon(true);
    synchronized (connections) {
      if (closed) {
        quietly(s);
        return;
      }
      if (waiting.size() >= MAX_WAITING) {
        quietly(waiting.removeFirst().socket);
      }
      connections.add(s);
      waiting.addLast(c);
      running.removeIf(x -> !x.isAlive());
      running.add(t);
    }
    t.start();
  }

  private void leaveWaiting(Connection c) {
    synchronized (connections) {
      waiting.remove(c);
    }
  }

  private void serveAndForget(Connection c) {
    try {
      serve.accept(c);
    } catch (Throwable ignored) {
      // The serving function reports what it must; the connection ends here either way.
    } finally {
      quietly(c.socket);
      synchronized (connections) {
        connections.remove(c.socket);
        waiting.remove(c);
      }
    }
  }

  private static void pause() {
    try {
      Thread.sleep(ACCEPT_RETRY_MS);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  /** Closes the port and every open connection, and waits for the threads. */
  @Override
  public void close() {
    List<Thread> threadsLeft;
    synchronized (connections) {
      closed = true;
      quietly(server);
      connections.forEach(LoopbackServer::quietly);
      threadsLeft = new ArrayList<>(running);
    }
    join(acceptor);
    threadsLeft.forEach(LoopbackServer::join);
  }

  private static void join(Thread t) {
    try {
      t.join(CLOSE_WAIT_MS);
    } catch (InterruptedException e) {
      Thread.currentThread().interrupt();
    }
  }

  private static void quietly(AutoCloseable c) {
    try {
      c.close();
    } catch (Exception ignored) {
      // Closing anyway.
    }
  }
}
