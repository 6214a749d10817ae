/*
 * Makes throwaway installations, runs programs from them under a changed environment, and reads
 * and answers the message boxes those programs show. A run goes from a quoted command line to
 * start_process_retrying, then alternates short waits on the process with scans of its dialogs
 * until it exits or the deadline passes. The background form puts that same run on a thread, while
 * running_program just starts the process and leaves waiting to its owner. Boxes are judged by
 * their colours on the shared screen, so test processes take turns at fixed places through named
 * mutexes. The file and folder helpers carry the setup, and links are made by host programs
 * reached through Wine.
 */
#include "support_win.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "common/handle_win.h"
#include "common/text.h"
#include "../fakes/process_start_win.h"

namespace vortaline::testing {
namespace {


// The search starts at index 3, past a drive prefix such as "C:\". For C:\a\b\c.txt it creates
// C:\a and then C:\a\b; the last component has no backslash after it and is left to the caller.
// Results are ignored because a folder that already exists also counts as a failure here, and the
// caller's own open shows whether the path works.
void make_parent_folders(const std::wstring& path) {
  for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
}


// Low byte first, as zip records require; bits above the sixteenth are dropped.
void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so 0x04034b50 comes out as the bytes 50 4B 03 04.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// ---- message boxes ---------------------------------------------------------------------------

struct box_search {
  DWORD pid;
  std::vector<HWND> found;
};

// "#32770" is the system's window class for dialogs, which message boxes use. Returning TRUE keeps
// the enumeration going, so several boxes of one process are gathered in a single pass.
BOOL CALLBACK collect_boxes(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<box_search*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  if (owner == search->pid && std::wcscmp(cls, L"#32770") == 0 && IsWindowVisible(window)) search->found.push_back(window);
  return TRUE;
}

// The buffer has one element more than the reported length for the terminating null. The second
// call's count decides the final size, since the text can change between the two calls.
std::wstring window_text(HWND window) {
  int n = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  n = GetWindowTextW(window, text.data(), n + 1);
  text.resize(static_cast<std::size_t>(std::max(n, 0)));
  return text;
}

// One of four places at the bottom left of the screen where a box being read shows its icon,
// claimed through a named mutex by one reader at a time. The icons lie on a rising diagonal, so
// no box moved to one place (a box spreads right and down from its icon) covers the icon at
// another, and boxes still waiting in the middle of the screen are far from all four.
class screen_slot {
 public:
  // Tries the four places without blocking, then sleeps 50 ms, for up to 200 rounds or about 10
  // seconds. If no place comes free the object is still built and held() is false, so the caller
  // must check it. An abandoned mutex counts as won: its owner ended without releasing it, and
  // this thread now owns it.
  screen_slot() {
    for (int round = 0; round < 200 && !mutex_; ++round) {
      for (int k = 0; k < 4 && !mutex_; ++k) {
        HANDLE m = CreateMutexW(nullptr, FALSE, (L"Local\\vortaline-tests-box-place-" + std::to_wstring(k)).c_str());
        DWORD wait = m ? WaitForSingleObject(m, 0) : WAIT_FAILED;
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
          mutex_ = m;
          index_ = k;
        } else if (m) {
          CloseHandle(m);
        }
      }
      if (!mutex_) Sleep(50);
    }
  }
  // A mutex can be released only by the thread that took it, so the slot must be destroyed on the
  // thread that built it.
  ~screen_slot() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  screen_slot(const screen_slot&) = delete;
  screen_slot& operator=(const screen_slot&) = delete;
  bool held() const { return mutex_ != nullptr; }
  // Place 0 is (5, 980) and place 3 is (230, 680): each step goes 75 pixels right and 100 up.
  POINT icon_position() const { return POINT{5 + 75 * index_, 980 - 100 * index_}; }

