/*
 * Keeps a log that several processes may append to, and reads back the part added since this one
 * opened it. Opening creates the folders, rotates a large file, opens the append handle, notes the
 * file size as the start, and derives a second handle for reading. Writing and the tail test those
 * handles first, so after a failed opening or a close they do nothing.
 */
#include "installation/program_log_win.h"

#include <cstdarg>
#include <vector>

#include "common/fixed_text.h"
#include "installation/last_lines.h"
#include "installation/local_folder_win.h"

namespace vortaline::installation {
namespace {

bool file_size(HANDLE file, std::int64_t& size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(file, &value)) return false;
  size = value.QuadPart;
  return true;
}

// Moves a log that grew past 5 MiB to "Vortaline.log.1", replacing the older generation.
// Checked once per opening; a failed rename leaves appending in the large file.
void rotate_if_large(const std::wstring& path) {
  std::int64_t size = 0;
  {
    unique_handle probe(CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    // The block closes the probe before the rename. A log of exactly 5242880 bytes stays in place;
    // one byte more moves it.
    if (!probe || !file_size(probe.get(), size) || size <= log_rotate_above) return;
  }
  std::wstring older = path + L".1";
  MoveFileExW(path.c_str(), older.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

program_log log_open() {
  program_log log;
  const std::wstring folder = local_program_folder();
  if (folder.empty()) return log;
  CreateDirectoryW(folder.c_str(), nullptr);
  CreateDirectoryW((folder + L"\\Logs").c_str(), nullptr);
  log.path = folder + L"\\Logs" + L"\\Vortaline.log";

  // Must come before the append handle is opened: an open handle follows a renamed file, and this
  // run's entries would land in the older generation.
  rotate_if_large(log.path);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // Append access without general write access puts each write at the current end of the file, so
  // processes sharing the log do not overwrite one another's entries.
  log.append.reset(CreateFileW(log.path.c_str(), SYNCHRONIZE | FILE_APPEND_DATA, share_all, &inheritable,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!log.append) return log;
  if (!file_size(log.append.get(), log.start_offset)) log.start_offset = 0;
  // Reopening by handle reaches the same file even if its path has since been renamed, and gives
  // the tail a file pointer of its own to move.
  HANDLE reader = ReOpenFile(log.append.get(), GENERIC_READ, share_all, 0);
  log.read.reset(reader == INVALID_HANDLE_VALUE ? nullptr : reader);
  return log;
}

void log_write(program_log& log, const char* format, ...) {
  if (!log.append) return;
  char entry[log_entry_buffer];
  va_list args;
  va_start(args, format);
  const DWORD count = static_cast<DWORD>(vformat_clipped(entry, sizeof entry, format, args));
  va_end(args);
  if (count == 0) return;
  DWORD written = 0;
  WriteFile(log.append.get(), entry, count, &written, nullptr);
}

void log_close(program_log& log) {
  log.read.reset();
  log.append.reset();
}

void log_tail(program_log& log, char* out, std::size_t capacity) {
  if (capacity == 0) return;
  out[0] = 0;
  std::int64_t size = 0;
  if (!log.append || !log.read || !file_size(log.read.get(), size)) return;
  std::int64_t position = log.start_offset;
  if (position >= size) return;
  // With a start of 1000 and a size of 100000, 99000 bytes are new, so reading begins at 34464,
  // possibly in the middle of a line.
  if (size - position > log_tail_window) position = size - log_tail_window;

  LARGE_INTEGER at;
  at.QuadPart = position;
  if (!SetFilePointerEx(log.read.get(), at, nullptr, FILE_BEGIN)) return;
  std::vector<char> bytes(static_cast<std::size_t>(size - position));
  DWORD got = 0;
  if (!ReadFile(log.read.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr)) return;
  last_lines(bytes.data(), got, log_tail_lines, log_tail_bytes, out, capacity);
}

void log_write_banner(program_log& log, log_banner which) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  const char* format = which == log_banner::launch
                           ? "\r\n==== Vortaline.exe " VORTALINE_VERSION_TEXT " - %04u-%02u-%02u %02u:%02u:%02u ====\r\n"
                           : "\r\n==== Vortaline.exe " VORTALINE_VERSION_TEXT " (orquestrador de atualização) - %04u-%02u-%02u "
                             "%02u:%02u:%02u ====\r\n";
  // The fields are 16-bit words; the conversions give the variadic call the unsigned type that %u
  // expects.
  log_write(log, format, unsigned{now.wYear}, unsigned{now.wMonth}, unsigned{now.wDay}, unsigned{now.wHour},
            unsigned{now.wMinute}, unsigned{now.wSecond});
}

}  // namespace vortaline::installation
