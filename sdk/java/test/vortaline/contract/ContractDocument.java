package vortaline.contract;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * The tables and blocks of docs/contract.md that a line "&lt;!-- checked: NAME --&gt;" introduces,
 * read for comparison with the code.
 */
final class ContractDocument {
  private final List<String> lines;

  ContractDocument(Path root) throws IOException {
    lines = Files.readAllLines(root.resolve("docs/contract.md"), StandardCharsets.UTF_8);
  }

  private int after(String name) {
    int at = lines.indexOf("<!-- checked: " + name + " -->");
    if (at < 0) {
      throw new AssertionError("docs/contract.md has no table marked " + name);
    }
    return at + 1;
  }

  /** The rows below the header of the marked table, each cell trimmed and without backticks. */
  List<List<String>> table(String name) {
    List<List<String>> rows = new ArrayList<>();
    int at = after(name) + 2;  // the header and its rule
    while (at < lines.size() && lines.get(at).startsWith("|")) {
      String line = lines.get(at++);
      List<String> cells = new ArrayList<>();
      for (String cell : line.substring(1, line.length() - 1).split("\\|", -1)) {
        cells.add(cell.trim().replace("`", ""));
      }
      rows.add(cells);
    }
    return rows;
  }

  /** The single line inside the marked code block. */
  String block(String name) {
    int at = after(name);
    if (!lines.get(at).equals("```") || !lines.get(at + 2).equals("```")) {
      throw new AssertionError("the block marked " + name + " is not one line between fences");
    }
    return lines.get(at + 1);
  }

  /** The given column of every row of the marked table. */
  List<String> column(String name, int index) {
    return table(name).stream().map(r -> r.get(index)).toList();
  }
}
