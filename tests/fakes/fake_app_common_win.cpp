// The stand-in application's script, files and sockets.
#include "fake_app_win.h"

#include <bcrypt.h>
#include <ws2tcpip.h>

#include <cstdlib>

namespace fake_app {

// Cuts the program's path at its last backslash: C:\V\runtime\bin\x.exe gives C:\V\runtime\bin.
std::wstring own_folder() {
  wchar_t path[32768];
  DWORD n = GetModuleFileNameW(nullptr, path, 32768);
  std::wstring full(path, n);
  return full.substr(0, full.rfind(L'\\'));
}

// A file that cannot be opened and an empty one both give an empty string, so callers cannot tell
// them apart. The share flags let it be read while another process has it open for writing.
std::string read_whole(const std::wstring& path) {
  unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return {};
  std::string bytes;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

// Replaces whatever the file held, and gives up silently when it cannot be opened. Empty bytes
// still create the file, which is how the update code makes its markers.
void write_whole(const std::wstring& path, const std::string& bytes) {
  unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 CREATE_ALWAYS, 0, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring wide(const std::string& text) {
  // The first call only counts UTF-16 units and the second fills them in. With explicit sizes no
  // terminator is counted; empty text gives n = 0 and so an empty result.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Drops the last two path parts: C:\V\runtime\bin becomes C:\V.
std::wstring install_folder_of(const std::wstring& bin) {
  std::wstring runtime = bin.substr(0, bin.rfind(L'\\'));
  return runtime.substr(0, runtime.rfind(L'\\'));
}

script read_script(const std::wstring& folder) {
  script s;
  std::string text = read_whole(folder + L"\\fake-app.txt");
  std::string shipped = read_whole(install_folder_of(folder) + L"\\app\\fake-app.txt");
  // The shipped text goes last, so its value for a key such as lifetime_ms wins, while print and
  // bad_callback lines add up. The added LF keeps a first file without a final LF from merging its
  // last line with the next.
  if (!shipped.empty()) text += "\n" + shipped;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Only the first space splits: "end code 3" gives key end and value "code 3", whose number
    // starts at offset 5. A line without a space is all key, with an empty value.
    std::size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    // Comma expressions keep two assignments in one branch: "callback relay" turns on both
    // call_back and relay_callback, "callback never" turns both off. Unknown keys match no branch
    // and are ignored.
    if (key == "print") s.print.push_back(value);
    else if (key == "callback") s.call_back = value != "never", s.relay_callback = value == "relay";
    else if (key == "callback_delay_ms") s.callback_delay_ms = std::strtoul(value.c_str(), nullptr, 10);
    else if (key == "bad_callback") s.bad_callbacks.push_back(value);
    else if (key == "ready_reply") s.ready_reply = value;
    else if (key == "open_reply") s.open_reply = value;
    else if (key == "record") s.write_record = value != "no";
    else if (key == "lifetime_ms") s.lifetime_ms = std::strtoll(value.c_str(), nullptr, 10);
    else if (key == "end" && value == "crash") s.crash = true;
    else if (key == "end" && value.rfind("code ", 0) == 0) s.end_code = std::strtoul(value.c_str() + 5, nullptr, 10);
    else if (key == "end" && value == "normal") s.crash = false, s.end_code = 0;
    else if (key == "update") s.update_package = wide(value);
    else if (key == "update_work") s.update_work = wide(value);
    else if (key == "update_versao") s.update_versao = value;
    else if (key == "update_buildid") s.update_buildid = value;
    else if (key == "status_reply") s.status_reply = value;
    else if (key == "status_idle_clients") s.status_idle_clients = std::atoi(value.c_str());
    else if (key == "on_ready") s.exit_on_ready = value != "stay";
    else if (key == "confirm") s.confirm = value == "yes";
    else if (key == "confirm_delay_ms") s.confirm_delay_ms = std::strtoul(value.c_str(), nullptr, 10);
    else if (key == "relay") s.relay_port = static_cast<std::uint16_t>(std::strtoul(value.c_str(), nullptr, 10));
  }
  return s;
}

std::string utf8(const std::wstring& text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// ---- sockets -----------------------------------------------------------------------------------

void limit_reads(SOCKET s) {
  // Winsock takes this timeout as a DWORD of milliseconds; once it runs out recv fails, and
  // read_line returns false.
  DWORD limit = read_limit_ms;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}

unique_socket loopback_socket() {
  unique_socket s = vortaline::new_tcp_socket();
  if (s) limit_reads(s.get());
  return s;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// Reads one line (without its LF) and keeps every byte read in `record`. It looks at what has
// arrived and takes up to the LF in one call, as an application reading through a buffer would:
// a byte per call costs a round trip to the Wine server each, and a list of 1,000 paths would
// then take longer than the launcher gives a send.
bool read_line(SOCKET s, std::string& line, std::string& record) {
  line.clear();
  char chunk[4096];
  for (;;) {
    // Peeking leaves the bytes queued, so what follows the LF stays for the next call. With AB,
    // LF, CD, LF queued, seen is 6 and take is 3; line gets AB, and CD with its LF stays.
    int seen = recv(s, chunk, sizeof chunk, MSG_PEEK);
    if (seen <= 0) return false;
    int take = seen;
    for (int k = 0; k < seen; ++k) {
      if (chunk[k] == '\n') {
        take = k + 1;
        break;
      }
    }
    if (recv(s, chunk, take, 0) != take) return false;
    record.append(chunk, static_cast<std::size_t>(take));
    if (chunk[take - 1] == '\n') {
      line.append(chunk, static_cast<std::size_t>(take - 1));
      return true;
    }
    // No LF yet: the whole chunk is consumed and the loop goes on, so a line may be longer than
    // chunk.
    line.append(chunk, static_cast<std::size_t>(take));
  }
}

bool send_text(SOCKET s, const std::string& text) {
  return send(s, text.data(), static_cast<int>(text.size()), 0) == static_cast<int>(text.size());
}

std::string random_token() {
  unsigned char bytes[16];
  BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  static const char digits[] = "0123456789abcdef";
  std::string token;
  // Each byte gives two hex digits, high half first: 0xA7 becomes a7, so the token is 32
  // characters long.
  for (unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

}  // namespace fake_app
