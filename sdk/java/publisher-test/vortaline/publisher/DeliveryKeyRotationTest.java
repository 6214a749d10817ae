package vortaline.publisher;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import vortaline.update.DeliveryClient;
import vortaline.update.DeliveryException;
import vortaline.update.DownloadPlan;
import vortaline.update.UpdateCheck;

/**
 * A release signed by a successor of the publisher's first key travels through the delivery with
 * the key statements that lead to it (made by the real publisher's tool), and the client given the
 * first key follows them as the applier does: a chain that holds is staged beside the manifest and
 * passes the tool's own check as the applier would make it; a broken, unsigned or backward one is
 * SIGNATURE.
 */
class DeliveryKeyRotationTest {
  static final String PASS = "senha de rotacao";

  @TempDir static Path dir;
  static Path tool;
  static Path pass;
  static Path install;
  static Path served;
  static Nginx nginx;

  @BeforeAll
  static void keysAndServer() throws Exception {
    assumeTrue(Nginx.present(), "nginx is not installed (Debian package nginx-light; scripts/setup installs it)");
    tool = Path.of(System.getProperty("vortaline.root"), "build/native/bin/vortaline-publicar");
    pass = DeliveryPublisherTest.passphraseFile(dir, PASS);
    for (String k : List.of("k0", "k1", "k2", "outra")) {
      run("--generate-key", dir.resolve(k + ".pem").toString(), "--pass-file", pass.toString());
    }
    install = dir.resolve("instalado");
    DeliveryPublisherTest.write(install, "app/dados.bin", "dados 1\n".getBytes(StandardCharsets.UTF_8));
    DeliveryPublisherTest.write(install, "app/VERSAO.txt",
        "VORTALINE-VERSAO 1\nversao 10.1.0\nbuildid 101\nbase base-a\n".getBytes(StandardCharsets.US_ASCII));
    served = Files.createDirectories(dir.resolve("entregas"));
    nginx = new Nginx(served, dir.resolve("nginx"));
  }

  @AfterAll
  static void stop() throws Exception {
    if (nginx != null) {
      nginx.close();
    }
  }

  static String run(String... args) throws Exception {
    List<String> command = new ArrayList<>(List.of(tool.toString()));
    command.addAll(List.of(args));
    return DeliveryWineTest.run(command.toArray(String[]::new));
  }

  static Path key(String name) {
    return dir.resolve(name + ".pem");
  }

  static String keyId(String name) throws Exception {
    return run("--show-key", key(name).toString(), "--pass-file", pass.toString()).lines()
        .filter(l -> l.startsWith("VORTALINE_SIGNING_KEY_ID=")).findFirst().orElseThrow().substring(25);
  }

  /** A statement that names the key {@code next}, signed by {@code by}, added to {@code file}. */
  static void link(String next, String by, Path file) throws Exception {
    run("--sign-next-key", dir.resolve(next + ".pub").toString(), "--key", key(by).toString(), "--key-statements",
        file.toString(), "--pass-file", pass.toString());
  }

  /** How a case makes its statements into a file ({@code null} for none). */
  interface Statements {
    void make(Path file) throws Exception;
  }

  /** A case: its statements, the key that signs the release, and what a refusal says (null: accepted). */
  record Case(String name, Statements statements, String signer, String refusal) {}

  /** Publishes 10.3 signed by {@code signer} (with the statements, if any) into a delivery folder of its own. */
  static Path publish(int number, Case c) throws Exception {
    Path release = dir.resolve("versao-" + number);
    DeliveryPublisherTest.write(release, "app/dados.bin", ("dados 3 " + c.name() + "\n").getBytes(StandardCharsets.UTF_8));
    DeliveryPublisherTest.write(release, "drivers/leitor.sys", "leitor 3\n".getBytes(StandardCharsets.UTF_8));
    List<String> sign = new ArrayList<>(List.of("--folder", release.toString(), "--update-version", "10.3.0",
        "--build-id", "103", "--compatible-bases", "base-a", "--valid-until", DeliveryPublisherTest.validUntil(),
        "--key", key(c.signer()).toString(), "--pass-file", pass.toString()));
    if (c.statements() != null) {
      Path chain = dir.resolve("cadeia-" + number + ".txt");
      c.statements().make(chain);
      sign.addAll(List.of("--key-statements", chain.toString()));
    }
    run(sign.toArray(String[]::new));
    assertEquals(c.statements() != null, Files.exists(release.resolve("chaves.txt")), c.name());
    assertEquals(0, DeliveryPublisher.run(new String[] {"--delivery", served.resolve("e" + number).toString(),
        "--channel", "estavel", "--update", release.toString(), "--tool", tool.toString(), "--key",
        key(c.signer()).toString(), "--pass-file", pass.toString()}), c.name());
    return release;
  }

