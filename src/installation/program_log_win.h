#pragma once
// Vortaline.log: one plain UTF-8 log per Windows user under %LOCALAPPDATA%\Vortaline\Logs,
// appended to by the launcher, the orchestrator and the Java runtime (whose standard output and
// error are this file). Best effort: no failure of the log changes what the program does.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/handle_win.h"
#include "common/log_sink.h"

namespace vortaline::installation {

inline constexpr std::int64_t log_rotate_above = 5242880;  // 5 MiB; larger logs move to ".1" at opening
inline constexpr std::size_t log_entry_buffer = 8192;      // an entry is cut to 8,191 bytes
inline constexpr std::int64_t log_tail_window = 65536;     // the tail reads at most this much
inline constexpr int log_tail_lines = 12;
inline constexpr std::size_t log_tail_bytes = 2000;

// A log whose append handle is invalid is silent: writes do nothing and its tail is empty.
struct program_log {
  unique_handle append;  // FILE_APPEND_DATA, inheritable: the Java runtime writes through it too
  unique_handle read;    // ReOpenFile of the same open file, for the tail
  std::wstring path;     // empty when LOCALAPPDATA is missing or too long
  std::int64_t start_offset = 0;  // where this run's entries begin
};

program_log log_open();
void log_write(program_log& log, const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));
void log_close(program_log& log);

// The last lines this run wrote (at most 12 lines and 2,000 bytes) into `out`, NUL-terminated.
void log_tail(program_log& log, char* out, std::size_t capacity);

enum class log_banner { launch, orchestrator };
// The run banner with the local time, written right after opening.
void log_write_banner(program_log& log, log_banner which);

// The log for the routines that take any log_sink (the updater's reopening).
class program_log_sink final : public log_sink {
 public:
  explicit program_log_sink(program_log& log) : log_(log) {}
  void write(std::string_view text) override {
    log_write(log_, "%.*s", static_cast<int>(text.size()), text.data());
  }

 private:
  program_log& log_;
};

}  // namespace vortaline::installation
