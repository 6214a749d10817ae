// The stand-in desktop application, built as runtime\bin\javaw.exe of a test installation.
//
// It is also the reference peer of the launcher's contract: everything the real application must
// do towards Vortaline.exe happens here, in the order it must happen.
//
//   1. Read the properties it was started with: -Dvortaline.abertura.porta=<port> and
//      -Dvortaline.abertura.token=<ready token>:<answer token> (both absent when the program is
//      started without the launcher).
//   2. Open its own hand-off port on 127.0.0.1 and write its instance record
//      %LOCALAPPDATA%\Vortaline\instancias\<its process id>.txt = "<port>\n<32 hex token>\n",
//      written under another name and renamed, so that no reader sees half a record; the record
//      exists before the readiness callback, so a launcher that waits on the session mutex finds it.
//   3. Readiness callback: connect to 127.0.0.1:<port>, send "VORTALINE-PRONTO 1\n<ready token>\n",
//      read "<answer token>\n<count>\n" and <count> paths, each "\n"-terminated UTF-8, check the
//      answer token, then reply "ACEITO <count>\n" (or "RECUSADO\n").
//   4. Serve open requests on its port: "VORTALINE-ABRIR 1\n<its token>\n<count>\n<paths>"; answer
//      "ACEITO <count>\n", "RECUSADO\n", or "TROCANDO\n" when it is closing to be replaced.
//      A count of 0 asks it to show its window.
//   5. Remove its record when it ends. Its exit code becomes the launcher's: 0 and 64 are normal
//      ends, anything else is reported to the user as a crash.
//
// Its side of an update, in the order the real application must do it:
//
//   U1. Download the update and stage it in a folder of its own (here: copy the package folder
//       named by the script into <work>\preparo): the new files under app\ and drivers\, with
//       manifesto.txt and manifesto.sig beside them. Forget any outcome record and confirmation
//       left by an earlier update (delete <work>\resultado.json and <work>\pendente.txt).
//   U2. Open a listener on 127.0.0.1 at a port the system chooses, and draw a fresh secret of 32
//       lowercase hex digits. Nothing else may learn the secret: it is the only thing that tells
//       the orchestrator this application from any other program on the machine.
//   U3. Write the intent file <work>\intencao.txt (UTF-8, LF line ends, nothing after the last LF):
//         VORTALINE-INTENCAO 1
//         buildid <build of the update>
//         versao <version of the update>
//         preparo <staging folder>
//         resultado <where the orchestrator writes the outcome record>
//         pendente <where the new version writes its confirmation>
//         porta <the listener's port>
//         segredo <the secret>
//         pid_jvm <process id of this runtime>
//         pid_x86 <process id of the 32-bit runtime, 0 when none runs>
//   U4. Start <install folder>\Vortaline.exe --vortaline-orquestrar <intent file>, inheriting
//       nothing; do not wait for its end, but stop waiting for its connection if it ends first
//       (an intent it refuses ends it with 209 before it connects).
//   U5. Any local program can connect to the listener, so serve every client at once, none
//       waiting for another: read three lines from each ("VORTALINE-ATUALIZAR 1", the secret,
//       "ORQUESTRADOR"), each line within 5 s and all of it within the wait for the orchestrator
//       (60 s, or until its process ends). The client whose three lines all match is the
//       orchestrator: answer it "ACEITO\n" (or "RECUSADO <code>\n" to refuse the update), then
//       close the listener and every other client. A client that sends anything else, too long
//       a line or a NUL, or is late, is closed without a word as soon as that is known.
//   U6. Read event lines ("<NAME>[ <argument>]\n") until the orchestrator closes the connection,
//       and show progress from them. PRONTO-PARA-TROCAR means: close now, this runtime, the
//       32-bit one and every other window of this installation, within 90 s (the files are
//       swapped once they are all gone; answer "TROCANDO" to open requests meanwhile). UAC-RECUSADO,
//       SEM-PERMISSAO, ELEVACAO-FALHOU <n> and FALHOU <reason> end the update with the application
//       still running on the old version.
//   U7. Started again (by the orchestrator, after the swap) as the new version: once it has come
//       up well enough to be used, write the confirmation file at the intent's pendente path,
//       exactly "VORTALINE-CONFIRMADO 1\nbuildid <build>\nversao <version>\n", within 90 s of
//       the reopening. Without it the update is kept unconfirmed; if the new version dies, it is
//       undone and the old version is started again.
//   U8. At any later start, read the outcome record at resultado: one line of JSON with
//       "desfecho", "versao_alvo", "buildid", "motivo" and "horario".
//
// What a test controls: a script beside the executable, "fake-app.txt", one "key value" per
// line, read once at start:
//   print <text>            a line on standard output (the launcher's log), before calling back
//   callback now|never      default now
//   callback_delay_ms <n>   wait before calling back
//   bad_callback wrong_token|cr_before_lf   a failing callback made before the real one (repeatable)
//   ready_reply accept|refuse|silent        reply to the readiness answer (default accept)
//   open_reply accept|refuse|silent|swap_and_exit|accept_nul   reply to open requests (default
//                           accept); accept_nul is the acceptance followed by a NUL and junk
//                           before the LF, which is no acceptance
//   record yes|no           write the instance record (default yes)
//   lifetime_ms <n>         keep serving this long after the callback; -1: until "fake-app.stop"
//                           appears beside the executable (default 0)
//   end code <n> | end crash   how it ends (default code 0); crash is an access violation
//   update <package folder>  run an update from this downloaded package (once per work folder:
//                           "update.started" in the work folder marks it)
//   update_work <folder>    the update's own folder (preparo, intent, outcome, confirmation)
//   update_versao <v>, update_buildid <n>   what the package holds
//   status_reply accept|refuse|wrong|silent   answer to the orchestrator's hello (default
//                           accept; wrong is "ACEITO " with a space, which is no acceptance)
//   status_idle_clients <n> connections to its own status listener that never say a word, made
//                           before it starts the orchestrator (any local program could)
//   on_ready exit|stay      at PRONTO-PARA-TROCAR (default exit; stay keeps it running)
//   confirm yes|no          started as the version the intent names (app\VERSAO.txt says so),
//                           write the confirmation (default no)
//   confirm_delay_ms <n>    wait before confirming
//   relay <port>            forward each connection to its hand-off port, byte for byte both
//                           ways, to 127.0.0.1:<port> instead of answering it: the listener of
//                           another program (a JVM outside Wine) then serves the launchers, while
//                           this process owns the port they reach
//   callback relay          instead of calling back itself, take one connection (within 60 s) on
//                           a port of its own, recorded as <pid>.callback-relay, and carry it to
//                           the launcher's callback port byte for byte both ways: another program
//                           then makes the callback, over a connection this process owns
// The script is runtime\bin\fake-app.txt followed by app\fake-app.txt when there is one, so an
// update can ship a new version's behaviour as one of its files.
//
// What it records for the test, in "fake-app-log" beside the executable, per process id:
//   <pid>.args.txt (one argument a line), <pid>.env.txt (one variable a line), <pid>.port (its
//   hand-off port),
//   <pid>-<n>-<callback|open>.received and .sent (the bytes of each exchange), <pid>.ready once
//   the callback is done, <pid>.end with the code it is about to end with; in the update's work
//   folder: "orquestrador.pid", "status.recebido" (the orchestrator's hello), "eventos" (each
//   event line as it arrives), "eventos.fim" once the status exchange is over, and for each start "<pid>.resultado" (the outcome record it found).
#include <winsock2.h>
#include <windows.h>
#include <bcrypt.h>
#include <shellapi.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/handle_win.h"
#include "common/loopback_win.h"
#include "process_start_win.h"

