import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;

/**
 * The library's mutation run: each mutation changes one check, answer or limit of the library's
 * sources, the library is compiled again with it, and the library's tests run against it; a
 * mutation is caught when a test fails (or runs out of time). Run by sdk/java/mutate.sh after
 * sdk/java/build.sh. Arguments: the repository's root, then --wine to run the Windows tests too
 * (inside scripts/with-wine), and words that pick the mutations whose name holds one of them.
 */
public final class Mutate {
  /** One mutation: its name, the source file under sdk/java/src, and its replacements. */
  record Mutation(String name, String file, List<String> edits) {
    Mutation(String name, String file, String... fromTo) {
      this(name, file, List.of(fromTo));
    }
  }

  static final List<Mutation> MUTATIONS = List.of(
      // The hand-off: tokens, answers, states, the list's limits.
      new Mutation("hand-off: the token check skipped", "vortaline/launch/HandOffServer.java",
          "if (given == null || !Tokens.same(given, token)) {", "if (given == null) {"),
      new Mutation("hand-off: the count answered wrongly", "vortaline/launch/HandOffServer.java",
          "\"ACEITO \" + paths.size() :", "\"ACEITO \" + Math.min(1, paths.size()) :"),
      new Mutation("hand-off: TROCANDO never answered", "vortaline/launch/HandOffServer.java",
          "if (swapping) {", "if (false) {"),
      new Mutation("hand-off: a handler that throws counts as accepted", "vortaline/launch/HandOffServer.java",
          "        accepted = false;", "        accepted = true;"),
      new Mutation("wire: no limit on the count of paths", "vortaline/launch/Wire.java",
          "if (count > MAX_PATHS) {", "if (false) {"),
      new Mutation("wire: an empty path accepted", "vortaline/launch/Wire.java",
          "path == null || path.isEmpty() ||", "path == null ||"),
      new Mutation("wire: a CR in a path accepted", "vortaline/launch/Wire.java",
          " || path.indexOf('\\r') >= 0", ""),
      new Mutation("wire: no limit on a line's length", "vortaline/launch/Wire.java",
          "if (bytes.size() >= max) {", "if (false) {"),
      new Mutation("wire: invalid UTF-8 replaced instead of refused", "vortaline/launch/Wire.java",
          ".onMalformedInput(CodingErrorAction.REPORT)", ".onMalformedInput(CodingErrorAction.REPLACE)"),
      new Mutation("tokens: capital hexadecimal digits valid", "vortaline/launch/Tokens.java",
          "(c >= 'a' && c <= 'f')", "(c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')"),
      new Mutation("launch properties: any port number taken", "vortaline/launch/LaunchProperties.java",
          "port = p >= 1 && p <= 65535 ? p : 0;", "port = p;"),
      new Mutation("launch properties: tokens in toString", "vortaline/launch/LaunchProperties.java",
          "Tokens.hidden(readyToken)", "readyToken"),
      new Mutation("instance record: written in place instead of renamed", "vortaline/launch/InstanceRecord.java",
          "Files.write(partial, (port", "Files.write(file, (port",
          "Files.move(partial, file, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);",
          "Files.deleteIfExists(partial);"),
      new Mutation("instance record: its last LF dropped", "vortaline/launch/InstanceRecord.java",
          "(port + \"\\n\" + token + \"\\n\")", "(port + \"\\n\" + token)"),
      new Mutation("readiness: the answer token check skipped", "vortaline/launch/ReadinessCallback.java",
          "if (answer == null || !Tokens.same(answer, properties.answerToken())) {", "if (answer == null) {"),
      new Mutation("readiness: the count answered wrongly", "vortaline/launch/ReadinessCallback.java",
          "\"ACEITO \" + paths.size() + \"\\n\"", "\"ACEITO 1\\n\""),
      new Mutation("readiness: a handler that throws counts as accepted", "vortaline/launch/ReadinessCallback.java",
          "        accepted = false;", "        accepted = true;"),
      // The status connection and the update's files.
      new Mutation("status: the secret check skipped", "vortaline/update/StatusServer.java",
          "return a & b & c;", "return a & c;"),
      new Mutation("status: the role check skipped", "vortaline/update/StatusServer.java",
          "return a & b & c;", "return a & b;"),
      new Mutation("status: a listener's exception ends the connection", "vortaline/update/StatusServer.java",
          "Callbacks.report(errors, thrown);", "throw thrown;"),
      new Mutation("status: the accepted orchestrator not noted", "vortaline/update/StatusServer.java",
          "      orchestratorConnected.countDown();\n", ""),
      new Mutation("event: EM-USO classified as no failure", "vortaline/update/EventKind.java",
          "EM_USO(\"EM-USO\", true)", "EM_USO(\"EM-USO\", false)"),
      new Mutation("event: the argument keeps its space", "vortaline/update/UpdateEvent.java",
          "line.substring(space + 1)", "line.substring(space)"),
      new Mutation("intent: the pid_x86 field dropped", "vortaline/update/Intent.java",
          "\n        + \"pid_x86 \" + pidX86 + \"\\n\";", ";"),
      new Mutation("intent: the secret in toString", "vortaline/update/Intent.java",
          "segredo=(hidden)", "segredo=\" + segredo + \""),
      new Mutation("intent: written in place instead of renamed", "vortaline/update/Intent.java",
          "    Files.writeString(partial(file), text(), StandardCharsets.UTF_8);\n"
              + "    Files.move(partial(file), file, StandardCopyOption.REPLACE_EXISTING);",
          "    Files.writeString(file, text(), StandardCharsets.UTF_8);"),
      new Mutation("confirmation: written in place instead of renamed", "vortaline/update/Confirmation.java",
          "Files.writeString(partial, text(buildid, versao)", "Files.writeString(pendente, text(buildid, versao)",
          "    Files.move(partial, pendente, StandardCopyOption.REPLACE_EXISTING);", ""),
      new Mutation("outcome: aguardando_confirmacao not installed", "vortaline/update/OutcomeKind.java",
          "AGUARDANDO_CONFIRMACAO(\"aguardando_confirmacao\", true)",
          "AGUARDANDO_CONFIRMACAO(\"aguardando_confirmacao\", false)"),
      new Mutation("outcome: a record without desfecho read", "vortaline/update/Outcome.java",
          "if (j == null || !(j.get(\"desfecho\") instanceof String)) {", "if (j == null) {"),
      new Mutation("staging: a folder it did not make emptied", "vortaline/update/Updater.java",
          "if (inside.findAny().isPresent()) {", "if (false) {"),
      new Mutation("staging: the whole folder deleted", "vortaline/update/Updater.java",
          "      delete(preparo.resolve(name));", "      delete(preparo);\n      Files.createDirectories(preparo);"),
      new Mutation("forget: the old confirmation kept", "vortaline/update/Updater.java",
          "    Files.deleteIfExists(pendente);\n", ""),
      new Mutation("orchestrator: its command word misspelt", "vortaline/update/Updater.java",
          "\"--vortaline-orquestrar\"", "\"--vortaline-orquestra\""),
      // The listeners' limits.
      new Mutation("listener: no bound on waiting connections", "vortaline/internal/LoopbackServer.java",
          "if (waiting.size() >= MAX_WAITING) {", "if (false) {"),
      new Mutation("listener: no deadline on the request", "vortaline/internal/LoopbackServer.java",
          "          limitRead();\n", ""),
      new Mutation("listener: a proven connection keeps the deadline", "vortaline/internal/LoopbackServer.java",
          "socket.setSoTimeout(0);\n        return;", "return;"),
      new Mutation("listener: a proven connection still pushed out", "vortaline/internal/LoopbackServer.java",
          "      owner.leaveWaiting(this);\n", ""),
      new Mutation("listener: the accept loop ends when no thread starts", "vortaline/internal/LoopbackServer.java",
          "      } catch (Throwable e) {", "      } catch (IOException e) {"),
      // The converter's jobs.
      new Mutation("converter: an interrupt ignored", "vortaline/converter/Run.java",
          "if (caller.isInterrupted()) {", "if (false) {"),
      new Mutation("converter: a completed interrupted job reported failed", "vortaline/converter/Run.java",
          "guard.interrupted() && said.exitCode != 0 && said.errorLine == null", "guard.interrupted()"),
      new Mutation("converter: no backstop", "vortaline/converter/Run.java",
          "          process.destroyForcibly();\n          return;\n        }\n        try {",
          "        }\n        try {"),
      new Mutation("converter: no limit for commands without one", "vortaline/converter/Converter.java",
          "DEFAULT_LIMITS.getOrDefault(command, unlimitedLimit)", "DEFAULT_LIMITS.getOrDefault(command, Duration.ofDays(1))"),
      new Mutation("converter: standard input not watched", "vortaline/converter/Converter.java",
          "    all.add(\"--cancelar-por-stdin\");\n", ""),
      new Mutation("converter: the deadline not passed", "vortaline/converter/Converter.java",
          "      all.add(\"--prazo\");\n      all.add(Integer.toString(options.deadlineSeconds));\n", ""),
      new Mutation("converter: the HRESULT not read", "vortaline/converter/Run.java",
          "Integer.parseUnsignedInt(m.group(2), 16)", "0"),
      new Mutation("converter: an ok value keeps its =", "vortaline/converter/Converter.java",
          "pair.substring(eq + 1)", "pair.substring(eq)"),
      new Mutation("converter: warnings not kept", "vortaline/converter/Run.java",
          "      said.warnings.add(w);\n", ""),
      new Mutation("converter: no limit on a picture record", "vortaline/converter/Run.java",
          "if (size > MAX_PICTURE_BYTES) {", "if (false) {"),
      new Mutation("converter: a cancellation before the start forgotten", "vortaline/converter/Cancellation.java",
          "    input = stream;\n    if (cancelled) {", "    input = stream;\n    if (false) {"),
      new Mutation("session: PRONTO-PARA-TROCAR leaves the hand-off answering", "vortaline/update/UpdateSession.java",
          "request.handOff().ifPresent(vortaline.launch.HandOffServer::swapping);", ""),
      new Mutation("session: a failing event's detail dropped", "vortaline/update/UpdateSession.java",
          "failure == null ? \"\" : failure.argument()", "\"\""),
      new Mutation("session: an outcome read as refused", "vortaline/update/UpdateResult.java",
          "case ATUALIZADO -> Kind.UPDATED;", "case ATUALIZADO -> Kind.REFUSED;"),
      new Mutation("outcome: an unknown motivo read as none", "vortaline/update/OutcomeReason.java",
          "    return UNKNOWN;\n", "    return NONE;\n"),
      new Mutation("launch: the record written after the callback", "vortaline/launch/Launch.java",
          "      if (recordFolder.isPresent()) {\n"
              + "        record = InstanceRecord.write(recordFolder.get(), ProcessHandle.current().pid(), server.port(), server.token());\n"
              + "      }\n", "",
          "      return new Launch(server, record, callback, files);",
          "      if (recordFolder.isPresent()) {\n"
              + "        record = InstanceRecord.write(recordFolder.get(), ProcessHandle.current().pid(), server.port(), server.token());\n"
              + "      }\n      return new Launch(server, record, callback, files);"),
      new Mutation("async: cancelling the future leaves the job running", "vortaline/converter/Converter.java",
          "        cancellation.cancel();\n        return super.cancel", "        return super.cancel"),
      new Mutation("options: a negative deadline accepted", "vortaline/converter/JobOptions.java",
          "if (seconds < 0 || seconds > 100_000_000) {", "if (seconds > 100_000_000) {"),
      // The delivery client: what it trusts of a channel, a piece and a built file, and where it writes.
      new Mutation("delivery: the channel's signature not checked", "vortaline/update/DeliveryClient.java",
          "    if (!KeyStatements.verifies(signer.key(), text, sig)) {", "    if (false) {"),
      new Mutation("delivery: an expired channel accepted", "vortaline/update/DeliveryClient.java",
          "    if (doc.expiredAt(clock.instant())) {", "    if (false) {"),
      new Mutation("delivery: a channel of a lower sequence accepted", "vortaline/update/DeliveryClient.java",
          "    if (doc.sequence() < highest) {", "    if (false) {"),
      new Mutation("delivery: the accepted sequence written in place", "vortaline/update/DeliveryClient.java",
          "    Path tmp = state.resolve(channel + SEQUENCE_SUFFIX + \".tmp\");",
          "    Path tmp = state.resolve(channel + SEQUENCE_SUFFIX);"),
      new Mutation("delivery: a piece kept without its SHA-256", "vortaline/update/DeliveryClient.java",
          "          if (Files.size(part) == size && hashFile(part).equals(sha256)) {",
          "          if (Files.size(part) == size) {"),
      new Mutation("delivery: no fallback to the whole file after a failed patch", "vortaline/update/DeliveryClient.java",
          "        if (e.kind() != DeliveryException.Kind.SIGNATURE) {", "        if (true) {"),
      new Mutation("delivery: Retry-After ignored", "vortaline/update/DeliveryClient.java",
          "    wait = Math.max(wait, serverWait.map(Duration::toMillis).orElse(0L));", ""),
      new Mutation("delivery: a key statement's signature not checked", "vortaline/update/KeyStatements.java",
          "      if (!verifies(current.key(), statement, HexFormat.of().parseHex(link[4]))) {", "      if (false) {"),
      new Mutation("delivery: a key statement that goes back on the chain accepted",
          "vortaline/update/KeyStatements.java", "      if (seen.contains(link[2])) {", "      if (false) {"),
      new Mutation("delivery: the key statements not staged", "vortaline/update/DeliveryClient.java",
          "      writeKeyStatements(plan, built);\n", ""),
      new Mutation("delivery: an index path with .. accepted", "vortaline/update/DeliveryIndex.java",
          "segment.equals(\".\") || segment.equals(\"..\")", "segment.equals(\".\")"),
      new Mutation("delivery: a patch applied to another base", "vortaline/update/PatchDecoder.java",
          "      if (baseSize != base.length || !Arrays.equals(baseSha, Sha256.digest().digest(base))) {",
          "      if (baseSize != base.length) {"),
      new Mutation("delivery: an entry written from tokens kept without its CRC-32", "vortaline/update/PatchDecoder.java",
          "      if (packed == null || crc32(packed) != crc) {\n        throw new DeliveryFormatException(\"an entry of the patch does not make",
          "      if (packed == null) {\n        throw new DeliveryFormatException(\"an entry of the patch does not make"));