  static DeliveryClient client(int number) throws Exception {
    return DeliveryClient.builder(URI.create("http://127.0.0.1:" + nginx.port + "/e" + number + "/"), "estavel",
        DeliveryClientTest.block(run("--show-key", key("k0").toString(), "--pass-file", pass.toString())), install,
        dir.resolve("estado-" + number)).noProxy().build();
  }

  @Test
  void aReleaseSignedByASuccessorKeyIsStagedWithTheStatementsThatLeadToIt() throws Exception {
    List<Case> cases = List.of(
        new Case("one link", f -> link("k2", "k0", f), "k2", null),
        new Case("two links", f -> {
          link("k1", "k0", f);
          link("k2", "k1", f);
        }, "k2", null),
        new Case("no statements", null, "k2", "is not signed by the publisher's key"),
        new Case("a link signed by a key off the chain", f -> link("k2", "outra", f), "k2", "not by vortaline-"),
        new Case("a link that claims the first key signed it", f -> {
          link("k2", "outra", f);
          Files.writeString(f, Files.readString(f).replace("elo " + keyId("outra") + " ", "elo " + keyId("k0") + " "));
        }, "k2", "is not signed by vortaline-"),
        new Case("a chain that goes back to the first key", f -> {
          link("k2", "k0", f);
          Path back = f.resolveSibling(f.getFileName() + ".volta");
          link("k0", "k2", back);
          List<String> lines = Files.readAllLines(back);
          Files.writeString(f, Files.readString(f) + lines.get(lines.size() - 1) + "\n");
        }, "k0", "a key already on the chain"));
    for (int i = 0; i < cases.size(); i++) {
      Case c = cases.get(i);
      Path release = publish(i, c);
      DeliveryClient client = client(i);
      Path staging = dir.resolve("preparo-" + i);
      if (c.refusal() != null) {
        DeliveryException e = assertThrows(DeliveryException.class, client::check, c.name());
        assertEquals(DeliveryException.Kind.SIGNATURE, e.kind(), c.name() + ": " + e.getMessage());
        assertTrue(e.getMessage().contains(c.refusal()), c.name() + ": " + e.getMessage());
        assertFalse(Files.exists(staging), c.name());
        continue;
      }
      UpdateCheck check = client.check();
      assertEquals(UpdateCheck.Status.AVAILABLE, check.status(), c.name());
      DownloadPlan plan = check.plan().orElseThrow();
      Path staged = client.stage(plan, staging, p -> { }, () -> false);
      try (Stream<Path> top = Files.list(staged)) {
        assertEquals(List.of("app", "chaves.txt", "drivers", "manifesto.sig", "manifesto.txt"),
            top.map(p -> p.getFileName().toString()).sorted().toList(), c.name());
      }
      assertEquals(DeliveryClientTest.tree(release), DeliveryClientTest.tree(staged), c.name());
      assertArrayEquals(Files.readAllBytes(release.resolve("chaves.txt")), Files.readAllBytes(staged.resolve("chaves.txt")));
      // The staged folder as the applier of a build that trusts the first key checks it.
      run("--verify", staged.toString(), "--public-key", dir.resolve("k0.pub").toString());
    }

    // A renewed channel still names the statements.
    assertEquals(0, DeliveryPublisher.run(new String[] {"--renew-channel", "--delivery", served.resolve("e0").toString(),
        "--channel", "estavel", "--tool", tool.toString(), "--key", key("k2").toString(), "--pass-file",
        pass.toString()}));
    assertEquals(UpdateCheck.Status.AVAILABLE, client(0).check().status());

    // Every client would refuse a channel signed by another key than the release's (here the first
    // key, which the statements lead away from): neither a renewal nor a publication writes one.
    Path channelFile = served.resolve("e0/canais/estavel.txt");
    byte[] before = Files.readAllBytes(channelFile);
    assertEquals(1, DeliveryPublisher.run(new String[] {"--renew-channel", "--delivery", served.resolve("e0").toString(),
        "--channel", "estavel", "--tool", tool.toString(), "--key", key("k0").toString(), "--pass-file",
        pass.toString()}));
    assertEquals(1, DeliveryPublisher.run(new String[] {"--delivery", served.resolve("e0").toString(), "--channel",
        "estavel", "--update", dir.resolve("versao-0").toString(), "--tool", tool.toString(), "--key",
        key("k0").toString(), "--pass-file", pass.toString()}));
    assertArrayEquals(before, Files.readAllBytes(channelFile), "the channel is left as it was");
    assertEquals(UpdateCheck.Status.AVAILABLE, client(0).check().status());

    // Statements changed on the server after publication no longer match the channel's SHA-256.
    Path served0 = served.resolve("e0/versoes/10.3.0-103/chaves.txt");
    byte[] bytes = Files.readAllBytes(served0);
    bytes[bytes.length - 2] = (byte) (bytes[bytes.length - 2] == '0' ? '1' : '0');
    Files.write(served0, bytes);
    assertEquals(DeliveryException.Kind.SIGNATURE, assertThrows(DeliveryException.class, client(0)::check).kind());
  }
}
