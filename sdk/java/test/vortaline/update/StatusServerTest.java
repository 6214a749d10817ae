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
}