 private:
  HANDLE mutex_ = nullptr;
  int index_ = 0;
};

// The box's icon belongs to the other process, so its handle cannot be inspected here; the
// icon is told by its colours on the screen: red for error, yellow for warning, blue for
// information.
seen_box::icon_kind icon_of(HWND box) {
  HWND icon_control = nullptr;
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    // STM_GETICON is answered with a nonzero handle by a static control showing an icon. The value
    // serves just as a sign that this child is the icon; if several answer, the last one is used.
    if (SendMessageW(child, STM_GETICON, 0, 0) != 0) icon_control = child;
  }
  if (!icon_control) return seen_box::icon_kind::none;
  // Tests run in parallel and every box opens in the middle of the screen, so the box is moved
  // to a place of its own before its colours are read (see screen_slot).
  screen_slot slot;
  RECT r;
  GetWindowRect(icon_control, &r);
  if (slot.held()) {
    RECT whole;
    GetWindowRect(box, &whole);
    POINT icon_at = slot.icon_position();
    // SetWindowPos places the whole window, so the icon's offset inside it is subtracted. With the
    // box at (800, 500) and its icon at (815, 540), place 0 puts the box at (-10, 940) and the
    // icon at (5, 980). Without a slot the box is read where it stands.
    SetWindowPos(box, HWND_TOP, icon_at.x - (r.left - whole.left), icon_at.y - (r.top - whole.top), 0, 0,
                 SWP_NOSIZE | SWP_NOACTIVATE);
  }
  Sleep(300);  // let the box finish painting
  // The first rectangle is stale once the box has moved, so it is measured again before copying.
  GetWindowRect(icon_control, &r);
  int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return seen_box::icon_kind::none;

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The copy comes from the screen, not from the window, so anything lying over the icon would be
  // read in its place. The slot must stay held until this is done.
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  // GetDIBits needs a bitmap that is not selected into a device context, so the old one is put
  // back first.
  SelectObject(memory, old);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height asks for rows from top to bottom. At 32 bits a pixel the rows need no
  // padding, so width * height * 4 bytes is the exact size.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  GetDIBits(memory, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  int red = 0, yellow = 0, blue = 0;
  for (std::size_t k = 0; k + 3 < pixels.size(); k += 4) {
    // The bytes of a pixel come in the order blue, green, red, unused.
    int b = pixels[k], g = pixels[k + 1], rr = pixels[k + 2];
    // The ranges do not overlap, so a pixel counts once at most: red 220, green 60, blue 40 is
    // red, and red 250, green 210, blue 0 is yellow. White, grey and black match none of them,
    // which keeps background and outlines out of the count.
    if (rr > 150 && g < 110 && b < 110) ++red;
    else if (rr > 150 && g > 150 && b < 110) ++yellow;
    else if (b > 150 && rr < 110) ++blue;
  }
  int most = std::max({red, yellow, blue});
  // Fewer than 20 pixels of the leading colour is taken as no readable icon. On a tie, red goes
  // before yellow and yellow before blue.
  if (most < 20) return seen_box::icon_kind::none;
  if (most == red) return seen_box::icon_kind::error;
  if (most == yellow) return seen_box::icon_kind::warning;
  return seen_box::icon_kind::information;
}

seen_box read_box(HWND box) {
  seen_box seen;
  seen.title = window_text(box);
  // 0xFFFF is the identifier of the static control holding a message box's text. If there is no
  // such control the text stays empty, which answer_boxes takes as a box not ready yet.
  seen.text = window_text(GetDlgItem(box, 0xFFFF));
  seen.icon = icon_of(box);
  for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    wchar_t cls[32] = {};
    GetClassNameW(child, cls, 32);
    if (_wcsicmp(cls, L"Button") != 0 || !IsWindowVisible(child)) continue;
    std::wstring caption = window_text(child);
    // Removes the mark for the keyboard shortcut, so "&OK" is recorded as "OK".
    caption.erase(std::remove(caption.begin(), caption.end(), L'&'), caption.end());
    seen.buttons.push_back(caption);
  }
  return seen;
}

