// The orchestrator's side of the applier connection, for tests that drive the real applier
// without the orchestrator:
//
//   orchestrator_peer [--ociosos <n>] <Vortaline.exe> <intent file> <output folder> <order> [<kill after ms> [<after line>]]
//
// As the orchestrator does, it opens a listener on 127.0.0.1 at a port the system chooses, makes
// a fresh secret, starts "<Vortaline.exe> --vortaline-aplicar <intent> <port> <secret>" and
// accepts the applier with the real accept_applier (so a wrong hello is dropped and the wait
// ends when the applier does). With --ociosos, it first makes <n> connections to its own listener
// that never say a word (as any local program could) and keeps them open until it ends. Then it reads every line the applier sends, byte for byte, until
// the applier ends, and answers APLICADO with the order:
//   COMMIT | DESFAZER | MANTER   that order's line
//   nenhuma                      nothing: it keeps the connection open and keeps reading
//   fechar                       it closes the connection at once
//   fechar-no-inicio             it closes the connection as soon as the applier is accepted,
//                                before any event (an orchestrator gone early)
//   anything else                that text and an LF, as it is (a wrong order)
// With <kill after ms>, a second thread ends the applier with TerminateProcess, as a power cut
// would, that long after a moment: its start; with <after line> 0, the moment it was accepted;
// with <after line> k > 0, the moment its k-th line arrived. A moment that never comes (the
// applier ended first) means no kill. Counting from an event of the run rather than from its
// start puts the kill in the stretch of the run a test aims at, however slowly Wine starts.
//
// What it writes into the output folder:
//   linhas   every byte received after the hello, in order, as received;
//   fim      "aceito 0|1", "saida <applier exit code>", "linhas_na_morte <n>" (lines received
//            when the kill happened; -1 without a kill), "duracao_ms <n>" (from the applier's
//            start to the moment its end was seen), "aceito_ms <n>" (from its start to its
//            acceptance; -1 when it was not accepted), "linhas_ms <t1> <t2> ..." (from its start
//            to each line's arrival), "morte_ms <n>" (from its start to the kill; -1 without one),
//            "erros_inicio <e1> <e2> ..." (the errors of starts that failed before one succeeded)
//            and "ok" as its last line, so a reader knows the file is complete. When no start
//            succeeded it holds only "erros_inicio".
// Its own exit code is the applier's, or one of the peer_* codes below when it could not play.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "common/handle_win.h"
#include "common/loopback_win.h"
#include "common/random_token_win.h"
#include "common/text.h"
#include "common/winsock_win.h"
#include "process_start_win.h"
#include "updater/channel_protocol.h"
#include "updater/channel_win.h"

namespace {

using namespace vortaline;
using namespace vortaline::updater;
using vortaline::testing::start_process_retrying;

constexpr int peer_usage = 240;
constexpr int peer_no_listener = 241;
constexpr int peer_not_started = 242;
constexpr int peer_no_connection = 243;

// Longer than any wait of the applier, so the peer never gives up first.
constexpr std::uint32_t line_wait_ms = 330000;
constexpr DWORD applier_end_ms = 330000;
// For the rest of a line once its first byte is there: the applier sends each line at once.
constexpr std::uint32_t line_rest_ms = 15000;
constexpr long poll_step_us = 20000;

std::wstring wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }

bool write_whole(const std::wstring& path, const std::string& bytes) {
  unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// Appends to the record as each line arrives, so that what the applier said before a kill is
// on disk whatever happens to the peer later.
class line_record {
 public:
  explicit line_record(const std::wstring& path)
      : file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr)) {}
  void add(std::string_view bytes) {
    DWORD written = 0;
    if (file_) WriteFile(file_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }

 private:
  unique_handle file_;
};

std::u16string applier_command_line(const std::u16string& exe, const std::u16string& intent, std::uint16_t port,
                                    const std::string& secret) {
  std::u16string line(32768, u'\0');
  std::size_t length = 0;
  const std::u16string port_text = ascii_to_utf16(std::to_string(port));
  const std::u16string secret_text = ascii_to_utf16(secret);
  for (std::u16string_view arg : {std::u16string_view(exe), std::u16string_view(u"--vortaline-aplicar"),
                                  std::u16string_view(intent), std::u16string_view(port_text),
                                  std::u16string_view(secret_text)}) {
    if (!append_argument(line.data(), length, arg)) return {};
  }
  line.resize(length);
  return line;
}

// Waits until the connection has something to read (a line, or its end), or until the applier
// has ended with nothing left to read. The process's end counts, not only the connection's: under
// Wine an applier killed while it waits for the order (in select on its socket) leaves its end of
// the connection open in the wine server, so no end of the connection ever comes.
bool wait_readable_while_running(SOCKET socket, HANDLE applier, std::uint32_t limit_ms) {
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  for (;;) {
    const bool ended = WaitForSingleObject(applier, 0) == WAIT_OBJECT_0;  // before the look, so nothing sent is missed
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval step{0, ended ? 0 : poll_step_us};
    const int ready = select(0, &readable, nullptr, nullptr, &step);
    if (ready != 0) return ready > 0;
    if (ended || GetTickCount64() >= deadline) return false;
  }
}

