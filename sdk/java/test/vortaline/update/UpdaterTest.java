package vortaline.update;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Staging a package: what it copies, and what it never deletes. */
class UpdaterTest {
  @TempDir Path dir;

  static List<String> tree(Path folder) throws IOException {
    try (Stream<Path> walk = Files.walk(folder)) {
      return walk.filter(Files::isRegularFile).map(p -> folder.relativize(p).toString().replace('\\', '/')).sorted()
          .toList();
    }
  }

  Path pkg(String name, String content) throws IOException {
    Path p = dir.resolve(name);
    Files.createDirectories(p.resolve("app/lib"));
    Files.writeString(p.resolve("app/lib/a.jar"), content);
    Files.writeString(p.resolve("manifesto.txt"), "m " + content);
    Files.writeString(p.resolve("manifesto.sig"), "s " + content);
    Files.writeString(p.resolve("leia-me.txt"), "not staged");
    return p;
  }

  @Test
  void stagingReplacesOnlyWhatItStagedAndRefusesAFolderItDidNotMake() throws Exception {
    Path preparo = dir.resolve("preparo");
    Updater.stage(pkg("v1", "um"), preparo);
    assertEquals(List.of(".vortaline-preparo", "app/lib/a.jar", "manifesto.sig", "manifesto.txt"), tree(preparo));
    Files.writeString(preparo.resolve("app/lib/velho.jar"), "from the first package");
    Files.writeString(preparo.resolve("do-usuario.txt"), "kept");

    Path v2 = pkg("v2", "dois");
    Files.delete(v2.resolve("manifesto.sig"));
    Updater.stage(v2, preparo);
    assertEquals(List.of(".vortaline-preparo", "app/lib/a.jar", "do-usuario.txt", "manifesto.txt"), tree(preparo));
    assertEquals("dois", Files.readString(preparo.resolve("app/lib/a.jar")));

    // A wrong argument (a folder with something in it that staging did not make) is refused whole.
    Path documents = dir.resolve("documentos");
    Files.createDirectories(documents.resolve("app"));
    Files.writeString(documents.resolve("app/carta.txt"), "precious");
    IOException refused = assertThrows(IOException.class, () -> Updater.stage(v2, documents));
    assertTrue(refused.getMessage().contains(documents.toString()), refused.getMessage());
    assertEquals(List.of("app/carta.txt"), tree(documents));

    Path empty = Files.createDirectories(dir.resolve("vazia"));
    Updater.stage(v2, empty);
    assertEquals(List.of(".vortaline-preparo", "app/lib/a.jar", "manifesto.txt"), tree(empty));
  }

  @Test
  void filesTheOrchestratorReadsAreReplacedWholeByARename() throws Exception {
    // The old file keeps what it held under its other name: the new text came by a rename.
    Path intentFile = dir.resolve("intencao.txt");
    Path pendente = dir.resolve("pendente.txt");
    for (Path p : List.of(intentFile, pendente)) {
      Files.writeString(p, "velho");
      Files.createLink(dir.resolve(p.getFileName() + ".outro"), p);
    }
    Intent intent = new Intent(200, "10.2.0", "C:\\p", "C:\\r", "C:\\c", 5000, "ab".repeat(16), 1, 0);
    intent.write(intentFile);
    Confirmation.write(pendente, 200, "10.2.0");
    assertEquals(intent.text(), Files.readString(intentFile));
    assertEquals("VORTALINE-CONFIRMADO 1\nbuildid 200\nversao 10.2.0\n", Files.readString(pendente));
    assertEquals("velho", Files.readString(dir.resolve("intencao.txt.outro")));
    assertEquals("velho", Files.readString(dir.resolve("pendente.txt.outro")));
    try (Stream<Path> files = Files.list(dir)) {
      assertEquals(4, files.count(), "no partial file is left");
    }
  }

