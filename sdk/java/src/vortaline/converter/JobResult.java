package vortaline.converter;

import java.util.Collections;
import java.util.List;
import java.util.Map;

/**
 * The {@code ok} line of a job that wrote a file, and the warnings printed before it. The values
 * keep the converter's keys: {@code bytes}, {@code duracao}, {@code largura}, {@code altura},
 * {@code quadros}, {@code kbps}, {@code kbps_video}, {@code kbps_audio}, {@code canais},
 * {@code taxa}, {@code orientacao}, as each command prints them.
 */
public final class JobResult {
  private final Map<String, String> values;
  private final List<Warning> warnings;

  JobResult(Map<String, String> values, List<Warning> warnings) {
    this.values = Collections.unmodifiableMap(values);
    this.warnings = List.copyOf(warnings);
  }

  /**
   * Every {@code key=value} pair of the {@code ok} line, in order.
   *
   * @return the pairs
   */
  public Map<String, String> values() {
    return values;
  }

  /**
   * An integer value of the {@code ok} line.
   *
   * @param key the key, for example {@code "largura"}
   * @return the value; 0 when absent
   */
  public long integer(String key) {
    String v = values.get(key);
    return v == null ? 0 : Long.parseLong(v);
  }

  /**
   * The size of the written file.
   *
   * @return the {@code bytes} value; 0 for commands that do not print it
   */
  public long bytes() {
    return integer("bytes");
  }

  /**
   * The duration of the written media.
   *
   * @return the {@code duracao} value in seconds; 0 when absent
   */
  public double seconds() {
    String v = values.get("duracao");
    return v == null ? 0 : Double.parseDouble(v);
  }

  /**
   * The warnings ({@code aviso} lines) of the job, in order.
   *
   * @return the warnings; empty when none
   */
  public List<Warning> warnings() {
    return warnings;
  }
}
