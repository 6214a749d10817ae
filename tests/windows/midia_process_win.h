/*
 * Starts a program with inheritable pipe ends, feeds or closes its standard input, and waits for
 * it within a time limit. Two threads drain its output meanwhile, and they finish only once every
 * writing end of their pipes is closed. The options decide what standard input does, and the
 * result is filled in fully only after both threads are joined.
 */
#pragma once
// Runs vortaline-midia (or its test build) under Wine with pipes on its three standard streams
// and collects what it wrote, its exit code and how long it ran.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "common/handle_win.h"
#include "support_win.h"

namespace vortaline::testing {

struct midia_result {
  // Also 0xFFFFFFFF when the program could not be started, and 259 when it was ended at the time
  // limit.
  DWORD exit_code = 0;
  bool timed_out = false;
  std::string out;
  std::string err;
  ULONGLONG elapsed_ms = 0;
};

struct midia_options {
  // The bytes below are sent only with kept_open; closed_now gives end of input at once, and none
  // passes a null handle.
  enum class input { closed_now, kept_open, none } stdin_mode = input::kept_open;
  std::string stdin_bytes;     // written right after the start
  // Counted from after the bytes are written; INFINITE keeps the pipe open until the program ends.
  DWORD close_stdin_after_ms = INFINITE;
  DWORD timeout_ms = 60000;
};

inline std::wstring midia_exe() { return bin_folder() + L"\\vortaline-midia.exe"; }
inline std::wstring midia_test_exe() { return bin_folder() + L"\\vortaline-midia-ensaio.exe"; }

inline void drain(HANDLE pipe, std::string* into) {
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0) into->append(buffer, n);
}

inline midia_result run_midia(const std::wstring& exe, const std::vector<std::wstring>& args,
                              const midia_options& options = {}) {
  midia_result result;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr, out_read = nullptr, out_write = nullptr, err_read = nullptr,
         err_write = nullptr;
  CreatePipe(&in_read, &in_write, &inherit, 0);
  CreatePipe(&out_read, &out_write, &inherit, 0);
  CreatePipe(&err_read, &err_write, &inherit, 0);
  unique_handle ir(in_read), iw(in_write), orr(out_read), ow(out_write), er(err_read), ew(err_write);
  // The child must not inherit the test's own ends. With a copy of in_write it would hold its own
  // input open, and closing iw would never give it end of input.
  for (HANDLE h : {in_write, out_read, err_read}) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);

  std::vector<char16_t> line(command_line_capacity, 0);
  std::size_t length = 0;
  append_argument(line.data(), length, std::u16string_view(as_u16(exe.c_str()), exe.size()));
  for (const auto& a : args) append_argument(line.data(), length, std::u16string_view(as_u16(a.c_str()), a.size()));
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = options.stdin_mode == midia_options::input::none ? nullptr : in_read;
  si.hStdOutput = out_write;
  si.hStdError = err_write;
  PROCESS_INFORMATION pi{};
  ULONGLONG start = GetTickCount64();
  if (!CreateProcessW(exe.c_str(), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    result.exit_code = 0xFFFFFFFF;
    return result;
  }
  unique_handle process(pi.hProcess), thread(pi.hThread);
  // The child has its own copies of these ends. If ow or ew stayed open here, the readers would
  // never see the end and the joins below would hang.
  ir.reset();
  ow.reset();
  ew.reset();
  // Reading starts before any waiting, because a child that fills a pipe blocks until someone
  // reads.
  std::thread out_reader(drain, out_read, &result.out);
  std::thread err_reader(drain, err_read, &result.err);
  if (!options.stdin_bytes.empty() && options.stdin_mode == midia_options::input::kept_open) {
    DWORD written = 0;
    WriteFile(in_write, options.stdin_bytes.data(), static_cast<DWORD>(options.stdin_bytes.size()), &written, nullptr);
  }
  if (options.stdin_mode != midia_options::input::kept_open) iw.reset();
  if (iw.valid() && options.close_stdin_after_ms != INFINITE) {
    // Waiting on the process instead of sleeping returns early if it ends first.
    if (WaitForSingleObject(process.get(), options.close_stdin_after_ms) == WAIT_TIMEOUT) iw.reset();
  }
  ULONGLONG spent = GetTickCount64() - start;
  // The limit runs from the start, so 700 ms spent of 60000 leaves 59300. The check for 0 keeps
  // the unsigned subtraction from wrapping.
  DWORD left = spent >= options.timeout_ms ? 0 : options.timeout_ms - static_cast<DWORD>(spent);
  if (WaitForSingleObject(process.get(), left) == WAIT_TIMEOUT) {
    result.timed_out = true;
    TerminateProcess(process.get(), 259);
    WaitForSingleObject(process.get(), 10000);
  }
  result.elapsed_ms = GetTickCount64() - start;
  iw.reset();
  out_reader.join();
  err_reader.join();
  GetExitCodeProcess(process.get(), &result.exit_code);
  return result;
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines, and empty text
// gives none.
inline std::vector<std::string> midia_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace vortaline::testing