  public static void main(String[] args) throws Exception {
    Path root = Path.of(args[0]);
    boolean wine = false;
    List<String> picks = new ArrayList<>();
    for (int i = 1; i < args.length; i++) {
      if (args[i].equals("--wine")) {
        wine = true;
      } else {
        picks.add(args[i]);
      }
    }
    Path src = root.resolve("sdk/java/src");
    Path work = root.resolve("build/java-mutation");
    List<Mutation> chosen = MUTATIONS.stream()
        .filter(m -> picks.isEmpty() || picks.stream().anyMatch(m.name()::contains)).toList();
    // Every mutation must still fit the sources, each of its texts found exactly once.
    boolean stale = false;
    for (Mutation m : chosen) {
      String text = Files.readString(src.resolve(m.file()), StandardCharsets.UTF_8);
      for (int i = 0; i < m.edits().size(); i += 2) {
        String from = m.edits().get(i);
        int first = text.indexOf(from);
        if (first < 0 || text.indexOf(from, first + 1) >= 0) {
          System.err.println("mutate: \"" + m.name() + "\" no longer fits " + m.file() + ": " + from);
          stale = true;
        }
      }
    }
    if (stale) {
      System.exit(2);
    }
    if (run(root, work, null, wine) != 0) {
      System.err.println("mutate: the tests fail without a mutation; nothing to measure");
      System.exit(2);
    }
    int caught = 0;
    List<String> rows = new ArrayList<>();
    for (Mutation m : chosen) {
      boolean c = run(root, work, m, wine) != 0;
      caught += c ? 1 : 0;
      String row = String.format("| %s | %s |", m.name(), c ? "caught" : "missed");
      rows.add(row);
      System.out.println(row);
    }
    System.out.println();
    System.out.println("| Mutation | Result |");
    System.out.println("|---|---|");
    rows.forEach(System.out::println);
    System.out.printf("%nmutate: %d of %d caught (%.0f %%)%n", caught, chosen.size(), 100.0 * caught / chosen.size());
  }

