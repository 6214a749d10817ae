package vortaline.launch;

import java.util.ArrayList;
import java.util.List;

/** A handler that keeps every event: a list of paths, or "show"; accepts unless told otherwise. */
class Recorder implements HandOffHandler {
  final List<Object> events = new ArrayList<>();
  volatile boolean accept = true;

  @Override
  public synchronized boolean openFiles(List<String> paths) {
    events.add(paths);
    return accept;
  }

  @Override
  public synchronized boolean showWindow() {
    events.add("show");
    return accept;
  }

  synchronized List<Object> events() {
    return List.copyOf(events);
  }
}
