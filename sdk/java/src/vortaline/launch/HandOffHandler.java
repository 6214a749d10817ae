package vortaline.launch;

import java.util.List;

/**
 * What the application does with what a launcher hands it. Calls come one at a time, in the order
 * the exchanges arrived, on a thread of the library: hand the work to the user interface's thread
 * and return quickly (the launcher waits at most 15 s for the answer).
 */
public interface HandOffHandler {
  /**
   * Files the user opened with {@code Vortaline.exe}.
   *
   * @param paths absolute paths, in the order the user named them; never empty
   * @return true to accept them ({@code ACEITO}); false to refuse ({@code RECUSADO}), and the
   *     launcher tells the user the files were not received
   */
  boolean openFiles(List<String> paths);

  /**
   * {@code Vortaline.exe} was started again without files: bring the window to the front.
   *
   * @return true to accept, false to refuse
   */
  boolean showWindow();
}
