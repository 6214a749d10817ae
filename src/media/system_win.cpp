// The converter's operating-system seam on Windows.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

#include <atomic>

#include "common/durable_file_win.h"
#include "common/handle_win.h"
#include "media/crash.h"
#include "media/protocol.h"
#include "media/system.h"

namespace vortaline::media {
namespace {

// Keeps the id of a standard handle, not the handle itself: write_protocol looks the handle up at
// each call, so one atomic store redirects the lines that follow.
std::atomic<DWORD> protocol_handle_id{STD_OUTPUT_HANDLE};
unique_handle done_event;

struct thread_call {
  void (*body)(void*);
  void* argument;
};

DWORD WINAPI thread_start(void* call) {
  thread_call what = *static_cast<thread_call*>(call);
  delete static_cast<thread_call*>(call);
  what.body(what.argument);
  return 0;
}

// There is no return statement here, so crash_filter must not come back.
LONG WINAPI unhandled_exception(EXCEPTION_POINTERS*) { crash_filter(); }

// Another program holds the target open: an exclusive open of it is refused.
bool target_held_elsewhere(const wchar_t* path) {
  // Share mode 0 conflicts with a handle already open on the file, and OPEN_EXISTING keeps the
  // probe from creating a missing one.
  unique_handle probe(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !probe.valid() && GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace

std::uint64_t tick_ms() { return GetTickCount64(); }

void sleep_ms(std::uint32_t ms) { Sleep(ms); }

bool create_done_event() {
  // Manual-reset and initially unsignalled: once set it stays set, so later waits return at once.
  // A second call keeps the event that exists.
  if (!done_event.valid()) done_event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  return done_event.valid();
}

bool done_event_exists() { return done_event.valid(); }

void signal_done_event() {
  if (done_event.valid()) SetEvent(done_event.get());
}

bool wait_done_event(std::uint32_t ms) {
  if (!done_event.valid()) {
    // Without an event the full time is still spent, so a caller that polls in a loop does not
    // spin. False therefore means "not signalled", whatever the cause.
    Sleep(ms);
    return false;
  }
  return WaitForSingleObject(done_event.get(), ms) == WAIT_OBJECT_0;
}

bool start_thread(void (*body)(void*), void* argument) {
  auto* call = new thread_call{body, argument};
  unique_handle thread(CreateThread(nullptr, 0, thread_start, call, 0, nullptr));
  if (!thread) delete call;
  return thread.valid();
}

bool standard_input_present() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  return input != nullptr && input != INVALID_HANDLE_VALUE;
}

long read_standard_input(unsigned char* buffer, std::size_t capacity) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return -1;
  DWORD read = 0;
  // When the writing end of a pipe closes, ReadFile fails with ERROR_BROKEN_PIPE, so the end of
  // piped input can arrive as -1 as well as 0.
  if (!ReadFile(input, buffer, static_cast<DWORD>(capacity), &read, nullptr)) return -1;
  return static_cast<long>(read);
}

void terminate_process(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  // Reached only if TerminateProcess fails.
  ExitProcess(static_cast<UINT>(code));
}

void exit_process(int code) { ExitProcess(static_cast<UINT>(code)); }

namespace {

// The run's temporary file, held open from its creation until the process ends. The handle reads
// (so that its sharing counts: a handle with no data access is not checked against others) and
// shares everything, so that the run's writers and its move go on; another run's exclusive open
// of the file fails while it is held.
unique_handle claimed_file;

}  // namespace

std::uint32_t claim_new_file(const wchar_t* path) {
  for (int attempt = 0;; ++attempt) {
    unique_handle file(CreateFileW(path, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file) {
      claimed_file = std::move(file);
      return 0;
    }
    DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt > 0) return error;
    // A file left behind is open in no program: opened alone (a link itself, not its target) and
    // deleted when closed. A running job's file does not open (ERROR_SHARING_VIOLATION).
    unique_handle left(CreateFileW(path, DELETE, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!left) return GetLastError();
  }
}

std::uint32_t move_file_replacing(const wchar_t* from, const wchar_t* to) {
  if (replace_file_durably(from, to)) return 0;
  DWORD error = GetLastError();
  // Windows refuses to replace a file another program has open with "access denied"; tell that
  // case apart, so the message says what the user can do about it.
  if (error == ERROR_ACCESS_DENIED && target_held_elsewhere(to)) return ERROR_SHARING_VIOLATION;
  return error;
}

std::uint32_t flush_file(const wchar_t* path) { return flush_file_at(path) ? 0 : GetLastError(); }

void delete_file(const wchar_t* path) { DeleteFileW(path); }

namespace {

// The identity of an existing file or folder, opened without access and sharing everything, so
// that no holder is disturbed.
bool file_identity(const wchar_t* path, BY_HANDLE_FILE_INFORMATION* information) {
  unique_handle object(CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return object && GetFileInformationByHandle(object.get(), information);
}

}  // namespace

bool same_existing_file(const wchar_t* a, const wchar_t* b) {
  BY_HANDLE_FILE_INFORMATION first{}, second{};
  if (!file_identity(a, &first) || !file_identity(b, &second)) return false;
  return first.dwVolumeSerialNumber == second.dwVolumeSerialNumber && first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

std::uint64_t file_size(const wchar_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A file that cannot be queried gives 0, the same as an empty one.
  if (!GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return 0;
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void write_protocol(const char* bytes, std::size_t length) {
  HANDLE out = GetStdHandle(protocol_handle_id.load());
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  while (length > 0) {
    // WriteFile counts in 32 bits, so longer buffers go out in pieces.
    DWORD chunk = length > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(length);
    DWORD written = 0;
    // A write of zero bytes would leave the length unchanged and repeat for ever; the rest is
    // dropped instead.
    if (!WriteFile(out, bytes, chunk, &written, nullptr) || written == 0) return;
    bytes += written;
    length -= written;
  }
}

long read_file_head(const wchar_t* path, unsigned char* buffer, std::size_t capacity) {
  // Sharing read and write lets the head be read while another program has the file open for
  // writing.
  unique_handle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return -1;
  DWORD got = 0;
  if (!ReadFile(file.get(), buffer, static_cast<DWORD>(capacity), &got, nullptr)) return -1;
  return static_cast<long>(got);
}

void use_stderr_for_protocol() {
  protocol_handle_id.store(STD_ERROR_HANDLE);
  // Binary mode stops the C runtime from turning "\n" into "\r\n" on stdout.
  _setmode(_fileno(stdout), _O_BINARY);
}

void install_crash_filter() { SetUnhandledExceptionFilter(unhandled_exception); }

void apply_process_settings() {
  // Windows never shows a dialog for this process.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  install_crash_filter();
  // No library is ever loaded from the current folder.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  SetDllDirectoryW(L"");
}

bool temporary_folder(std::wstring* folder) {
  wchar_t buffer[MAX_PATH + 2];
  DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  // On success the length excludes the terminator; for a buffer too small it is the size needed,
  // and the buffer holds no usable path.
  if (length == 0 || length > MAX_PATH + 1) return false;
  folder->assign(buffer, length);
  return true;
}

std::uint32_t current_process_id() { return GetCurrentProcessId(); }

}  // namespace vortaline::media