namespace {

using vortaline::unique_handle;
using vortaline::unique_local;
using vortaline::unique_socket;

// ---- the script -----------------------------------------------------------------------------

struct script {
  std::vector<std::string> print;
  bool call_back = true;
  DWORD callback_delay_ms = 0;
  std::vector<std::string> bad_callbacks;
  std::string ready_reply = "accept";
  std::string open_reply = "accept";
  bool write_record = true;
  long long lifetime_ms = 0;
  bool crash = false;
  DWORD end_code = 0;
  std::wstring update_package;
  std::wstring update_work;
  std::string update_versao = "10.2.0";
  std::string update_buildid = "200";
  std::string status_reply = "accept";
  int status_idle_clients = 0;
  bool exit_on_ready = true;
  bool confirm = false;
  DWORD confirm_delay_ms = 0;
  std::uint16_t relay_port = 0;
  bool relay_callback = false;
};

std::wstring own_folder() {
  wchar_t path[32768];
  DWORD n = GetModuleFileNameW(nullptr, path, 32768);
  std::wstring full(path, n);
  return full.substr(0, full.rfind(L'\\'));
}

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

void write_whole(const std::wstring& path, const std::string& bytes) {
  unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                 CREATE_ALWAYS, 0, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The install folder around runtime\bin.
std::wstring install_folder_of(const std::wstring& bin) {
  std::wstring runtime = bin.substr(0, bin.rfind(L'\\'));
  return runtime.substr(0, runtime.rfind(L'\\'));
}

script read_script(const std::wstring& folder) {
  script s;
  std::string text = read_whole(folder + L"\\fake-app.txt");
  std::string shipped = read_whole(install_folder_of(folder) + L"\\app\\fake-app.txt");
  if (!shipped.empty()) text += "\n" + shipped;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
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

// ---- recording for the test ------------------------------------------------------------------

struct recorder {
  std::wstring folder;
  std::wstring prefix;  // folder\<pid>
  int exchanges = 0;

  void save(const std::wstring& suffix, const std::string& bytes) const { write_whole(prefix + suffix, bytes); }
  void exchange(const char* kind, const std::string& received, const std::string& sent) {
    std::wstring name = L"-" + std::to_wstring(++exchanges) + L"-" + std::wstring(kind, kind + std::strlen(kind));
    save(name + L".received", received);
    save(name + L".sent", sent);
  }
};

// ---- sockets ---------------------------------------------------------------------------------

constexpr DWORD read_limit_ms = 20000;

// Every read of the stand-in gives up after 20 s, so a test never hangs on it.
void limit_reads(SOCKET s) {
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
    line.append(chunk, static_cast<std::size_t>(take));
  }
}

bool send_text(SOCKET s, const std::string& text) {
  return send(s, text.data(), static_cast<int>(text.size()), 0) == static_cast<int>(text.size());
}

// "<count>\n" and that many paths; false when the list is malformed.
bool read_file_list(SOCKET s, std::vector<std::string>& paths, std::string& record) {
  std::string line;
  if (!read_line(s, line, record) || line.empty() || line.size() > 4) return false;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
  }
  int count = std::atoi(line.c_str());
  if (count > 1000) return false;
  for (int k = 0; k < count; ++k) {
    if (!read_line(s, line, record) || line.empty()) return false;
    paths.push_back(line);
  }
  return true;
}

std::string reply_for(const std::string& kind, std::size_t count) {
  if (kind == "accept") return "ACEITO " + std::to_string(count) + "\n";
  if (kind == "accept_nul") return "ACEITO " + std::to_string(count) + std::string(1, '\0') + std::string(100, 'x') + "\n";
  if (kind == "refuse") return "RECUSADO\n";
  if (kind == "swap_and_exit") return "TROCANDO\n";
  return "";  // silent
}

std::string random_token() {
  unsigned char bytes[16];
  BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  static const char digits[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : bytes) {
    token += digits[b >> 4];
    token += digits[b & 15];
  }
  return token;
}

// ---- the application -------------------------------------------------------------------------

struct properties {
  std::uint16_t callback_port = 0;
  std::string ready_token, answer_token;
};

properties read_properties(int argc, wchar_t** argv) {
  properties p;
  const std::wstring port_key = L"-Dvortaline.abertura.porta=", token_key = L"-Dvortaline.abertura.token=";
  for (int k = 1; k < argc; ++k) {
    std::wstring arg = argv[k];
    if (arg.rfind(port_key, 0) == 0) p.callback_port = static_cast<std::uint16_t>(std::wcstoul(arg.c_str() + port_key.size(), nullptr, 10));
    if (arg.rfind(token_key, 0) == 0) {
      std::string tokens = utf8(arg.substr(token_key.size()));
      std::size_t colon = tokens.find(':');
      if (colon != std::string::npos) {
        p.ready_token = tokens.substr(0, colon);
        p.answer_token = tokens.substr(colon + 1);
      }
    }
  }
  return p;
}

// One readiness callback. `flaw` makes a failing attempt: the launcher must drop it and go on
// waiting for the real one.
void call_back(const properties& p, const script& s, recorder& rec, const std::string& flaw) {
  unique_socket owned = loopback_socket();
  SOCKET connection = owned.get();
  sockaddr_in to = loopback(p.callback_port);
  if (connect(connection, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return;
  std::string sent = flaw == "cr_before_lf" ? "VORTALINE-PRONTO 1\r\n" + p.ready_token + "\r\n"
                     : flaw == "wrong_token" ? "VORTALINE-PRONTO 1\n" + std::string(32, '0') + "\n"
                                             : "VORTALINE-PRONTO 1\n" + p.ready_token + "\n";
  std::string received, line;
  std::vector<std::string> paths;
  if (send_text(connection, sent) && flaw.empty() && read_line(connection, line, received) && line == p.answer_token &&
      read_file_list(connection, paths, received)) {
    std::string reply = reply_for(s.ready_reply, paths.size());
    if (!reply.empty() && send_text(connection, reply)) sent += reply;
  } else if (!flaw.empty()) {
    char c;
    while (recv(connection, &c, 1, 0) == 1) received += c;  // the launcher closes the connection
  }
  owned.reset();
  rec.exchange("callback", received, sent);
}

// One open request on the hand-off port. Returns false when the application must end now.
bool serve_open_request(SOCKET listener, const std::string& token, const script& s, recorder& rec) {
  unique_socket accepted(accept(listener, nullptr, nullptr));
  if (!accepted) return true;
  SOCKET c = accepted.get();
  limit_reads(c);
  std::string received, sent, line;
  std::vector<std::string> paths;
  bool keep_running = true;
  if (read_line(c, line, received) && line == "VORTALINE-ABRIR 1" && read_line(c, line, received) && line == token &&
      read_file_list(c, paths, received)) {
    sent = reply_for(s.open_reply, paths.size());
    if (!sent.empty()) send_text(c, sent);
    keep_running = s.open_reply != "swap_and_exit";
  }
  accepted.reset();
  rec.exchange("open", received, sent);
  return keep_running;
}

// Carries the bytes of `from` to `onward` and back, until both sides have finished sending or
// nothing moves for 20 s; records them as one exchange of `kind`.
void carry(SOCKET from, SOCKET onward, const char* kind, recorder& rec) {
  const SOCKET ends[2] = {from, onward};
  bool sending[2] = {true, true};
  std::string carried[2];
  char chunk[4096];
  while (sending[0] || sending[1]) {
    fd_set readable;
    FD_ZERO(&readable);
    for (int k = 0; k < 2; ++k) {
      if (sending[k]) FD_SET(ends[k], &readable);
    }
    timeval limit{static_cast<long>(read_limit_ms / 1000), 0};
    if (select(0, &readable, nullptr, nullptr, &limit) <= 0) break;
    for (int k = 0; k < 2; ++k) {
      if (!sending[k] || !FD_ISSET(ends[k], &readable)) continue;
      const int got = recv(ends[k], chunk, sizeof chunk, 0);
      if (got <= 0) {
        sending[k] = false;
        shutdown(ends[1 - k], SD_SEND);
        continue;
      }
      carried[k].append(chunk, static_cast<std::size_t>(got));
      if (!send_text(ends[1 - k], std::string(chunk, static_cast<std::size_t>(got)))) sending[0] = sending[1] = false;
    }
  }
  rec.exchange(kind, carried[0], carried[1]);
}

// One connection to the hand-off port carried to 127.0.0.1:<port> and its answers carried back.
void relay_connection(SOCKET listener, std::uint16_t port, recorder& rec) {
  unique_socket accepted(accept(listener, nullptr, nullptr));
  if (!accepted) return;
  unique_socket onward = loopback_socket();
  const sockaddr_in to = loopback(port);
  if (!onward || connect(onward.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return;
  carry(accepted.get(), onward.get(), "relay", rec);
}

// The readiness callback made by another program through this process: one connection taken on
// a port of its own (recorded as <pid>.callback-relay) and carried to the launcher's callback port.
void relay_callback(const properties& p, recorder& rec) {
  unique_socket listener = loopback_socket();
  sockaddr_in address = loopback(0);
  int size = sizeof address;
  if (!listener || bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.get(), 1) != 0 || getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  rec.save(L".callback-relay", std::to_string(ntohs(address.sin_port)));
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(listener.get(), &readable);
  timeval limit{60, 0};
  if (select(0, &readable, nullptr, nullptr, &limit) != 1) return;
  unique_socket accepted(accept(listener.get(), nullptr, nullptr));
  if (!accepted) return;
  unique_socket onward = loopback_socket();
  const sockaddr_in to = loopback(p.callback_port);
  if (!onward || connect(onward.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return;
  carry(accepted.get(), onward.get(), "callback-relay", rec);
}

// ---- the application's side of an update ------------------------------------------------------

// Appends and closes at once, so a reader sees each line as soon as it is there.
void append_whole(const std::wstring& path, const std::string& bytes) {
  unique_handle file(CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_ALWAYS, 0, nullptr));
  if (!file) return;
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool copy_tree(const std::wstring& from, const std::wstring& to) {
  CreateDirectoryW(to.c_str(), nullptr);
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((from + L"\\*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = copy_tree(from + L"\\" + name, to + L"\\" + name) && ok;
    } else {
      ok = CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) && ok;
    }
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return ok;
}

// The value of the line "<key> <value>" of an LF-separated text; empty when there is none.
std::string field(const std::string& text, const std::string& key) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, key.size() + 1, key + " ") == 0) return text.substr(at + key.size() + 1, end - at - key.size() - 1);
    at = end + 1;
  }
  return {};
}

std::string hello_reply(const std::string& kind) {
  if (kind == "accept") return "ACEITO\n";
  if (kind == "refuse") return "RECUSADO segredo-errado\n";
  if (kind == "wrong") return "ACEITO \n";
  return "";  // silent
}

// U5: the orchestrator among the clients of the status listener. Every client is read at once, a
// byte at a time as its bytes come, so a silent one costs the others nothing; each line within
// 5 s, the whole wait 60 s or until the orchestrator's process ends. `hello` gets the
// orchestrator's three lines as received. No socket when it never proved itself.
unique_socket accept_orchestrator(SOCKET listener, HANDLE orchestrator, const std::string& secret,
                                  std::string& hello) {
  struct client {
    unique_socket socket;
    std::string received;
    int lines = 0;
    ULONGLONG line_due = 0;
  };
  constexpr std::size_t most_clients = 32;  // more, and the one waiting longest is closed
  constexpr ULONGLONG line_ms = 5000;
  constexpr std::size_t longest_hello = 200;
  std::vector<client> clients;
  u_long non_blocking = 1;
  if (ioctlsocket(listener, FIONBIO, &non_blocking) != 0) return {};
  const ULONGLONG give_up = GetTickCount64() + 60000;
  while (GetTickCount64() < give_up && WaitForSingleObject(orchestrator, 0) != WAIT_OBJECT_0) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    for (const client& c : clients) FD_SET(c.socket.get(), &readable);
    timeval tick{0, 100000};
    select(0, &readable, nullptr, nullptr, &tick);
    for (;;) {
      unique_socket fresh(accept(listener, nullptr, nullptr));
      if (!fresh) break;
      if (ioctlsocket(fresh.get(), FIONBIO, &non_blocking) != 0) continue;
      if (clients.size() == most_clients) clients.erase(clients.begin());
      clients.push_back({std::move(fresh), {}, 0, GetTickCount64() + line_ms});
    }
    for (auto c = clients.begin(); c != clients.end();) {
      bool drop = false;
      char byte = 0;
      while (c->lines < 3 && !drop) {
        int got = recv(c->socket.get(), &byte, 1, 0);
        if (got != 1) {
          drop = got == 0 || WSAGetLastError() != WSAEWOULDBLOCK;
          break;
        }
        c->received += byte;
        if (byte == '\n') {
          ++c->lines;
          c->line_due = GetTickCount64() + line_ms;
        }
        drop = byte == 0 || c->received.size() > longest_hello;
      }
      if (!drop && c->lines == 3) {
        if (c->received == "VORTALINE-ATUALIZAR 1\n" + secret + "\nORQUESTRADOR\n") {
          u_long blocking = 0;
          if (ioctlsocket(c->socket.get(), FIONBIO, &blocking) != 0) return {};
          hello = c->received;
          return std::move(c->socket);
        }
        drop = true;
      }
      if (drop || GetTickCount64() >= c->line_due) {
        c = clients.erase(c);
      } else {
        ++c;
      }
    }
  }
  return {};
}

// U1 to U6. Returns true when the application must close now (PRONTO-PARA-TROCAR).
bool run_update(const script& s, const std::wstring& install) {
  const std::wstring& work = s.update_work;
  CreateDirectoryW(work.c_str(), nullptr);
  const std::wstring marker = work + L"\\update.started";
  if (GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES) return false;  // one update per work folder
  write_whole(marker, "");

  // U1: stage, and forget what an earlier update left.
  const std::wstring preparo = work + L"\\preparo", intent_path = work + L"\\intencao.txt";
  const std::wstring resultado = work + L"\\resultado.json", pendente = work + L"\\pendente.txt";
  copy_tree(s.update_package, preparo);
  DeleteFileW(resultado.c_str());
  DeleteFileW(pendente.c_str());

  // U2: the status listener and the secret.
  unique_socket listener = vortaline::new_tcp_socket();
  sockaddr_in address = loopback(0);
  int size = sizeof address;
  if (!listener || bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.get(), 4) != 0 || getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return false;
  }
  const std::string secret = random_token();
  std::vector<unique_socket> idle;
  for (int k = 0; k < s.status_idle_clients; ++k) {
    idle.push_back(loopback_socket());
    sockaddr_in to = loopback(ntohs(address.sin_port));
    if (!idle.back() || connect(idle.back().get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return false;
  }

  // U3: the intent.
  const std::string intent = "VORTALINE-INTENCAO 1\nbuildid " + s.update_buildid + "\nversao " + s.update_versao +
                             "\npreparo " + utf8(preparo) + "\nresultado " + utf8(resultado) + "\npendente " +
                             utf8(pendente) + "\nporta " + std::to_string(ntohs(address.sin_port)) + "\nsegredo " +
                             secret + "\npid_jvm " + std::to_string(GetCurrentProcessId()) + "\npid_x86 0\n";
  write_whole(intent_path, intent);

  // U4: the orchestrator, inheriting nothing, not waited for.
  const std::wstring program = install + L"\\Vortaline.exe";
  std::wstring line = L"\"" + program + L"\" --vortaline-orquestrar \"" + intent_path + L"\"";
  PROCESS_INFORMATION info{};
  if (!vortaline::testing::start_process_retrying(program.c_str(), line.data(), 0, nullptr, nullptr, info)) return false;
  write_whole(work + L"\\orquestrador.pid", std::to_string(info.dwProcessId));
  CloseHandle(info.hThread);
  unique_handle orchestrator(info.hProcess);

  // U5: the orchestrator's hello. An orchestrator that ends without proving itself (an intent it
  // refused, a machine without networking) is not waited for.
  std::string received;
  unique_socket status = accept_orchestrator(listener.get(), orchestrator.get(), secret, received);
  orchestrator.reset();
  listener.reset();
  idle.clear();
  if (!status) return false;
  DWORD long_limit = 900000;  // the orchestrator waits up to 5.5 min between events
  setsockopt(status.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&long_limit), sizeof long_limit);
  write_whole(work + L"\\status.recebido", received);
  // "eventos.fim" marks the exchange over, whichever way it ends, so a reader of "eventos" knows
  // that no event is still on its way to the file.
  struct exchange_over {
    std::wstring path;
    ~exchange_over() { write_whole(path, ""); }
  } over{work + L"\\eventos.fim"};
  const std::string reply = hello_reply(s.status_reply);
  if (!reply.empty()) send_text(status.get(), reply);
  if (reply != "ACEITO\n") return false;

  // U6: the events, until the orchestrator closes the connection.
  std::string event, ignored;
  while (read_line(status.get(), event, ignored)) {
    append_whole(work + L"\\eventos", event + "\n");
    if (event == "PRONTO-PARA-TROCAR" && s.exit_on_ready) return true;
  }
  return false;
}

// U7: the new version proves it came up.
void confirm_if_new_version(const script& s, const std::wstring& install) {
  if (!s.confirm || s.update_work.empty()) return;
  const std::string intent = read_whole(s.update_work + L"\\intencao.txt");
  const std::string versao = field(intent, "versao"), buildid = field(intent, "buildid");
  const std::string pendente = field(intent, "pendente");
  if (versao.empty() || pendente.empty()) return;
  const std::string installed = read_whole(install + L"\\app\\VERSAO.txt");
  if (field(installed, "versao") != versao) return;  // not the version the update brings
  Sleep(s.confirm_delay_ms);
  const std::wstring path = wide(pendente);
  write_whole(path + L".tmp", "VORTALINE-CONFIRMADO 1\nbuildid " + buildid + "\nversao " + versao + "\n");
  MoveFileExW((path + L".tmp").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const std::wstring folder = own_folder();
  const script s = read_script(folder);
  recorder rec{folder + L"\\fake-app-log", folder + L"\\fake-app-log\\" + std::to_wstring(GetCurrentProcessId())};
  CreateDirectoryW(rec.folder.c_str(), nullptr);

  int argc = 0;
  unique_local<LPWSTR*> owned_argv(CommandLineToArgvW(GetCommandLineW(), &argc));
  wchar_t** argv = owned_argv.get();
  std::string args;
  for (int k = 0; argv && k < argc; ++k) args += utf8(argv[k]) + "\n";
  rec.save(L".args.txt", args);
  std::string environment;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* e = block; e && *e; e += wcslen(e) + 1) environment += utf8(e) + "\n";
  FreeEnvironmentStringsW(block);
  rec.save(L".env.txt", environment);
  const properties p = argv ? read_properties(argc, argv) : properties{};
  owned_argv.reset();

  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);

  // Hand-off port and instance record.
  const std::string token = random_token();
  unique_socket owned_listener = loopback_socket();
  SOCKET listener = owned_listener.get();
  sockaddr_in any_port = loopback(0);
  int size = sizeof any_port;
  bind(listener, reinterpret_cast<const sockaddr*>(&any_port), sizeof any_port);
  listen(listener, 8);
  getsockname(listener, reinterpret_cast<sockaddr*>(&any_port), &size);
  rec.save(L".port", std::to_string(ntohs(any_port.sin_port)));
  std::wstring record;
  wchar_t base[32768];
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base, 32768);
  if (s.write_record && n > 0 && n < 32768) {
    std::wstring records = std::wstring(base, n) + L"\\Vortaline\\instancias";
    CreateDirectoryW((std::wstring(base, n) + L"\\Vortaline").c_str(), nullptr);
    CreateDirectoryW(records.c_str(), nullptr);
    record = records + L"\\" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    write_whole(record + L".tmp", std::to_string(ntohs(any_port.sin_port)) + "\n" + token + "\n");
    MoveFileExW((record + L".tmp").c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING);
  }

  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  for (const std::string& line : s.print) {
    std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

  if (s.relay_callback && p.callback_port != 0) {
    relay_callback(p, rec);
  } else if (s.call_back && p.callback_port != 0) {
    Sleep(s.callback_delay_ms);
    for (const std::string& flaw : s.bad_callbacks) call_back(p, s, rec, flaw);
    call_back(p, s, rec, "");
  }
  rec.save(L".ready", "");

  // The update: the new version's confirmation, the last outcome, a new update.
  const std::wstring install = install_folder_of(folder);
  bool close_now = false;
  if (!s.update_work.empty()) {
    confirm_if_new_version(s, install);
    const std::string outcome = read_whole(s.update_work + L"\\resultado.json");
    if (!outcome.empty()) rec.save(L".resultado", outcome);
    if (!s.update_package.empty()) close_now = run_update(s, install);
  }

  // Serve open requests for the scripted lifetime.
  const ULONGLONG started = GetTickCount64();
  const ULONGLONG safety_ms = 600000;
  const std::wstring stop_file = folder + L"\\fake-app.stop";
  while (!close_now) {
    ULONGLONG elapsed = GetTickCount64() - started;
    if (s.lifetime_ms >= 0 && elapsed >= static_cast<ULONGLONG>(s.lifetime_ms)) break;
    if (s.lifetime_ms < 0 && (GetFileAttributesW(stop_file.c_str()) != INVALID_FILE_ATTRIBUTES || elapsed > safety_ms)) break;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval tick{0, 100000};
    if (select(0, &readable, nullptr, nullptr, &tick) != 1) continue;
    if (s.relay_port != 0) relay_connection(listener, s.relay_port, rec);
    else if (!serve_open_request(listener, token, s, rec)) break;
  }

  owned_listener.reset();
  if (!record.empty()) DeleteFileW(record.c_str());
  rec.save(L".end", s.crash ? "crash" : std::to_string(s.end_code));
  if (s.crash) {
    volatile std::uintptr_t nowhere = 0;  // read at run time, so the compiler emits a real store
    *reinterpret_cast<volatile int*>(nowhere) = 1;
  }
  return static_cast<int>(s.end_code);
}