  @Test
  void theOutcomeRecordIsReadAndForgotten() throws Exception {
    Path resultado = dir.resolve("resultado.json");
    Path pendente = dir.resolve("pendente.txt");
    assertEquals(java.util.Optional.empty(), Outcome.read(resultado));
    Files.writeString(resultado, "{\"versao_alvo\":\"10.2.0\"}\n");
    assertEquals(java.util.Optional.empty(), Outcome.read(resultado), "no desfecho: no record");
    record Case(String desfecho, boolean updated) {}
    for (Case c : List.of(new Case("atualizado", true), new Case("aguardando_confirmacao", true),
        new Case("recusado", false), new Case("falhou_desfeito", false))) {
      Files.writeString(resultado, "{\"desfecho\":\"" + c.desfecho() + "\",\"versao_alvo\":\"10.2.0\",\"buildid\":200,"
          + "\"motivo\":\"pacote\",\"horario\":\"2027-01-03T10:00:00Z\"}\n");
      Outcome o = Outcome.read(resultado).orElseThrow();
      assertEquals(new Outcome(c.desfecho(), "10.2.0", 200, "pacote", "2027-01-03T10:00:00Z"), o);
      assertEquals(c.updated(), o.updated(), c.desfecho());
    }
    // A newer orchestrator's words are known as unknown, an odd time as none.
    Files.writeString(resultado, "{\"desfecho\":\"adiado\",\"motivo\":\"lua\",\"horario\":\"ontem\"}");
    Outcome odd = Outcome.read(resultado).orElseThrow();
    assertEquals(List.of(OutcomeKind.UNKNOWN, OutcomeReason.UNKNOWN, java.util.Optional.empty(), false),
        List.of(odd.kind(), odd.reason(), odd.time(), odd.updated()));
    assertEquals(OutcomeReason.NONE, new Outcome("recusado", "", 0, "", "").reason());
    Files.writeString(pendente, "x");
    Updater.forgetPrevious(resultado, pendente);
    assertEquals(List.of(), tree(dir));
  }

  @Test
  void theOrchestratorIsStartedWithTheIntentAndNothingOfOurStreams() throws Exception {
    Path args = dir.resolve("argumentos.txt");
    Process p = Updater.startOrchestrator(List.of("sh", "-c", "printf '%s\\n' \"$@\" > \"$0\"; cat", args.toString()),
        "C:\\dados\\intenção.txt");
    assertEquals(0, p.waitFor(), "standard input is closed at once");
    assertEquals("--vortaline-orquestrar\nC:\\dados\\intenção.txt\n", Files.readString(args));
  }

  @Test
  void eachEventIsClassifiedAsTheContractSays() {
    record Case(String line, EventKind kind, String argument, boolean failed, boolean closeNow) {}
    for (Case c : List.of(
        new Case("UAC-RECUSADO", EventKind.UAC_RECUSADO, "", true, false),
        new Case("SEM-PERMISSAO", EventKind.SEM_PERMISSAO, "", true, false),
        new Case("ELEVACAO-FALHOU 5", EventKind.ELEVACAO_FALHOU, "5", true, false),
        new Case("FALHOU HASH", EventKind.FALHOU, "HASH", true, false),
        new Case("PRONTO-PARA-TROCAR", EventKind.PRONTO_PARA_TROCAR, "", false, true),
        new Case("EM-USO", EventKind.EM_USO, "", true, false),
        new Case("DESFEITO DISCO", EventKind.DESFEITO, "DISCO", true, false),
        new Case("APLICADO", EventKind.APLICADO, "", false, false))) {
      UpdateEvent e = UpdateEvent.parse(c.line()).orElseThrow();
      assertEquals(new UpdateEvent(c.kind(), c.argument()), e, c.line());
      assertEquals(c.failed(), e.kind().failed(), c.line());
      assertEquals(c.closeNow(), e.closeNow(), c.line());
    }
    assertEquals(java.util.Optional.empty(), UpdateEvent.parse("PRONTO"));
    assertEquals(java.util.Optional.of(EventKind.EM_USO), EventKind.find("EM-USO"));
    assertEquals(java.util.Optional.empty(), EventKind.find("EM_USO"));
  }
}
