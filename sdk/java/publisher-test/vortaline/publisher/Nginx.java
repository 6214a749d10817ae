package vortaline.publisher;

import java.io.IOException;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.Socket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;

/** Debian's nginx serving one folder on 127.0.0.1, with its configuration and prefix in a folder of the test's. */
final class Nginx implements AutoCloseable {
  static final List<String> BINARIES = List.of("/usr/sbin/nginx");

  final int port;
  private final Process process;

  static boolean present() {
    return BINARIES.stream().map(Path::of).anyMatch(Files::isExecutable);
  }

  Nginx(Path root, Path prefix) throws IOException, InterruptedException {
    this(root, prefix, "", "");
  }

  /**
   * Serves over TLS and HTTP/2 with a certificate and key (PEM), and logs each request's protocol
   * to {@code logs/access.log}.
   */
  static Nginx tls(Path root, Path prefix, Path certificate, Path key) throws IOException, InterruptedException {
    return new Nginx(root, prefix, " ssl http2", "    ssl_certificate " + certificate + ";\n    ssl_certificate_key " + key
        + ";\n    access_log " + prefix.resolve("logs/access.log") + " protocol;\n");
  }

  private Nginx(Path root, Path prefix, String listen, String server) throws IOException, InterruptedException {
    Path binary = BINARIES.stream().map(Path::of).filter(Files::isExecutable).findFirst().orElseThrow();
    Files.createDirectories(prefix.resolve("logs"));
    try (ServerSocket s = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
      port = s.getLocalPort();
    }
    String user = "root".equals(System.getProperty("user.name")) ? "user root;\n" : "";
    Path conf = prefix.resolve("nginx.conf");
    Files.writeString(conf, user + "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        + "pid " + prefix.resolve("nginx.pid") + ";\nerror_log " + prefix.resolve("logs/error.log") + ";\n"
        + "events { worker_connections 256; }\n"
        + "http {\n  access_log off;\n  default_type application/octet-stream;\n"
        + "  client_body_temp_path " + prefix.resolve("body") + ";\n  proxy_temp_path " + prefix.resolve("proxy") + ";\n"
        + "  fastcgi_temp_path " + prefix.resolve("fastcgi") + ";\n  uwsgi_temp_path " + prefix.resolve("uwsgi") + ";\n"
        + "  scgi_temp_path " + prefix.resolve("scgi") + ";\n"
        + "  log_format protocol '$server_protocol $request';\n"
        + "  server {\n    listen 127.0.0.1:" + port + listen + ";\n    root " + root + ";\n" + server + "  }\n}\n");
    process = new ProcessBuilder(binary.toString(), "-p", prefix.toString(), "-c", conf.toString(), "-e",
        prefix.resolve("logs/error.log").toString()).redirectErrorStream(true)
        .redirectOutput(prefix.resolve("logs/stdout.log").toFile()).start();
    awaitListening(process, port, "nginx", prefix.resolve("logs/stdout.log"));
  }

  /** Waits until a server just started accepts connections on a port of 127.0.0.1. */
  static void awaitListening(Process process, int port, String name, Path output)
      throws IOException, InterruptedException {
    for (int i = 0; i < 200; i++) {
      try (Socket s = new Socket(InetAddress.getLoopbackAddress(), port)) {
        return;
      } catch (IOException e) {
        if (!process.isAlive()) {
          throw new IOException(name + " did not start: " + Files.readString(output));
        }
        Thread.sleep(25);
      }
    }
    throw new IOException(name + " did not listen on " + port);
  }

  @Override
  public void close() throws InterruptedException {
    process.destroy();
    process.waitFor();
  }
}
