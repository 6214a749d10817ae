package vortaline.converter;

import java.util.Collections;
import java.util.Map;
import vortaline.internal.Values;

/**
 * What {@code --sondar} found this machine able to do: one boolean per capability
 * ({@code "h264Codifica"}, {@code "aacDecodifica"}, {@code "wicHeic"}, ...) and one reason text per
 * group of capabilities ({@code "motivoH264Codifica"}, ...), empty when the capability works.
 */
public final class Probe {
  private final Map<String, Object> members;

  Probe(Map<String, Object> members) {
    this.members = Collections.unmodifiableMap(members);
  }

  /**
   * The protocol version of the answer.
   *
   * @return the {@code protocolo} member; 1 today
   */
  public int protocol() {
    return (int) Values.number(members, "protocolo");
  }

  /**
   * The converter's version.
   *
   * @return the {@code versao} member, for example {@code "10.1.0.0"}
   */
  public String version() {
    return Values.text(members, "versao");
  }

  /**
   * A capability.
   *
   * @param name the member's name, for example {@code "h264Codifica"}
   * @return whether the member is present and true
   */
  public boolean can(String name) {
    return Values.bool(members, name);
  }

  /**
   * A reason text.
   *
   * @param name the member's name, for example {@code "motivoH264Codifica"}
   * @return the text; empty when absent
   */
  public String reason(String name) {
    return Values.text(members, name);
  }

  /**
   * Every member in the order the converter wrote them.
   *
   * @return the members: {@link Boolean}, {@link Double} or {@link String} values
   */
  public Map<String, Object> members() {
    return members;
  }
}
