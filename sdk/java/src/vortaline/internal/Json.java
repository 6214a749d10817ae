package vortaline.internal;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * Not part of the library's API: the small JSON reader its packages share. It reads the one-line
 * JSON objects of the converter and the updater. Objects become ordered maps,
 * arrays lists, numbers {@link Double}, and {@code true}, {@code false} and {@code null} their Java
 * values. Returns {@code null} for text that is not one well-formed value.
 */
public final class Json {
  private final String text;
  private int at;
  private boolean failed;

  private Json(String text) {
    this.text = text;
  }

  /**
   * Reads one JSON value.
   *
   * @param text the text
   * @return the value, or {@code null} when the text is not exactly one well-formed value
   */
  public static Object parse(String text) {
    Json j = new Json(text);
    Object value = j.value();
    j.space();
    return j.failed || j.at != text.length() ? null : value;
  }

  /**
   * Reads one JSON object.
   *
   * @param text the text
   * @return the members in order, or {@code null} when the text is not one well-formed object
   */
  @SuppressWarnings("unchecked")
  public static Map<String, Object> parseObject(String text) {
    Object value = parse(text);
    return value instanceof Map ? (Map<String, Object>) value : null;
  }

  private Object fail() {
    failed = true;
    return null;
  }

  private void space() {
    while (at < text.length() && " \t\r\n".indexOf(text.charAt(at)) >= 0) {
      at++;
    }
  }

  private boolean take(char c) {
    space();
    if (at < text.length() && text.charAt(at) == c) {
      at++;
      return true;
    }
    return false;
  }

  private Object value() {
    space();
    if (failed || at >= text.length()) {
      return fail();
    }
    char c = text.charAt(at);
    if (c == '{') {
      return object();
    }
    if (c == '[') {
      return array();
    }
    if (c == '"') {
      return string();
    }
    for (String word : new String[] {"true", "false", "null"}) {
      if (text.startsWith(word, at)) {
        at += word.length();
        return word.equals("null") ? null : Boolean.valueOf(word.equals("true"));
      }
    }
    return number();
  }

  private Object object() {
    at++;
    Map<String, Object> map = new LinkedHashMap<>();
    if (take('}')) {
      return map;
    }
    do {
      space();
      if (at >= text.length() || text.charAt(at) != '"') {
        return fail();
      }
      String key = string();
      if (failed || !take(':')) {
        return fail();
      }
      map.put(key, value());
    } while (!failed && take(','));
    return take('}') ? map : fail();
  }

  private Object array() {
    at++;
    List<Object> list = new ArrayList<>();
    if (take(']')) {
      return list;
    }
    do {
      list.add(value());
    } while (!failed && take(','));
    return take(']') ? list : fail();
  }

  private String string() {
    at++;
    StringBuilder out = new StringBuilder();
    while (at < text.length()) {
      char c = text.charAt(at++);
      if (c == '"') {
        return out.toString();
      }
      if (c != '\\') {
        out.append(c);
        continue;
      }
      if (at >= text.length()) {
        break;
      }
      char e = text.charAt(at++);
      switch (e) {
        case '"', '\\', '/' -> out.append(e);
        case 'b' -> out.append('\b');
        case 'f' -> out.append('\f');
        case 'n' -> out.append('\n');
        case 'r' -> out.append('\r');
        case 't' -> out.append('\t');
        case 'u' -> {
          if (at + 4 > text.length()) {
            fail();
            return "";
          }
          try {
            out.append((char) Integer.parseInt(text.substring(at, at + 4), 16));
          } catch (NumberFormatException x) {
            fail();
            return "";
          }
          at += 4;
        }
        default -> {
          fail();
          return "";
        }
      }
    }
    fail();
    return "";
  }

  private Object number() {
    int start = at;
    while (at < text.length() && "+-0123456789.eE".indexOf(text.charAt(at)) >= 0) {
      at++;
    }
    try {
      return Double.valueOf(text.substring(start, at));
    } catch (NumberFormatException x) {
      return fail();
    }
  }
}