// Builds the environment block for a child: this process's variables with the changes laid over
// them. Names compare without regard to case, as Windows treats them, so a change to "PATH"
// replaces an inherited "Path" instead of adding a second entry.
std::vector<wchar_t> environment_with(const std::map<std::wstring, std::wstring>& changes) {
  std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> vars(
      [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; p && *p; p += std::wcslen(p) + 1) {
    std::wstring entry(p);
    // The search skips the first character because Windows keeps entries whose name itself begins
    // with "=". "=C:=C:\dir" splits into the name "=C:" and the value "C:\dir".
    std::size_t eq = entry.find(L'=', 1);
    if (eq == std::wstring::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  if (block) FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : changes) {
    // An empty value in the changes means the child must not have the variable.
    if (value.empty()) vars.erase(name);
    else vars[name] = value;
  }
  std::vector<wchar_t> out;
  for (const auto& [name, value] : vars) {
    std::wstring entry = name + L"=" + value;
    out.insert(out.end(), entry.begin(), entry.end());
    out.push_back(0);
  }
  // One null after the last entry ends the block. The second matters when no variables are left,
  // since an empty block is still two nulls.
  out.push_back(0);
  out.push_back(0);
  return out;
}

}  // namespace

// The CRC-32 that zip uses, worked bit by bit without a table. Empty input gives 0, and
// "123456789" gives 0xCBF43926.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The subtraction turns the low bit into a mask: all ones when it is set, zero otherwise. The
    // polynomial is therefore applied exactly when a one bit is shifted out.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// wchar_t is 16 bits on Windows, so the text can be viewed as UTF-16 in place. The length is
// passed along, so an embedded null does not cut the view short.
std::string narrow(const std::wstring& text) {
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

// The folder of the running test program, with no trailing backslash; the helper programs are
// looked up beside it.
std::wstring bin_folder() {
  wchar_t path[4096];
  DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  std::wstring full(path, n);
  return full.substr(0, full.rfind(L'\\'));
}

temp_folder::temp_folder(const std::wstring& name_hint) : temp_folder(name_hint, std::wstring()) {}

temp_folder::temp_folder(const std::wstring& name_hint, const std::wstring& parent) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // GetTempPathW's result already ends in a backslash, while a given parent gets one here. That
  // parent must exist, because CreateDirectoryW makes just the last component.
  std::wstring base = parent.empty() ? std::wstring(temp) : parent + L"\\";
  static unsigned counter = 0;
  for (;;) {
    // The process id keeps parallel test programs apart and the counter keeps folders of one
    // program apart. A name left by an earlier process with the same id makes the creation fail,
    // and the next number is tried.
    path_ = base + name_hint + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
  }
}

temp_folder::~temp_folder() { delete_tree(path_); }

// Works depth first, because RemoveDirectoryW removes just empty folders. It reports no failures,
// so a file still held open leaves its parent folders in place.
void delete_tree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  find_handle search(FindFirstFileW((path + L"\\*").c_str(), &found));
  if (search.valid()) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        delete_tree(child);
      } else {
        // A read-only file would refuse deletion, so its attributes are reset first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search.get(), &found));
  }
  RemoveDirectoryW(path.c_str());
}

