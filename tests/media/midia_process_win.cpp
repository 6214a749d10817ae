// The converter run as a Windows process (under Wine in the test runs), and the files around it.
#include <windows.h>

#include <algorithm>
#include <thread>

#include "common/command_line.h"
#include "common/handle_win.h"
#include "common/text.h"
#include "../fakes/process_start_win.h"
#include "midia_process.h"
#include "support_win.h"

namespace vortaline::media::testing {
namespace {

namespace win = vortaline::testing;

// wchar_t holds 16 bits on Windows, so the UTF-16 units are copied one by one and surrogate pairs
// stay intact.
std::wstring wide(const std::string& text) {
  std::u16string u = utf8_to_utf16_lossy(text);
  return std::wstring(u.begin(), u.end());
}

// Runs on a thread of its own for each output pipe, so the converter never blocks on a full one.
// The loop ends when ReadFile fails, which needs every write handle of the pipe closed, this
// process's copy included. The string may be read only after the join.
void drain(HANDLE pipe, std::string* into) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into->append(buffer, n);
}

}  // namespace

const std::string& midia_program() {
  // Worked out on the first call and kept for the whole run, so the returned reference stays
  // valid.
  static const std::string path = win::narrow(win::bin_folder() + L"\\vortaline-midia.exe");
  return path;
}

const std::string& ensaio_program() {
  static const std::string path = win::narrow(win::bin_folder() + L"\\vortaline-midia-ensaio.exe");
  return path;
}

// Starts the converter on three pipes, feeds its input and waits within timeout_ms. If a pipe or
// the process cannot be created, the result comes back as constructed. options.environment is not
// applied here.
process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const process_options& options) {
  process_result result;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr, err_read = nullptr,
         err_write = nullptr;
  if (!CreatePipe(&in_read, &in_write, &inherit, 0)) return result;
  unique_handle ir(in_read), iw(in_write);
  if (!CreatePipe(&out_read, &out_write, &inherit, 0)) return result;
  unique_handle orr(out_read), ow(out_write);
  if (!CreatePipe(&err_read, &err_write, &inherit, 0)) return result;
  unique_handle er(err_read), ew(err_write);
  // The pipes were made inheritable at both ends. If the converter inherited in_write, closing it
  // here would never give it an end of input; if it inherited out_read, close_stdout would not
  // break its pipe.
  for (HANDLE h : {in_write, out_read, err_read}) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);

  const std::wstring exe = wide(program);
  // Starts as zeros, so the text is terminated wherever length stops. The program's path goes in
  // first, as the argument zero that the converter expects before its own.
  std::vector<char16_t> line(command_line_capacity, 0);
  std::size_t length = 0;
  append_argument(line.data(), length, std::u16string_view(as_u16(exe.c_str()), exe.size()));
  for (const auto& a : args) {
    std::wstring w = wide(a);
    append_argument(line.data(), length, std::u16string_view(as_u16(w.c_str()), w.size()));
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // no_stdin gives the process no handle at all, while closed_now gives it a real pipe whose other
  // end is closed right after the start.
  si.hStdInput = options.stdin_mode == process_options::input::no_stdin ? nullptr : in_read;
  si.hStdOutput = out_write;
  si.hStdError = err_write;
  PROCESS_INFORMATION pi{};
  // Taken before the start, so elapsed_ms and the timeout both include the time the process needs
  // to come up.
  ULONGLONG start = GetTickCount64();
  if (!vortaline::testing::start_process_retrying(exe.c_str(), reinterpret_cast<wchar_t*>(line.data()), 0, nullptr,
                                                  nullptr, pi, si, true)) {
    return result;
  }
  unique_handle process(pi.hProcess), thread(pi.hThread);
  // This process's copies of the converter's ends. With ow or ew still open the drain threads
  // would never see the pipe break, and the joins below would hang.
  ir.reset();
  ow.reset();
  ew.reset();
  if (options.close_stdout) orr.reset();
  std::thread out_reader;
  if (orr.valid()) out_reader = std::thread(drain, orr.get(), &result.out);
  std::thread err_reader(drain, er.get(), &result.err);
  // The readers are already running, so output cannot stall the converter while it takes this
  // input. In the other two modes stdin_bytes is ignored.
  if (!options.stdin_bytes.empty() && options.stdin_mode == process_options::input::kept_open) {
    DWORD written = 0;
    WriteFile(iw.get(), options.stdin_bytes.data(), static_cast<DWORD>(options.stdin_bytes.size()), &written,
              nullptr);
  }
  if (options.stdin_mode != process_options::input::kept_open) iw.reset();
  // Waiting on the process instead of sleeping returns early if it ends first. A delay of 0 closes
  // the input at once, and a negative one leaves it open until the run is over.
  if (iw.valid() && options.close_stdin_after_ms >= 0) {
    if (WaitForSingleObject(process.get(), static_cast<DWORD>(options.close_stdin_after_ms)) == WAIT_TIMEOUT)
      iw.reset();
  }
  // The time already used counts against the limit: with 20000 ms and 700 spent, 19300 remain. A
  // negative timeout_ms is raised to 0 before it becomes unsigned.
  ULONGLONG spent = GetTickCount64() - start;
  ULONGLONG limit = static_cast<ULONGLONG>(std::max(options.timeout_ms, 0L));
  DWORD left = spent >= limit ? 0 : static_cast<DWORD>(limit - spent);
  if (WaitForSingleObject(process.get(), left) == WAIT_TIMEOUT) {
    result.timed_out = true;
    TerminateProcess(process.get(), 259);
    // TerminateProcess returns before the process is gone, so its end is awaited, for at most 10
    // s.
    WaitForSingleObject(process.get(), 10000);
  }
  result.elapsed_ms = static_cast<long>(GetTickCount64() - start);
  iw.reset();
  // Both threads write into result through pointers, so they must finish before it is read or
  // returned.
  if (out_reader.joinable()) out_reader.join();
  err_reader.join();
  DWORD code = 0;
  if (!result.timed_out && GetExitCodeProcess(process.get(), &code)) result.exit_code = static_cast<int>(code);
  return result;
}

