package vortaline.publisher;

import java.io.IOException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Optional;

/** Debian's tinyproxy on 127.0.0.1, configured from a folder of the test's, with or without a password. */
final class Tinyproxy implements AutoCloseable {
  static final Path BINARY = Path.of("/usr/bin/tinyproxy");

  final int port;
  private final Process process;

  static boolean present() {
    return Files.isExecutable(BINARY);
  }

  /** Starts it; {@code login} is "user password" for Basic authentication. */
  Tinyproxy(Path folder, Optional<String> login) throws IOException, InterruptedException {
    Files.createDirectories(folder);
    try (ServerSocket s = new ServerSocket(0, 1, InetAddress.getLoopbackAddress())) {
      port = s.getLocalPort();
    }
    Path conf = folder.resolve("tinyproxy.conf");
    Files.writeString(conf, "Port " + port + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 50\nAllow 127.0.0.1\n"
        + "LogFile \"" + folder.resolve("tinyproxy.log") + "\"\nLogLevel Info\n"
        + "PidFile \"" + folder.resolve("tinyproxy.pid") + "\"\n"
        + login.map(l -> "BasicAuth " + l + "\n").orElse(""));
    process = new ProcessBuilder(BINARY.toString(), "-d", "-c", conf.toString()).redirectErrorStream(true)
        .redirectOutput(folder.resolve("stdout.log").toFile()).start();
    Nginx.awaitListening(process, port, "tinyproxy", folder.resolve("stdout.log"));
  }

  InetSocketAddress address() {
    return new InetSocketAddress("127.0.0.1", port);
  }

  @Override
  public void close() throws InterruptedException {
    process.destroy();
    process.waitFor();
  }
}
