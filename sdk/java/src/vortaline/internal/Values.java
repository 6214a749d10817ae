package vortaline.internal;

import java.util.Map;

/**
 * Not part of the library's API: typed reads of a parsed JSON object's members; a missing or
 * mistyped member reads as false, 0 or empty.
 */
public final class Values {
  private Values() {}

  /**
   * A boolean member.
   *
   * @param j the object
   * @param key the member
   * @return its value; false when missing
   */
  public static boolean bool(Map<String, Object> j, String key) {
    return j.get(key) instanceof Boolean b && b;
  }

  /**
   * A number member.
   *
   * @param j the object
   * @param key the member
   * @return its value; 0 when missing
   */
  public static double number(Map<String, Object> j, String key) {
    return j.get(key) instanceof Double d ? d : 0;
  }

  /**
   * A string member.
   *
   * @param j the object
   * @param key the member
   * @return its value; empty when missing
   */
  public static String text(Map<String, Object> j, String key) {
    return j.get(key) instanceof String s ? s : "";
  }
}
