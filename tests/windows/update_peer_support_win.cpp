/*
 * Turns a peer_script into the peer program's command line, runs that program, and rebuilds a
 * peer_outcome from the two files it leaves in a temporary folder: "linhas" with the lines
 * received and "fim" with the end report. run_applier_with_peer does this in one blocking call,
 * while applier_run splits it into a start and a wait over the same helpers. The folder has to
 * outlive the run, since the outcome is read from it after the wait; lines_so_far reads "linhas"
 * before that.
 */
#include "update_peer_support_win.h"

#include <cstdlib>

namespace vortaline::testing {
namespace {

std::vector<std::wstring> peer_arguments(const std::wstring& exe, const std::wstring& intent, const std::wstring& out,
                                         const peer_script& script) {
  std::vector<std::wstring> args;
  if (script.idle_clients > 0) args = {L"--ociosos", std::to_wstring(script.idle_clients)};
  args.insert(args.end(), {exe, intent, out, std::wstring(script.order.begin(), script.order.end())});
  // These two arguments are told apart by position, so kill_after_line is passed only along with a
  // kill time: 50 and 2 end the command line with "50 2", 50 and -1 with "50" alone.
  if (script.kill_after_ms >= 0) {
    args.push_back(std::to_wstring(script.kill_after_ms));
    if (script.kill_after_line >= 0) args.push_back(std::to_wstring(script.kill_after_line));
  }
  return args;
}

run_options peer_options(const peer_script& script) {
  run_options options;
  options.timeout_ms = script.timeout_ms;
  return options;
}

// The value after "<key> " on its own line of the peer's end file.
std::string field(const std::string& text, const std::string& key) {
  // The space keeps a key from matching a longer one: "aceito " does not match the line "aceito_ms
  // 12".
  const std::string start = key + " ";
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, start.size(), start) == 0) return text.substr(at + start.size(), end - at - start.size());
    at = end + 1;
  }
  return {};
}

// A field's number, or -1 when the field is missing.
long number_field(const std::string& text, const std::string& key) {
  const std::string value = field(text, key);
  return value.empty() ? -1 : std::strtol(value.c_str(), nullptr, 10);
}

// With an empty end report exit_code is 0, as strtoul gives for empty text, so a zero means
// something only when finished is true. The closing "ok" line that finished asks for keeps a
// report cut short from counting.
peer_outcome read_outcome(const temp_folder& out, const run_result& run) {
  peer_outcome outcome;
  outcome.peer_exit_code = run.exit_code;
  outcome.peer_started = run.started;
  outcome.peer_start_error = run.start_error;
  outcome.lines = read_file(out / L"linhas");
  const std::string end = read_file(out / L"fim");
  outcome.finished = !run.timed_out && end.size() >= 3 && end.compare(end.size() - 3, 3, "ok\n") == 0;
  outcome.accepted = field(end, "aceito") == "1";
  outcome.exit_code = static_cast<DWORD>(std::strtoul(field(end, "saida").c_str(), nullptr, 10));
  outcome.lines_at_kill = static_cast<int>(number_field(end, "linhas_na_morte"));
  outcome.lasted_ms = static_cast<DWORD>(std::strtoul(field(end, "duracao_ms").c_str(), nullptr, 10));
  outcome.accepted_ms = number_field(end, "aceito_ms");
  const std::string times = field(end, "linhas_ms");
  for (const char* at = times.c_str(); *at;) {
    char* after = nullptr;
    const long ms = std::strtol(at, &after, 10);
    // No digits were left to read, and without this stop the loop would never advance. "12 40"
    // gives 12, then 40 from " 40", and ends at the terminator.
    if (after == at) break;
    outcome.line_ms.push_back(ms);
    at = after;
  }
  outcome.killed_at_ms = number_field(end, "morte_ms");
  outcome.applier_start_errors = field(end, "erros_inicio");
  return outcome;
}

std::wstring peer_program() { return bin_folder() + L"\\orchestrator_peer.exe"; }

}  // namespace

std::vector<std::string> peer_outcome::events() const {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < lines.size();) {
    std::size_t end = lines.find('\n', at);
    // A tail without its LF is a line not fully received and is left out: "a\nb" gives only "a".
    if (end == std::string::npos) break;
    out.push_back(lines.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::string peer_outcome::peer_ending() const {
  if (!peer_started) return "the stand-in could not be started (error " + std::to_string(peer_start_error) + ")";
  std::string ending = "the stand-in ended with " + std::to_string(peer_exit_code);
  if (!applier_start_errors.empty()) ending += " (starts of the applier that failed: " + applier_start_errors + ")";
  return ending;
}

std::string peer_outcome::last_event() const {
  std::vector<std::string> all = events();
  return all.empty() ? std::string() : all.back();
}

peer_outcome run_applier_with_peer(const std::wstring& vortaline_exe, const std::wstring& intent,
                                   const peer_script& script) {
  temp_folder out(L"peer");
  run_result run = run_program(peer_program(), peer_arguments(vortaline_exe, intent, out.path(), script),
                               peer_options(script));
  return read_outcome(out, run);
}

// out_ is declared before run_ in the class, so the folder exists when the peer's arguments name
// it, and it is destroyed after run_.
applier_run::applier_run(const std::wstring& vortaline_exe, const std::wstring& intent, const peer_script& script)
    : out_(L"peer"), run_(peer_program(), peer_arguments(vortaline_exe, intent, out_.path(), script), peer_options(script)) {}

std::string applier_run::lines_so_far() const { return read_file(out_ / L"linhas"); }

peer_outcome applier_run::wait() {
  run_result run = run_.wait();
  return read_outcome(out_, run);
}

}  // namespace vortaline::testing
