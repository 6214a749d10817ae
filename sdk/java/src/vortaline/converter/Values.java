package vortaline.converter;

import java.util.Map;

/** Typed reads of a parsed JSON object's members; a missing or mistyped member reads as empty. */
final class Values {
  private Values() {}

  static boolean bool(Map<String, Object> j, String key) {
    return j.get(key) instanceof Boolean b && b;
  }

  static double number(Map<String, Object> j, String key) {
    return j.get(key) instanceof Double d ? d : 0;
  }

  static String text(Map<String, Object> j, String key) {
    return j.get(key) instanceof String s ? s : "";
  }
}
