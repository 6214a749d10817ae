#pragma once
// The real applier driven through tests/fakes/orchestrator_peer.exe, which stands where the
// orchestrator stands: it starts "Vortaline.exe --vortaline-aplicar <intent> <port> <secret>",
// accepts it, records every line it sends and answers APLICADO with the order a test chose.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "support_win.h"

namespace vortaline::testing {

// The order the peer sends after APLICADO: "COMMIT", "DESFAZER", "MANTER"; "nenhuma" (none, the
// connection stays open); "fechar" (the peer closes the connection); any other text is sent as
// a line as it is (a wrong order). "fechar-no-inicio" closes the connection right after the
// hello, before any event.
struct peer_script {
  std::string order = "COMMIT";
  // The peer ends the applier with TerminateProcess kill_after_ms after a moment: its start
  // (kill_after_line -1), its acceptance (0), or the arrival of its kill_after_line-th line.
  long kill_after_ms = -1;
  int kill_after_line = -1;
  // Connections to the peer's listener that never say a word, made before the applier starts.
  int idle_clients = 0;
  DWORD timeout_ms = 600000;
};

struct peer_outcome {
  bool finished = false;     // the peer ran to its end and wrote what it saw
  DWORD peer_exit_code = 0;  // the peer's own: the applier's, or one telling why the peer could not play
  bool peer_started = false;
  DWORD peer_start_error = 0;  // why the peer could not be started
  std::string applier_start_errors;  // the errors of the applier's starts that failed, as the peer saw them
  // How the peer itself ended, for a failure message.
  std::string peer_ending() const;
  bool accepted = false;     // the applier connected with the right hello
  DWORD exit_code = 0;       // the applier's (99 when the peer killed it)
  std::string lines;         // every byte the applier sent after the hello
  int lines_at_kill = -1;    // lines received when the kill happened; -1 when there was none
  DWORD lasted_ms = 0;       // from the applier's start to its end
  long accepted_ms = -1;     // from the applier's start to its acceptance; -1 when not accepted
  std::vector<long> line_ms; // from the applier's start to the arrival of each line
  long killed_at_ms = -1;    // from the applier's start to the kill; -1 when there was none
  std::vector<std::string> events() const;  // `lines` split at LF, without the LFs
  std::string last_event() const;           // empty when none came
};

// Runs the applier of `vortaline_exe` on `intent` through the peer and waits for both to end.
peer_outcome run_applier_with_peer(const std::wstring& vortaline_exe, const std::wstring& intent,
                                   const peer_script& script = {});

// The same, in the background, for tests that act while the applier runs.
class applier_run {
 public:
  applier_run(const std::wstring& vortaline_exe, const std::wstring& intent, const peer_script& script = {});
  applier_run(const applier_run&) = delete;
  applier_run& operator=(const applier_run&) = delete;
  bool finished() const { return run_.finished(); }
  std::string lines_so_far() const;
  peer_outcome wait();

 private:
  temp_folder out_;
  background_run run_;
};

}  // namespace vortaline::testing
