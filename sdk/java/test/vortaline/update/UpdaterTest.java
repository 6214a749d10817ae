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
}