// Makes missing parent folders and replaces an existing file. Nobody else can open the file during
// the write, and a partial write counts as failure.
bool write_file(const std::wstring& path, const std::string& bytes) {
  make_parent_folders(path);
  unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Shares everything, so a file that another process is still writing can be read. A file that
// cannot be opened and an empty file both give an empty string.
std::string read_file(const std::wstring& path) {
  unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return {};
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

// True for folders as well as files.
bool file_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The smallest useful jar: one stored entry, written as a local header with its data, a central
// directory, and an end record. Being stored, its compressed and plain sizes are the same number.
std::string small_zip() {
  const std::string name = "META-INF/MANIFEST.MF";
  const std::string data = "Manifest-Version: 1.0\r\n";
  std::uint32_t crc = crc32(data);
  std::string zip;
  put32(zip, 0x04034b50);
  put16(zip, 10), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
  put32(zip, crc), put32(zip, data.size()), put32(zip, data.size());
  put16(zip, name.size()), put16(zip, 0);
  zip += name + data;
  // Offset of the central directory: 30 bytes of header, 20 of name and 23 of data make 73. The
  // end record must carry this exact value or readers will not find the entry.
  std::uint32_t central = zip.size();
  put32(zip, 0x02014b50);
  put16(zip, 20), put16(zip, 10), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
  put32(zip, crc), put32(zip, data.size()), put32(zip, data.size());
  put16(zip, name.size()), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
  // The second zero is the offset of the entry's local header, which starts the file.
  put32(zip, 0), put32(zip, 0);
  zip += name;
  // 46 bytes of fixed fields and the 20 of the name make 66. It must be taken before the end
  // record is appended.
  std::uint32_t central_size = zip.size() - central;
  put32(zip, 0x06054b50);
  put16(zip, 0), put16(zip, 0), put16(zip, 1), put16(zip, 1);
  put32(zip, central_size), put32(zip, central);
  put16(zip, 0);
  return zip;
}

test_install::test_install(const install_knobs& knobs, const std::wstring& folder_name)
    : root_(L"inst", knobs.parent), folder_(root_.path() + L"\\" + folder_name) {
  // Lays out the installation from the knobs, with the test's stub program standing for the
  // runtime's files. Just the copy in javaw is altered below; java.exe and jvm.dll receive the
  // stub as it was read.
  CreateDirectoryW(folder_.c_str(), nullptr);
  std::string stub = read_file(bin_folder() + L"\\fake_javaw.exe");
  std::string javaw = stub;
  switch (knobs.javaw) {
    case install_knobs::javaw_kind::x64: break;
    case install_knobs::javaw_kind::x86: {
      // Offset 60 of an executable holds the position of its PE header, of which the low 16 bits
      // are read here. The machine type follows the four signature bytes: with the header at 0x80,
      // bytes 0x84 and 0x85 become 4C 01, the value 0x014C stored low byte first.
      std::uint32_t pe = static_cast<unsigned char>(javaw[60]) | (static_cast<unsigned char>(javaw[61]) << 8);
      javaw[pe + 4] = 0x4C;  // IMAGE_FILE_MACHINE_I386
      javaw[pe + 5] = 0x01;
      break;
    }
    case install_knobs::javaw_kind::not_an_image: javaw = "not a program"; break;
    case install_knobs::javaw_kind::missing: break;
  }
  if (knobs.javaw != install_knobs::javaw_kind::missing) write_file(*this / L"runtime\\bin\\javaw.exe", javaw);
  if (knobs.java_exe) write_file(*this / L"runtime\\bin\\java.exe", stub);
  if (knobs.jvm_dll) write_file(*this / L"runtime\\bin\\server\\jvm.dll", stub);
  // An empty jar knob means the default archive, not an empty file; leaving the jar out is done
  // with jar_present.
  if (knobs.jar_present) write_file(*this / L"app\\Vortaline.jar", knobs.jar.empty() ? small_zip() : knobs.jar);
  if (knobs.args_present) write_file(*this / L"app\\Vortaline.args", knobs.args);
  CopyFileW((bin_folder() + L"\\Vortaline.exe").c_str(), exe().c_str(), FALSE);
}

// One pass over the boxes open now. The caller keeps `answered` between passes, because a box can
// still be on screen after its click was posted and would otherwise be recorded twice.
std::vector<seen_box> answer_boxes(DWORD pid, int answer, std::vector<HWND>& answered) {
  std::vector<seen_box> seen_now;
  box_search search{pid, {}};
  EnumWindows(collect_boxes, reinterpret_cast<LPARAM>(&search));
  for (HWND box : search.found) {
    if (std::find(answered.begin(), answered.end(), box) != answered.end()) continue;
    seen_box seen = read_box(box);
    // A box skipped here or below is not added to `answered`, so a later pass reads it again once
    // its title and text are set.
    if (seen.title != L"Vortaline") continue;
    // A box is read once its text is in place; the answer goes to the dialog as a button click.
    if (seen.text.empty()) continue;
    answered.push_back(box);
    seen_now.push_back(seen);
    // Posted rather than sent, so this pass does not wait for the dialog to act. It comes after
    // the reading, since the click closes the box.
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
  }
  return seen_now;
}

run_result run_command_line(const std::wstring& exe, const std::wstring& tail, const run_options& options) {
  run_result result;
  std::vector<char16_t> quoted(quoted_argument_capacity);
  std::size_t n = quote_argument(std::u16string_view(reinterpret_cast<const char16_t*>(exe.c_str())), quoted.data());
  std::wstring line(reinterpret_cast<const wchar_t*>(quoted.data()), n);
  // The tail goes in exactly as given, so the caller decides its spacing and quoting; run_program
  // is the way in for arguments that need quoting.
  if (!tail.empty()) line += L" " + tail;

  std::vector<wchar_t> environment = environment_with(options.env);
  PROCESS_INFORMATION info{};
  if (!start_process_retrying(exe.c_str(), line.data(), CREATE_UNICODE_ENVIRONMENT, environment.data(),
                              options.current_folder.empty() ? nullptr : options.current_folder.c_str(), info)) {
    result.start_error = GetLastError();
    return result;
  }
  result.started = true;
  unique_handle process(info.hProcess);
  unique_handle thread(info.hThread);

  std::vector<HWND> answered;
  ULONGLONG deadline = GetTickCount64() + options.timeout_ms;
  for (;;) {
    // The 100 ms wait also sets the pace of the box scans. Reading a box with an icon sleeps for
    // 300 ms, so a run can pass its deadline by the time of one scan.
    DWORD wait = WaitForSingleObject(process.get(), 100);
    if (wait == WAIT_OBJECT_0) break;
    if (GetTickCount64() >= deadline) {
      TerminateProcess(process.get(), 0xDEAD);
      // TerminateProcess returns before the process is gone. Without this wait the exit code read
      // below could still be the "still active" value, 259, instead of 0xDEAD.
      WaitForSingleObject(process.get(), 10000);
      result.timed_out = true;
      break;
    }
    std::vector<seen_box> seen = answer_boxes(info.dwProcessId, options.answer, answered);
    result.boxes.insert(result.boxes.end(), seen.begin(), seen.end());
  }
  GetExitCodeProcess(process.get(), &result.exit_code);
  return result;
}

held_by_other_process::held_by_other_process(const std::wstring& mode, const std::wstring& target,
                                             const temp_folder& scratch) {
  static unsigned counter = 0;
  // The number gives each holder its own ready file, so one cannot take another's answer for its
  // own.
  const std::wstring ready = scratch / (L"ready-" + std::to_wstring(++counter));
  std::wstring line = L"lock_holder \"" + mode + L"\" \"" + target + L"\" \"" + ready + L"\"";
  PROCESS_INFORMATION info{};
  const std::wstring exe = bin_folder() + L"\\lock_holder.exe";
  if (!start_process_retrying(exe.c_str(), line.data(), 0, nullptr, nullptr, info)) return;
  process_ = info.hProcess;
  CloseHandle(info.hThread);
  // The ready file is complete once it holds something.
  for (int k = 0; k < 600 && (answer_ = read_file(ready)).empty(); ++k) {
    if (WaitForSingleObject(process_, 50) == WAIT_OBJECT_0) break;
  }
}

void held_by_other_process::kill() {
  if (!process_) return;
  TerminateProcess(process_, 1);
  // The process's handles are released when it has really ended, so kill() waits before telling
  // its caller that the target is free.
  WaitForSingleObject(process_, 10000);
  CloseHandle(process_);
  // Clearing the handle makes a second kill() do nothing.
  process_ = nullptr;
}

// The Unix path of a Windows path, through the conversion this Wine exports.
std::string unix_path_of(const std::wstring& path) {
  using convert = char*(CDECL*)(const wchar_t*);
  // Looked up at run time because this export belongs to Wine; where it is absent the result is an
  // empty path.
  FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name");
  auto to_unix = reinterpret_cast<convert>(reinterpret_cast<void*>(found));
  if (!to_unix) return {};
  char* converted = to_unix(path.c_str());
  if (!converted) return {};
  std::string out = converted;
  // The converted name is allocated on the process heap and belongs to the caller, so it is freed
  // after being copied.
  HeapFree(GetProcessHeap(), 0, converted);
  return out;
}

// Runs a host program; this Wine does not report when a host process ends, so the caller waits
// for its effect instead.
void run_host(const std::wstring& program, std::wstring line) {
  PROCESS_INFORMATION info{};
  // `line` is taken by value because CreateProcessW may write into the command line buffer.
  if (!start_process_retrying(program.c_str(), line.data(), 0, nullptr, nullptr, info)) return;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

namespace {

std::wstring widened(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Waits up to about 5 seconds (200 times 25 ms) for a path to appear, or to disappear when
// `present` is false. This is how the effect of a host program is noticed.
bool wait_for_attributes(const std::wstring& path, bool present) {
  for (int k = 0; k < 200; ++k) {
    if ((GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) == present) return true;
    Sleep(25);
  }
  return false;
}

}  // namespace

unix_folder_link::unix_folder_link(const std::wstring& target, const std::wstring& link) {
  const std::string unix_target = unix_path_of(target);
  // The link does not exist yet, so its parent is converted and the last component is added by
  // hand.
  const std::string parent = unix_path_of(link.substr(0, link.rfind(L'\\')));
  // Leaving here keeps unix_link_ empty, which tells the destructor there is nothing to remove.
  if (unix_target.empty() || parent.empty()) return;
  unix_link_ = parent + "/" + narrow(link.substr(link.rfind(L'\\') + 1));
  run_host(L"Z:\\bin\\ln", L"ln -s \"" + widened(unix_target) + L"\" \"" + widened(unix_link_) + L"\"");
  made_ = wait_for_attributes(link, true);
  link_ = link;
}

unix_folder_link::~unix_folder_link() {
  if (unix_link_.empty()) return;
  // Without a recursive option rm removes the link itself and leaves the target folder alone.
  run_host(L"Z:\\bin\\rm", L"rm -f \"" + widened(unix_link_) + L"\"");
  // The link must be gone before its enclosing folder is cleared: delete_tree enters anything
  // marked as a directory, and through a link it would delete the target's files.
  wait_for_attributes(link_, false);
}

seen_box read_message_box(HWND box) { return read_box(box); }

run_result run_program(const std::wstring& exe, const std::vector<std::wstring>& args, const run_options& options) {
  std::vector<char16_t> line(command_line_capacity);
  std::size_t length = 0;
  for (const std::wstring& arg : args) {
    // `length` carries the end of the line from one call to the next. The program's own name is
    // put in front later, by run_command_line.
    append_argument(line.data(), length, std::u16string_view(reinterpret_cast<const char16_t*>(arg.c_str()), arg.size()));
  }
  return run_command_line(exe, std::wstring(reinterpret_cast<const wchar_t*>(line.data()), length), options);
}

struct background_run::state {
  // Written by the thread and read after the join; `done` is atomic because finished() looks at it
  // while the thread may still be running.
  run_result result;
  std::atomic<bool> done{false};
  std::thread thread;
};

background_run::background_run(const std::wstring& exe, const std::vector<std::wstring>& args,
                               const run_options& options)
    : state_(std::make_unique<state>()) {
  state* s = state_.get();
  // Program, arguments and options are captured by copy, since the caller's objects may be gone
  // while the thread runs. The state is captured by its heap address, which outlives the thread
  // because the destructor joins.
  s->thread = std::thread([s, exe, args, options] {
    s->result = run_program(exe, args, options);
    s->done = true;
  });
}

// Destroying a thread that is still joinable would end the whole test program, so this blocks
// until the run is over, at worst for about its timeout.
background_run::~background_run() { wait(); }

bool background_run::finished() const { return state_->done; }

run_result background_run::wait() {
  // After the first join the thread is no longer joinable, so later calls return the same result
  // at once.
  if (state_->thread.joinable()) state_->thread.join();
  return state_->result;
}

running_program::running_program(const std::wstring& exe, const std::vector<std::wstring>& args,
                                 const run_options& options) {
  std::vector<char16_t> line(command_line_capacity);
  std::size_t length = 0;
  // The program's path goes first as an ordinary argument, because the child expects its own name
  // at the start of the command line.
  append_argument(line.data(), length, std::u16string_view(reinterpret_cast<const char16_t*>(exe.c_str()), exe.size()));
  for (const std::wstring& arg : args) {
    append_argument(line.data(), length, std::u16string_view(reinterpret_cast<const char16_t*>(arg.c_str()), arg.size()));
  }
  std::vector<wchar_t> environment = environment_with(options.env);
  PROCESS_INFORMATION info{};
  if (!start_process_retrying(exe.c_str(), reinterpret_cast<wchar_t*>(line.data()), CREATE_UNICODE_ENVIRONMENT,
                              environment.data(),
                              options.current_folder.empty() ? nullptr : options.current_folder.c_str(), info)) {
    return;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  pid_ = info.dwProcessId;
}

running_program::~running_program() {
  if (!process_) return;
  // A wait of zero just asks whether the process is still running; one that already ended keeps
  // its own exit code.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_, 0xDEAD);
    WaitForSingleObject(process_, 10000);
  }
  CloseHandle(process_);
}

// False both when the time runs out and when the program never started. Message boxes are not
// answered meanwhile, so a program showing one stays until something else closes it.
bool running_program::wait(DWORD ms) { return process_ && WaitForSingleObject(process_, ms) == WAIT_OBJECT_0; }

}  // namespace vortaline::testing
