package vortaline.contract;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import vortaline.converter.ConverterError;
import vortaline.update.EventKind;

/**
 * The tables of docs/contract.md against the programs' code: the C++ sources' own tables, the
 * Java library's, and what the real programs print.
 */
class ContractDocumentTest {
  static Path root;
  static ContractDocument doc;

  @BeforeAll
  static void read() throws IOException {
    root = Path.of(System.getProperty("vortaline.root"));
    doc = new ContractDocument(root);
  }

  static String source(String path) throws IOException {
    return Files.readString(root.resolve(path), StandardCharsets.UTF_8);
  }

  /** Every match of a pattern, as the list of its groups. */
  static List<List<String>> matches(String text, String regex) {
    List<List<String>> all = new ArrayList<>();
    Matcher m = Pattern.compile(regex).matcher(text);
    while (m.find()) {
      List<String> groups = new ArrayList<>();
      for (int i = 1; i <= m.groupCount(); i++) {
        groups.add(m.group(i));
      }
      all.add(groups);
    }
    return all;
  }

  @Test
  void converterErrorsMatchTheConverterAndTheLibrary() throws IOException {
    Map<String, String> numbers = new HashMap<>();
    for (List<String> m : matches(source("src/media/errors.h"), "(err_\\w+) = (\\d+),")) {
      numbers.put(m.get(0), m.get(1));
    }
    List<List<String>> inCode = matches(source("src/media/errors.cpp"), "\\{(err_\\w+), \"([A-Z_0-9]+)\"\\}")
        .stream().map(m -> List.of(numbers.get(m.get(0)), m.get(1))).toList();
    List<List<String>> inDoc = doc.table("converter-errors").stream().map(r -> List.of(r.get(0), r.get(1))).toList();
    List<List<String>> inLibrary = java.util.Arrays.stream(ConverterError.values())
        .map(e -> List.of(Integer.toString(e.code()), e.name())).toList();
    assertEquals(inCode, inDoc, "docs/contract.md against src/media/errors.cpp");
    assertEquals(inCode, inLibrary, "ConverterError against src/media/errors.cpp");
  }

  @Test
  void hresultTextsMatchTheConverter() throws IOException {
    String errors = source("src/media/errors.cpp");
    // The table names its HRESULTs by the constants of the platform's hresult.h.
    java.util.Map<String, String> values = new java.util.HashMap<>();
    for (List<String> m : matches(source("src/media/platform/hresult.h"), "constexpr hresult (\\w+) = 0x([0-9A-F]{8});")) {
      values.put(m.get(0), "0x" + m.get(1));
    }
    List<List<String>> inCode = new ArrayList<>(matches(errors, "\\{(\\w+), \"([^\"]+)\"\\}")
        .stream().filter(m -> !m.get(0).startsWith("err_")).map(m -> {
          assertTrue(values.containsKey(m.get(0)), m.get(0) + " is not named in hresult.h");
          return List.of(values.get(m.get(0)), m.get(1));
        }).toList());
    // The texts that name the system come from its own table; the document gives Windows' words.
    String texts = source("src/media/system_texts.cpp");
    String windows = texts.substring(texts.indexOf("windows_system_texts"), texts.indexOf("linux_system_texts"));
    for (List<String> m : matches(errors, "\\{(\\w+), &system_texts::(\\w+)\\}")) {
      List<List<String>> text = matches(windows, "\\." + m.get(1) + " = \"([^\"]+)\"");
      assertTrue(values.containsKey(m.get(0)), m.get(0) + " is not named in hresult.h");
      inCode.add(List.of(values.get(m.get(0)), text.isEmpty() ? "(no Windows text)" : text.get(0).get(0)));
    }
    Comparator<List<String>> byCode = Comparator.comparing(row -> row.get(0));
    inCode.sort(byCode);
    List<List<String>> inDoc = new ArrayList<>(doc.table("hresult-texts"));
    inDoc.sort(byCode);
    assertEquals(inCode, inDoc);
  }

