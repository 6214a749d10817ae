package vortaline.launch;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.CodingErrorAction;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/** The LF-terminated UTF-8 lines of the launcher's exchanges. */
final class Wire {
  // A path holds at most 32767 UTF-16 units, 3 bytes each at most in UTF-8.
  static final int MAX_LINE = 32767 * 3 + 1;
  static final int MAX_PATHS = 1000;

  private Wire() {}

  /** One line without its LF; null at the end of the stream, on a longer line or invalid UTF-8. */
  static String line(InputStream in, int max) throws IOException {
    ByteArrayOutputStream bytes = new ByteArrayOutputStream();
    while (true) {
      int b = in.read();
      if (b < 0) {
        return null;
      }
      if (b == '\n') {
        break;
      }
      if (bytes.size() >= max) {
        return null;
      }
      bytes.write(b);
    }
    try {
      return StandardCharsets.UTF_8.newDecoder().onMalformedInput(CodingErrorAction.REPORT)
          .onUnmappableCharacter(CodingErrorAction.REPORT).decode(ByteBuffer.wrap(bytes.toByteArray())).toString();
    } catch (CharacterCodingException e) {
      return null;
    }
  }

  /** The list encoding: a count line (0 to 1000), then that many non-empty paths; null if malformed. */
  static List<String> fileList(InputStream in) throws IOException {
    String countLine = line(in, 16);
    if (countLine == null || countLine.isEmpty() || !countLine.chars().allMatch(Character::isDigit)) {
      return null;
    }
    int count = Integer.parseInt(countLine);
    if (count > MAX_PATHS) {
      return null;
    }
    List<String> paths = new ArrayList<>(count);
    for (int i = 0; i < count; i++) {
      String path = line(in, MAX_LINE);
      if (path == null || path.isEmpty() || path.indexOf('\r') >= 0) {
        return null;
      }
      paths.add(path);
    }
    return paths;
  }
}
