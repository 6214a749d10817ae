package vortaline.update;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.time.Instant;
import java.util.List;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.junit.jupiter.api.Test;

/** The channel document and the delivery index: what they read back, and what a reader refuses. */
class DeliveryFormatsTest {
  static final String A = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  static final String B = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  static final String CHANNEL = "VORTALINE-CANAL 1\ncanal estavel\nsequencia 7\nversao 10.2.0\nbuildid 102\n"
      + "manifesto " + A + " 812\nentrega " + B + " 345\nemitido_em 2027-01-03T22:00:00Z\n"
      + "validade 2027-01-10T22:00:00Z\n";
  static final String INDEX = "VORTALINE-ENTREGA 1\nversao 10.2.0\nbuildid 102\narquivo " + A + " 100 app/Vortaline.jar\n"
      + "patch " + B + " 90 " + A + " 12\narquivo " + B + " 5 drivers/leitor.sys\nremover app/antigo.txt\n";

  static byte[] bytes(String text) {
    return text.getBytes(StandardCharsets.UTF_8);
  }

  @Test
  void aChannelDocumentReadsBackAsWritten() throws Exception {
    ChannelDocument doc = ChannelDocument.parse(bytes(CHANNEL));
    assertEquals(7, doc.sequence());
    assertEquals("versoes/10.2.0-102", doc.releaseFolder());
    assertEquals(CHANNEL, new String(doc.toBytes(), StandardCharsets.UTF_8));
    assertFalse(doc.expiredAt(Instant.parse("2027-01-10T22:00:00Z")));
    assertTrue(doc.expiredAt(Instant.parse("2027-01-10T22:00:01Z")));
    assertEquals(java.util.Optional.empty(), doc.keyStatements());

    // A release signed by a successor key: the statements that lead to it, after the index.
    String rotated = CHANNEL.replace("\nemitido_em", "\nchaves " + B + " 1205\nemitido_em");
    ChannelDocument withStatements = ChannelDocument.parse(bytes(rotated));
    assertEquals(java.util.Optional.of(new ChannelDocument.SignedFile(B, 1205)), withStatements.keyStatements());
    assertEquals("versoes/10.2.0-102/chaves.txt", withStatements.keyStatementsPath());
    assertEquals(rotated, new String(withStatements.toBytes(), StandardCharsets.UTF_8));
  }

  @ParameterizedTest
  @ValueSource(strings = {
      "canal estavel\n|canal Estavel\n", "sequencia 7\n|sequencia 07\n", "sequencia 7\n|sequencia -7\n",
      "buildid 102\n|buildid 102 \n", "\n|\r\n", "versao 10.2.0\n|versao 10..2\n", "versao 10.2.0\n|",
      "canal estavel\nsequencia 7\n|sequencia 7\ncanal estavel\n", "manifesto " + A + " 812|manifesto " + A,
      "validade 2027-01-10T22:00:00Z|validade 2027-01-02T22:00:00Z", "emitido_em 2027-01-03T22:00:00Z|"
          + "emitido_em 2027-01-03T22:00:00.5Z", "validade 2027-01-10T22:00:00Z\n|validade 2027-01-10T22:00:00Z\n\n",
      "\nemitido_em|\nchaves " + B + "\nemitido_em", "\nemitido_em|\nchaves " + B + " 12 3\nemitido_em",
      "\nvalidade|\nchaves " + B + " 12\nvalidade", "\nentrega|\nchaves " + B + " 12\nentrega"})
  void aChannelDocumentOutOfItsExactFormIsRefused(String change) {
    String[] fromTo = change.split("\\|", -1);
    String text = CHANNEL.replaceFirst(java.util.regex.Pattern.quote(fromTo[0]),
        java.util.regex.Matcher.quoteReplacement(fromTo[1]));
    assertThrows(DeliveryFormatException.class, () -> ChannelDocument.parse(bytes(text)), text);
  }

  @Test
  void anIndexReadsBackAsWritten() throws Exception {
    DeliveryIndex index = DeliveryIndex.parse(bytes(INDEX));
    assertEquals(INDEX, new String(index.toBytes(), StandardCharsets.UTF_8));
    DeliveryIndex.FileEntry jar = index.files().get(0);
    assertEquals("patches/" + B + "-" + A, jar.patchPath(jar.patchFrom(B).orElseThrow()));
    assertEquals("objetos/" + A, jar.objectPath());
    assertTrue(index.files().get(1).patches().isEmpty());
    assertEquals(List.of("app/antigo.txt"), index.removed());
  }

  @ParameterizedTest
  @ValueSource(strings = {"app/../x", "../app/x", "/app/x", "app\\x", "app//x", "app/./x", "app/", "c:/x",
      "app/a:b", "outro/x", "app/x\ty", "App/x"})
  void anIndexThatNamesAPathOutsideTheUpdateIsRefused(String path) {
    assertFalse(DeliveryIndex.safePath(path));
    for (String text : List.of(INDEX.replace("app/Vortaline.jar", path), INDEX.replace("app/antigo.txt", path))) {
      assertThrows(DeliveryFormatException.class, () -> DeliveryIndex.parse(bytes(text)), text);
    }
  }

  @ParameterizedTest
  @ValueSource(strings = {"arquivo " + B + " 5 drivers/leitor.sys|arquivo " + B + " 5 APP/VORTALINE.JAR",
      "arquivo " + A + " 100 app/Vortaline.jar\n|", "remover app/antigo.txt|remover app/Vortaline.jar",
      "remover app/antigo.txt\n|remover app/antigo.txt\npatch " + B + " 1 " + A + " 1\n",
      "arquivo " + A + " 100|arquivo AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA 100",
      " 90 |  90 ", "versao 10.2.0\n|versao 10.2.0\nversao 10.2.0\n"})
  void anIndexOutOfItsFormIsRefused(String change) {
    String[] fromTo = change.split("\\|", -1);
    String text = INDEX.replace(fromTo[0], fromTo[1]);
    assertThrows(DeliveryFormatException.class, () -> DeliveryIndex.parse(bytes(text)), text);
  }
}
