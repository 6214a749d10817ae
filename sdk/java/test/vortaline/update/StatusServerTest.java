package vortaline.update;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The status listener against local clients that speak as the orchestrator, or do not (the real
 * orchestrator's exchange with it runs under Wine).
 */
@SuppressWarnings("deprecation")  // the old wait is still tested
class StatusServerTest {
  static Socket connect(StatusServer server) throws IOException {
    Socket s = new Socket(InetAddress.getLoopbackAddress(), server.port());
    s.setSoTimeout(10_000);
    return s;
  }

  static String helloReply(StatusServer server, String hello) throws IOException {
    try (Socket s = connect(server)) {
      s.getOutputStream().write(hello.getBytes(StandardCharsets.US_ASCII));
      return new String(s.getInputStream().readAllBytes(), StandardCharsets.US_ASCII);
    }
  }

  @Test
  void onlyTheExactHelloIsAcceptedWhileOtherClientsHoldIdleConnections() throws Exception {
    List<UpdateEvent> events = new ArrayList<>();
    try (StatusServer server = StatusServer.open(events::add);
         Socket idle1 = connect(server);
         Socket idle2 = connect(server)) {
      idle2.getOutputStream().write("VORTALINE-ATUALIZAR 1\n".getBytes(StandardCharsets.US_ASCII));
      String secret = server.secret();
      for (String wrong : List.of(
          "VORTALINE-ATUALIZAR 1\n" + "0".repeat(32) + "\nORQUESTRADOR\n",
          "VORTALINE-ATUALIZAR 1\n" + secret + "\nAPLICADOR\n",
          "VORTALINE-ATUALIZAR 2\n" + secret + "\nORQUESTRADOR\n",
          "VORTALINE-ATUALIZAR 1\r\n" + secret + "\r\nORQUESTRADOR\r\n",
          "VORTALINE-ATUALIZAR 1\n" + secret + " \nORQUESTRADOR\n")) {
        assertEquals("", helloReply(server, wrong), wrong);
      }
      try (Socket orchestrator = connect(server)) {
        orchestrator.getOutputStream().write(("VORTALINE-ATUALIZAR 1\n" + secret + "\nORQUESTRADOR\n"
            + "FALHOU ASSINATURA\nNOVIDADE 3\nELEVACAO-FALHOU 3758096386\nPRONTO-PARA-TROCAR\n")
            .getBytes(StandardCharsets.US_ASCII));
        byte[] reply = orchestrator.getInputStream().readNBytes(7);
        assertEquals("ACEITO\n", new String(reply, StandardCharsets.US_ASCII));
        assertFalse(server.awaitOrchestratorEnd(200), "the orchestrator is still connected");
      }
      assertTrue(server.awaitOrchestratorEnd(10_000));
      assertEquals(List.of(new UpdateEvent(EventKind.FALHOU, "ASSINATURA"),
          new UpdateEvent(EventKind.ELEVACAO_FALHOU, "3758096386"),
          new UpdateEvent(EventKind.PRONTO_PARA_TROCAR, "")), events);
      assertTrue(events.get(0).kind().failed());
      assertTrue(events.get(2).closeNow());
    }
  }

  static void hello(Socket s, StatusServer server, String events) throws IOException {
    s.getOutputStream().write(("VORTALINE-ATUALIZAR 1\n" + server.secret() + "\nORQUESTRADOR\n" + events)
        .getBytes(StandardCharsets.US_ASCII));
    assertEquals("ACEITO\n", new String(s.getInputStream().readNBytes(7), StandardCharsets.US_ASCII));
  }

  @Test
  void aListenerThatThrowsLosesNoEventAndItsExceptionReachesTheHandler() throws Exception {
    List<UpdateEvent> events = new java.util.concurrent.CopyOnWriteArrayList<>();
    List<Throwable> thrown = new java.util.concurrent.CopyOnWriteArrayList<>();
    try (StatusServer server = StatusServer.open(e -> {
      events.add(e);
      if (events.size() == 1) {
        throw new IllegalStateException("ouvinte com defeito");
      }
    }, (thread, e) -> thrown.add(e)); Socket orchestrator = connect(server)) {
      hello(orchestrator, server, "EM-USO\nAPLICADO\n");
      orchestrator.shutdownOutput();
      assertEquals(-1, orchestrator.getInputStream().read());
      assertTrue(server.awaitOrchestratorEnd(10_000));
      assertEquals(List.of(EventKind.EM_USO, EventKind.APLICADO), events.stream().map(UpdateEvent::kind).toList());
      assertEquals(1, thrown.size());
      assertEquals("ouvinte com defeito", thrown.get(0).getMessage());
    }
  }

  @Test
  void theOrchestratorIsAcceptedDuringAFloodOfSilentClients() throws Exception {
    List<UpdateEvent> events = new java.util.concurrent.CopyOnWriteArrayList<>();
    List<Socket> flood = new ArrayList<>();
    try (StatusServer server = StatusServer.open(events::add)) {
      try {
        for (int i = 0; i < 40; i++) {
          Socket s = connect(server);
          s.getOutputStream().write('V');
          flood.add(s);
        }
        try (Socket orchestrator = connect(server)) {
          hello(orchestrator, server, "PRONTO-PARA-TROCAR\n");
          // Once accepted, it is never pushed out by those that come after it.
          for (int i = 0; i < 20; i++) {
            Socket s = connect(server);
            s.getOutputStream().write('V');
            flood.add(s);
          }
          Thread.sleep(200);
          orchestrator.getOutputStream().write("APLICADO\n".getBytes(StandardCharsets.US_ASCII));
        }
        assertTrue(server.awaitOrchestratorEnd(10_000));
        assertEquals(List.of(new UpdateEvent(EventKind.PRONTO_PARA_TROCAR, ""), new UpdateEvent(EventKind.APLICADO, "")),
            events);
        long threads = Thread.getAllStackTraces().keySet().stream()
            .filter(t -> t.getName().startsWith("vortaline-status-conexao") && t.isAlive()).count();
        assertTrue(threads <= 8, "threads: " + threads);
      } finally {
        for (Socket s : flood) {
          s.close();
        }
      }
    }
  }

  @Test
  void theWaitTellsAnOrchestratorThatExitedFromOneStillStarting() throws Exception {
    try (StatusServer server = StatusServer.open(e -> {})) {
      Process refused = new ProcessBuilder("sh", "-c", "exit 209").start();
      long start = System.nanoTime();
      assertEquals(StatusServer.OrchestratorEnd.EXITED_WITHOUT_CONNECTING,
          server.awaitOrchestratorEnd(refused, java.time.Duration.ofSeconds(60)));
      assertTrue((System.nanoTime() - start) / 1_000_000 < 10_000, "told at once, not after the whole wait");
      assertEquals(209, refused.exitValue());

      Process starting = new ProcessBuilder("sleep", "30").start();
      try {
        assertEquals(StatusServer.OrchestratorEnd.TIMED_OUT,
            server.awaitOrchestratorEnd(starting, java.time.Duration.ofMillis(300)));
        try (Socket orchestrator = connect(server)) {
          hello(orchestrator, server, "");
        }
        assertEquals(StatusServer.OrchestratorEnd.FINISHED,
            server.awaitOrchestratorEnd(starting, java.time.Duration.ofSeconds(10)));
      } finally {
        starting.destroyForcibly().waitFor();
      }
    }
  }

  @Test
  void theIntentsTextHoldsEveryFieldAndItsToStringNoSecret() throws Exception {
    String secret = "0123456789abcdef0123456789abcdef";
    Intent intent = new Intent(200, "10.2.0", "C:\\p", "C:\\r.json", "C:\\c.txt", 50123, secret, 4321, 0);
    assertEquals("VORTALINE-INTENCAO 1\nbuildid 200\nversao 10.2.0\npreparo C:\\p\nresultado C:\\r.json\n"
        + "pendente C:\\c.txt\nporta 50123\nsegredo " + secret + "\npid_jvm 4321\npid_x86 0\n", intent.text());
    assertFalse(intent.toString().contains(secret), intent.toString());
    assertTrue(intent.toString().contains("50123"), intent.toString());
  }

  @Test
  void theHelloHasItsDeadlineAndTheEventsNone() throws Exception {
    List<UpdateEvent> events = new java.util.concurrent.CopyOnWriteArrayList<>();
    try (StatusServer server = StatusServer.open(events::add, null, java.time.Duration.ofMillis(300));
         Socket orchestrator = connect(server)) {
      hello(orchestrator, server, "");
      Thread.sleep(700);
      orchestrator.getOutputStream().write("EM-USO\n".getBytes(StandardCharsets.US_ASCII));
      orchestrator.shutdownOutput();
      assertTrue(server.awaitOrchestratorEnd(10_000));
      assertEquals(List.of(new UpdateEvent(EventKind.EM_USO, "")), events);
    }
  }
}
