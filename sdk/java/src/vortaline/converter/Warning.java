package vortaline.converter;

/**
 * A warning line ({@code aviso}): the job went on, but the caller may want to tell the user.
 *
 * @param kind the warning's kind word, for example {@code "trilhas"} or {@code "reducao"}
 * @param text the text, in the user's language
 */
public record Warning(String kind, String text) {}