  @Test
  void theUsageTextIsWhatTheConverterPrints() throws Exception {
    Process p = new ProcessBuilder(System.getProperty("vortaline.midia")).redirectErrorStream(true).start();
    p.getOutputStream().close();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertEquals(2, p.waitFor());
    assertEquals("erro USO 0x00000000 " + doc.block("usage") + "\n", out);
  }

  @Test
  void launcherExitCodesMatchTheCode() throws IOException {
    List<List<String>> inCode = matches(source("src/common/exit_codes.h"), "(exit_\\w+) = (\\d+),")
        .stream().map(m -> List.of(m.get(1), m.get(0))).toList();
    List<List<String>> inDoc = doc.table("launcher-exit-codes").stream().map(r -> List.of(r.get(0), r.get(1))).toList();
    assertEquals(inCode, inDoc);
    List<List<String>> inLibrary = java.util.Arrays.stream(vortaline.launch.LauncherExit.values())
        .map(e -> List.of(Integer.toString(e.code()), "exit_" + e.name().toLowerCase(java.util.Locale.ROOT))).toList();
    assertEquals(inCode, inLibrary, "LauncherExit against src/common/exit_codes.h");
  }

  @Test
  void statusEventsMatchTheChannelAndTheLibrary() throws IOException {
    // The channel's table lists the application's events first, then the applier's own.
    List<String> inCode = matches(source("src/updater/channel_protocol.cpp"), "\\{event_kind::\\w+, \"([A-Z-]+)\", argument_kind::\\w+\\}")
        .stream().map(m -> m.get(0)).toList();
    List<String> inDoc = doc.column("status-events", 0);
    List<String> inLibrary = java.util.Arrays.stream(EventKind.values()).map(EventKind::wireName).toList();
    assertEquals(inCode.subList(0, inDoc.size()), inDoc, "docs/contract.md against channel_protocol.cpp");
    assertEquals(inDoc, inLibrary, "EventKind against docs/contract.md");
  }

  @Test
  void reasonsAndClassesMatchTheChannel() throws IOException {
    String channel = source("src/updater/channel_protocol.cpp");
    assertEquals(names(channel, "reason_names"), doc.column("failure-reasons", 0));
    assertEquals(names(channel, "class_names"), doc.column("undo-classes", 0));
  }

  @Test
  void outcomeWordsMatchTheOrchestrator() throws IOException {
    String orchestrator = source("src/updater/orchestrator.h");
    assertEquals(words(orchestrator, "desfecho"), doc.column("desfecho", 0));
    assertEquals(words(orchestrator, "motivo").stream().filter(w -> !w.isEmpty()).toList(), doc.column("motivo", 0));
    assertEquals(doc.column("desfecho", 0), java.util.Arrays.stream(vortaline.update.OutcomeKind.values())
        .filter(k -> k != vortaline.update.OutcomeKind.UNKNOWN).map(vortaline.update.OutcomeKind::wireName).toList(),
        "OutcomeKind against docs/contract.md");
    assertEquals(doc.column("motivo", 0), java.util.Arrays.stream(vortaline.update.OutcomeReason.values())
        .map(vortaline.update.OutcomeReason::wireName).filter(w -> !w.isEmpty()).toList(),
        "OutcomeReason against docs/contract.md");
  }

  // The strings of `constexpr std::array<std::string_view, N> name = {...};`.
  static List<String> names(String source, String name) {
    Matcher m = Pattern.compile(name + " = \\{([^}]*)\\}").matcher(source);
    if (!m.find()) {
      throw new AssertionError("no table " + name);
    }
    return matches(m.group(1), "\"([^\"]*)\"").stream().map(g -> g.get(0)).toList();
  }

  // The words of `namespace name { inline constexpr std::string_view x = "..."; ... }`.
  static List<String> words(String source, String namespace) {
    Matcher m = Pattern.compile("namespace " + namespace + " \\{(.*?)\\}  // namespace", Pattern.DOTALL).matcher(source);
    if (!m.find()) {
      throw new AssertionError("no namespace " + namespace);
    }
    return matches(m.group(1), "= \"([^\"]*)\";").stream().map(g -> g.get(0)).toList();
  }
}