// The line sent for an order word, or nothing for "nenhuma" and "fechar".
std::string order_line(const std::string& order) {
  if (order == "nenhuma" || order == "fechar" || order == "fechar-no-inicio") return {};
  return order + "\n";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  long idle_clients = 0;
  if (argc >= 3 && std::wcscmp(argv[1], L"--ociosos") == 0) {
    idle_clients = std::wcstol(argv[2], nullptr, 10);
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc < 5 || argc > 7 || idle_clients < 0 || idle_clients > 16) return peer_usage;
  const std::u16string exe = as_u16(argv[1]);
  const std::u16string intent = as_u16(argv[2]);
  const std::wstring out = argv[3];
  const std::string order = utf16_to_utf8(as_u16(argv[4]));
  const long kill_after_ms = argc >= 6 ? std::wcstol(argv[5], nullptr, 10) : -1;
  const long kill_after_line = argc == 7 ? std::wcstol(argv[6], nullptr, 10) : -1;  // -1: after the start

  winsock_session winsock;
  if (!winsock.started()) return peer_no_listener;
  std::optional<local_listener> listener = open_local_listener();
  if (!listener) return peer_no_listener;
  std::vector<unique_socket> idle;
  for (long k = 0; k < idle_clients; ++k) {
    idle.push_back(loopback_connect(listener->port));
    if (!idle.back()) return peer_no_listener;
  }
  const std::string secret = random_hex_token();
  // Set when the moment the kill counts from has come; the second when the peer gives up waiting.
  unique_handle kill_mark(CreateEventW(nullptr, TRUE, kill_after_line < 0 ? TRUE : FALSE, nullptr));
  unique_handle peer_done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!kill_mark || !peer_done) return peer_not_started;

  std::u16string line = applier_command_line(exe, intent, listener->port, secret);
  if (line.empty()) return peer_not_started;
  PROCESS_INFORMATION info{};
  std::vector<DWORD> failed_starts;
  const bool applier_started = start_process_retrying(wide(exe).c_str(), reinterpret_cast<wchar_t*>(line.data()), 0,
                                                      nullptr, nullptr, info, &failed_starts);
  std::string start_errors;
  for (DWORD error : failed_starts) {
    if (!start_errors.empty()) start_errors += ' ';
    start_errors += std::to_string(error);
  }
  if (!applier_started) {
    write_whole(out + L"\\fim", "erros_inicio " + start_errors + "\n");
    return peer_not_started;
  }
  const ULONGLONG started = GetTickCount64();
  auto since_start = [&] { return static_cast<long long>(GetTickCount64() - started); };
  unique_handle applier(info.hProcess);
  CloseHandle(info.hThread);

  std::atomic<int> lines_received{0};
  std::atomic<int> lines_at_kill{-1};
  std::atomic<long long> killed_at_ms{-1};
  std::thread killer;
  if (kill_after_ms >= 0) {
    killer = std::thread([&] {
      const HANDLE waits[] = {applier.get(), kill_mark.get(), peer_done.get()};
      if (WaitForMultipleObjects(3, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) return;
      if (WaitForSingleObject(applier.get(), static_cast<DWORD>(kill_after_ms)) == WAIT_TIMEOUT) {
        lines_at_kill = lines_received.load();
        killed_at_ms = since_start();
        TerminateProcess(applier.get(), 99);
      }
    });
  }

  line_record record(out + L"\\linhas");
  std::string line_times;
  unique_socket channel;
  const accept_result accepted = accept_applier(listener->socket.get(), applier.get(), secret, channel);
  const long long accepted_ms = accepted == accept_result::accepted ? since_start() : -1;
  listener->socket.reset();  // one applier connection at most, as the orchestrator
  if (accepted == accept_result::accepted && kill_after_line == 0) SetEvent(kill_mark.get());

  if (accepted == accept_result::accepted && order != "fechar-no-inicio") {
    char buffer[128];
    for (;;) {
      if (!wait_readable_while_running(channel.get(), applier.get(), line_wait_ms)) break;
      std::optional<std::string_view> received = receive_line(channel.get(), buffer, sizeof buffer, line_rest_ms);
      if (!received) break;
      line_times += ' ';
      line_times += std::to_string(since_start());
      record.add(std::string(*received) + "\n");
      if (++lines_received == kill_after_line) SetEvent(kill_mark.get());
      std::optional<channel_event> event = parse_event(*received);
      if (!event || event->kind != event_kind::applied) continue;
      if (order == "fechar") break;
      const std::string reply = order_line(order);
      if (!reply.empty()) send_all(channel.get(), reply, channel_send_ms);
    }
  }
  channel.reset();

  DWORD code = peer_no_connection;
  if (WaitForSingleObject(applier.get(), applier_end_ms) == WAIT_OBJECT_0) GetExitCodeProcess(applier.get(), &code);
  const long long lasted = since_start();
  SetEvent(peer_done.get());
  if (killer.joinable()) killer.join();
  std::string end = "aceito " + std::string(accepted == accept_result::accepted ? "1" : "0") + "\n";
  end += "saida " + std::to_string(code) + "\n";
  end += "linhas_na_morte " + std::to_string(lines_at_kill.load()) + "\n";
  end += "duracao_ms " + std::to_string(lasted) + "\n";
  end += "aceito_ms " + std::to_string(accepted_ms) + "\n";
  end += "linhas_ms" + line_times + "\n";
  end += "morte_ms " + std::to_string(killed_at_ms.load()) + "\n";
  end += "erros_inicio " + start_errors + "\n";
  end += "ok\n";
  write_whole(out + L"\\fim", end);
  return static_cast<int>(code);
}
