package vortaline.internal;

import java.io.IOException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;

/**
 * Not part of the library's API: a listener on 127.0.0.1 (port chosen by the system) that serves
 * every connection at once, each on a daemon thread of its own, so that a client that connects and
 * says nothing holds up no other. Closing it closes the port and every open connection and waits
 * for the threads.
 */
public final class LoopbackServer implements AutoCloseable {
  private static final int BACKLOG = 50;
  private static final int CLOSE_WAIT_MS = 5_000;

  private final ServerSocket server;
  private final String name;
  private final Consumer<Socket> serve;
  private final List<Socket> connections = new ArrayList<>();
  private final List<Thread> threads = new ArrayList<>();
  private final Thread acceptor;
  private volatile boolean closed;

  private LoopbackServer(ServerSocket server, String name, Consumer<Socket> serve) {
    this.server = server;
    this.name = name;
    this.serve = serve;
    this.acceptor = new Thread(this::acceptLoop, name);
    acceptor.setDaemon(true);
  }

  /**
   * Opens the port and starts accepting.
   *
   * @param name the accepting thread's name; each connection's thread is named {@code name + "-conexao"}
   * @param serve serves one connection; the socket is closed after it returns
   * @return the running listener
   * @throws IOException when no port can be opened
   */
  public static LoopbackServer open(String name, Consumer<Socket> serve) throws IOException {
    ServerSocket s = new ServerSocket();
    try {
      s.bind(new InetSocketAddress(InetAddress.getLoopbackAddress(), 0), BACKLOG);
    } catch (IOException e) {
      s.close();
      throw e;
    }
    LoopbackServer l = new LoopbackServer(s, name, serve);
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
      } catch (IOException e) {
        return;
      }
      Thread t = new Thread(() -> serveAndForget(s), name + "-conexao");
      t.setDaemon(true);
      synchronized (connections) {
        if (closed) {
          quietly(s);
          return;
        }
        connections.add(s);
        threads.removeIf(x -> !x.isAlive());
        threads.add(t);
      }
      t.start();
    }
  }

  private void serveAndForget(Socket s) {
    try {
      serve.accept(s);
    } finally {
      quietly(s);
      synchronized (connections) {
        connections.remove(s);
      }
    }
  }

  /** Closes the port and every open connection, and waits for the threads. */
  @Override
  public void close() {
    List<Thread> waiting;
    synchronized (connections) {
      closed = true;
      quietly(server);
      connections.forEach(LoopbackServer::quietly);
      waiting = new ArrayList<>(threads);
    }
    join(acceptor);
    waiting.forEach(LoopbackServer::join);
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