// The process id separates concurrent runs and the counter the folders within one. A name already
// taken moves on to the next; after 1000 failures path_ stays empty, and the destructor then
// deletes nothing.
temp_dir::temp_dir() {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  std::wstring base(temp, n);
  // GetTempPathW ends its path with a backslash, and the name appended below brings its own.
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::wstring candidate =
        base + L"\\midia-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = win::narrow(candidate);
      break;
    }
  }
}

temp_dir::~temp_dir() {
  if (!path_.empty()) win::delete_tree(wide(path_));
}

std::string temp_dir::operator/(const std::string& name) const { return path_ + "\\" + name; }

std::vector<std::string> temp_dir::names() const {
  std::vector<std::string> all;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((wide(path_) + L"\\*").c_str(), &found);
  // A folder that cannot be searched gives the same empty list as an empty one.
  if (search == INVALID_HANDLE_VALUE) return all;
  do {
    std::wstring name = found.cFileName;
    // The "*" pattern also finds the folder's own "." and ".." entries.
    if (name != L"." && name != L"..") all.push_back(win::narrow(name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(all.begin(), all.end());
  return all;
}

bool write_file(const std::string& path, const std::string& bytes) { return win::write_file(wide(path), bytes); }

std::string read_file(const std::string& path) { return win::read_file(wide(path)); }

bool file_exists(const std::string& path) { return win::file_exists(wide(path)); }

// A named pipe that this process creates and never connects to nor writes: the converter's
// open finds it and its read waits.
struct endless_input::state {
  unique_handle pipe;
};

endless_input::endless_input() : state_(std::make_unique<state>()) {
  static unsigned counter = 0;
  std::wstring name = L"\\\\.\\pipe\\vortaline-midia-teste-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                      std::to_wstring(++counter);
  // Outbound seen from this side, so the converter can only read from it. If creation fails,
  // ready() returns false.
  state_->pipe = unique_handle(
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
  path_ = win::narrow(name);
}

// Defined here, where state is a complete type, as the unique_ptr to it needs for deletion.
endless_input::~endless_input() = default;

bool endless_input::ready() const { return state_->pipe.valid(); }

// Open for reading, sharing reading only: a rename or a replacement of the file is refused.
struct held_file::state {
  unique_handle file;
};

held_file::held_file(const std::string& path) : state_(std::make_unique<state>()) {
  // OPEN_EXISTING never creates the file, so a missing one leaves held() false.
  state_->file = unique_handle(CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
}

held_file::~held_file() = default;

bool held_file::held() const { return state_->file.valid(); }

void held_file::release() { state_->file.reset(); }

}  // namespace vortaline::media::testing
