package vortaline.contract;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.io.IOException;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import vortaline.update.ChannelDocument;
import vortaline.update.DeliveryIndex;
import vortaline.update.PatchFormat;

/** The delivery formats' tables of docs/contract.md against the library that reads them. */
class DeliveryContractTest {
  static ContractDocument doc() throws IOException {
    return new ContractDocument(Path.of(System.getProperty("vortaline.root")));
  }

  @Test
  void channelAndIndexWordsMatchTheLibrary() throws IOException {
    ContractDocument doc = doc();
    assertEquals(ChannelDocument.FIELDS, doc.column("delivery-channel", 0));
    assertEquals(DeliveryIndex.WORDS, doc.column("delivery-index", 0));
  }

  @Test
  void patchOpcodesMatchTheLibrary() throws Exception {
    List<List<String>> inCode = new ArrayList<>();
    for (Field f : PatchFormat.class.getFields()) {
      if (f.getType() == int.class && Modifier.isStatic(f.getModifiers())) {
        inCode.add(List.of(Integer.toString(f.getInt(null)), f.getName()));
      }
    }
    inCode.sort(java.util.Comparator.comparing(r -> Integer.parseInt(r.get(0))));
    List<List<String>> inDoc = doc().table("delivery-patch").stream().map(r -> List.of(r.get(0), r.get(1))).toList();
    assertEquals(inCode, inDoc);
  }
}