  // Compiles the library with the mutation (none for the plain run) and runs the tests: the
  // number of failed suites.
  static int run(Path root, Path work, Mutation m, boolean wine) throws IOException, InterruptedException {
    Path src = work.resolve("src");
    Path classes = work.resolve("classes");
    remove(work);
    Path from = root.resolve("sdk/java/src");
    try (Stream<Path> files = Files.walk(from)) {
      for (Path p : files.filter(Files::isRegularFile).toList()) {
        Path to = src.resolve(from.relativize(p).toString());
        Files.createDirectories(to.getParent());
        String text = Files.readString(p, StandardCharsets.UTF_8);
        if (m != null && from.relativize(p).toString().equals(m.file())) {
          for (int i = 0; i < m.edits().size(); i += 2) {
            text = text.replace(m.edits().get(i), m.edits().get(i + 1));
          }
        }
        Files.writeString(to, text, StandardCharsets.UTF_8);
      }
    }
    List<String> javac = new ArrayList<>(List.of("javac", "--release", "17", "-encoding", "UTF-8", "-nowarn", "-d",
        classes.toString()));
    try (Stream<Path> files = Files.walk(src)) {
      files.filter(p -> p.toString().endsWith(".java")).map(Path::toString).sorted().forEach(javac::add);
    }
    if (exec(root, javac, null, 120) != 0) {
      System.err.println("mutate: \"" + m.name() + "\" does not compile");
      return 1;
    }
    int failed = 0;
    List<String> limits = List.of("--config", "junit.jupiter.execution.timeout.default=120s",
        "--config", "junit.jupiter.execution.timeout.thread.mode.default=SEPARATE_THREAD");
    List<String> nativeRun = new ArrayList<>(List.of(root.resolve("sdk/java/run-tests.sh").toString(), "native",
        "--scan-class-path"));
    nativeRun.addAll(limits);
    failed += exec(root, nativeRun, classes, 900) != 0 ? 1 : 0;
    if (wine && failed == 0) {
      List<String> wineRun = new ArrayList<>(List.of(root.resolve("sdk/java/run-tests.sh").toString(), "windows",
          "--scan-class-path", "--config", "junit.jupiter.execution.timeout.default=400s",
          "--config", "junit.jupiter.execution.timeout.thread.mode.default=SEPARATE_THREAD"));
      failed += exec(root, wineRun, classes, 3600) != 0 ? 1 : 0;
    }
    return failed;
  }

  static int exec(Path root, List<String> command, Path classes, long seconds)
      throws IOException, InterruptedException {
    ProcessBuilder b = new ProcessBuilder(command).directory(root.toFile()).redirectErrorStream(true)
        .redirectOutput(ProcessBuilder.Redirect.DISCARD);
    if (classes != null) {
      b.environment().put("VORTALINE_SDK_CLASSES", classes.toString());
    }
    Process p = b.start();
    if (!p.waitFor(seconds, TimeUnit.SECONDS)) {
      p.descendants().forEach(ProcessHandle::destroyForcibly);
      p.destroyForcibly().waitFor();
      return 124;
    }
    return p.exitValue();
  }

  static void remove(Path folder) throws IOException {
    if (!Files.exists(folder)) {
      return;
    }
    try (Stream<Path> walk = Files.walk(folder)) {
      for (Path p : walk.sorted(Comparator.reverseOrder()).toList()) {
        Files.delete(p);
      }
    }
  }
}
