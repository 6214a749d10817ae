// The orchestrator's side of the applier connection, for tests that drive the real applier
// without the orchestrator:
//
//   orchestrator_peer <Vortaline.exe> <intent file> <output folder> <order> [<kill after ms>]
//
// As the orchestrator does, it opens a listener on 127.0.0.1 at a port the system chooses, makes
// a fresh secret, starts "<Vortaline.exe> --vortaline-aplicar <intent> <port> <secret>" and
// accepts the applier with the real accept_applier (so a wrong hello is dropped and the wait
// ends when the applier does). Then it reads every line the applier sends, byte for byte, and
// answers APLICADO with the order:
//   COMMIT | DESFAZER | MANTER   that order's line
//   nenhuma                      nothing: it keeps the connection open and keeps reading
//   fechar                       it closes the connection at once
//   fechar-no-inicio             it closes the connection as soon as the applier is accepted,
//                                before any event (an orchestrator gone early)
//   anything else                that text and an LF, as it is (a wrong order)
// With <kill after ms>, a second thread ends the applier with TerminateProcess that long after
// it was started, as a power cut would.
//
// What it writes into the output folder:
//   linhas   every byte received after the hello, in order, as received;
//   fim      "aceito 0|1", "saida <applier exit code>", "linhas_na_morte <n>" (lines received
//            when the kill happened; -1 without a kill), "duracao_ms <n>" (from the applier's
//            start to the moment its end was seen) and "ok" as its last line, so a reader knows
//            the file is complete.
// Its own exit code is the applier's, or one of the peer_* codes below when it could not play.
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <string>
#include <thread>

#include "common/command_line.h"
#include "common/handle_win.h"
#include "common/loopback_win.h"
#include "common/random_token_win.h"
#include "common/text.h"
#include "common/winsock_win.h"
#include "updater/channel_protocol.h"
#include "updater/channel_win.h"

namespace {

using namespace vortaline;
using namespace vortaline::updater;

constexpr int peer_usage = 240;
constexpr int peer_no_listener = 241;
constexpr int peer_not_started = 242;
constexpr int peer_no_connection = 243;

// Longer than any wait of the applier, so the peer never gives up first.
constexpr std::uint32_t line_wait_ms = 330000;
constexpr DWORD applier_end_ms = 330000;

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

// The line sent for an order word, or nothing for "nenhuma" and "fechar".
std::string order_line(const std::string& order) {
  if (order == "nenhuma" || order == "fechar" || order == "fechar-no-inicio") return {};
  return order + "\n";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5 && argc != 6) return peer_usage;
  const std::u16string exe = as_u16(argv[1]);
  const std::u16string intent = as_u16(argv[2]);
  const std::wstring out = argv[3];
  const std::string order = utf16_to_utf8(as_u16(argv[4]));
  const long kill_after_ms = argc == 6 ? std::wcstol(argv[5], nullptr, 10) : -1;

  winsock_session winsock;
  if (!winsock.started()) return peer_no_listener;
  std::optional<local_listener> listener = open_local_listener();
  if (!listener) return peer_no_listener;
  const std::string secret = random_hex_token();

  std::u16string line = applier_command_line(exe, intent, listener->port, secret);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (line.empty() || !CreateProcessW(wide(exe).c_str(), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr,
                                      FALSE, 0, nullptr, nullptr, &startup, &info)) {
    return peer_not_started;
  }
  const ULONGLONG started = GetTickCount64();
  unique_handle applier(info.hProcess);
  CloseHandle(info.hThread);

  std::atomic<int> lines_received{0};
  std::atomic<int> lines_at_kill{-1};
  std::thread killer;
  if (kill_after_ms >= 0) {
    killer = std::thread([&] {
      if (WaitForSingleObject(applier.get(), static_cast<DWORD>(kill_after_ms)) == WAIT_TIMEOUT) {
        lines_at_kill = lines_received.load();
        TerminateProcess(applier.get(), 99);
      }
    });
  }

  line_record record(out + L"\\linhas");
  unique_socket channel;
  const accept_result accepted = accept_applier(listener->socket.get(), applier.get(), secret, channel);
  listener->socket.reset();  // one applier connection at most, as the orchestrator

  if (accepted == accept_result::accepted && order != "fechar-no-inicio") {
    char buffer[128];
    for (;;) {
      std::optional<std::string_view> received = receive_line(channel.get(), buffer, sizeof buffer, line_wait_ms);
      if (!received) break;
      record.add(std::string(*received) + "\n");
      ++lines_received;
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
  const ULONGLONG lasted = GetTickCount64() - started;
  if (killer.joinable()) killer.join();
  std::string end = "aceito " + std::string(accepted == accept_result::accepted ? "1" : "0") + "\n";
  end += "saida " + std::to_string(code) + "\n";
  end += "linhas_na_morte " + std::to_string(lines_at_kill.load()) + "\n";
  end += "duracao_ms " + std::to_string(lasted) + "\n";
  end += "ok\n";
  write_whole(out + L"\\fim", end);
  return static_cast<int>(code);
}
