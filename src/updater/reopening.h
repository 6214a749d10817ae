#pragma once
// Reopening: the program started again after the swap, and the confirmation that the reopened
// application writes once the new version runs:
//
//   VORTALINE-CONFIRMADO 1
//   buildid <decimal>
//   versao <dotted version>
//
// The wait for it ends in a verdict that becomes the applier's order: confirmed commits, a
// reopened program that died undoes, anything inconclusive keeps the new files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/clock.h"
#include "common/log_sink.h"
#include "updater/channel_protocol.h"
#include "updater/intent.h"

namespace vortaline::updater {

inline constexpr std::size_t confirmation_text_capacity = 160;  // the expected text is 1..159 bytes
inline constexpr std::size_t confirmation_read_limit = 256;     // bytes read from the file

// The exact text that confirms the intent's update; returns its length, 0 when it does not fit.
std::size_t build_confirmation_text(const intent& order, char (&buffer)[confirmation_text_capacity]);

// The file confirms when the bytes read equal the expected text exactly and the file was last
// written no earlier than the moment the wait for it began (times in the same unit).
bool confirmation_matches(std::string_view expected, std::string_view read, std::uint64_t last_write,
                          std::uint64_t wait_started);

// The whole check on the real file (Windows): expected text from the intent, the file opened
// sharing read, write and delete, at most confirmation_read_limit bytes read, its last-write
// time compared with `wait_started` (a FILETIME value).
bool check_confirmation_file(std::u16string_view path, const intent& order, std::uint64_t wait_started);

// ---- the wait for the confirmation ----

// Verdicts of the wait.
enum class reopening_verdict : int {
  waiting,     // nothing decided yet
  confirmada,  // the confirmation file arrived: commit
  morreu,      // the reopened program ended with a failure: undo
  prazo,       // out of time, or it ended without starting the new version: keep
};

inline constexpr std::uint64_t confirmation_wait_ms = 90000;  // from the reopening

// Checked in this order: a confirmation wins even over an ended program; an ended program is
// inconclusive (prazo) when its code is a normal end of the application (0, 64) or one of the
// launcher's exits after finding another instance (203, 204, 205, 207), and died otherwise; then
// the deadline.
reopening_verdict reopen_verdict(bool confirmed, bool ended, std::uint32_t exit_code, bool late);

// "confirmada", "morreu" or "prazo"; empty while waiting.
std::string_view reopen_verdict_name(reopening_verdict verdict);

// The order for a verdict: confirmada → COMMIT, morreu → DESFAZER, prazo → MANTER; nothing while
// waiting (the orchestrator then sends MANTER).
std::optional<event_kind> order_for_verdict(reopening_verdict verdict);

// What one wait for the confirmation needs from the machine (Windows: reopening_win.cpp).
class reopening_system {
 public:
  virtual ~reopening_system() = default;
  // The system time in FILETIME units (the unit of the confirmation file's last-write time).
  virtual std::uint64_t system_time() = 0;
  // Starts watching `folder` for created, resized or rewritten files; false when it cannot.
  virtual bool watch_folder(std::u16string_view folder) = 0;
  // Starts the program again; false (after logging why) when it could not be started.
  virtual bool reopen() = 0;
  virtual bool confirmation_present(std::u16string_view path, const intent& order, std::uint64_t wait_started) = 0;
  // Whether the reopened program has ended; then `exit_code` receives its code.
  virtual bool program_ended(std::uint32_t& exit_code) = 0;
  enum class wait_result { folder_changed, other, failed };
  // Waits up to `ms` for the program to end or, while watching, the folder to change (the watch
  // is re-armed after a change).
  virtual wait_result wait(std::uint64_t ms) = 0;
  // Lets go of the watch and the reopened program (which keeps running for the user).
  virtual void close() = 0;
};

struct confirmation_wait {
  bool reopened = false;  // false: the program could not be started again (no verdict)
  reopening_verdict verdict = reopening_verdict::waiting;
};

// Reopens the program and watches for the confirmation at `confirmation_path` until a verdict,
// at most confirmation_wait_ms after the reopening by `clock`; logs the verdict.
confirmation_wait await_confirmation(reopening_system& system, tick_clock& clock, std::u16string_view confirmation_path,
                                     const intent& order, log_sink& log);

}  // namespace vortaline::updater
