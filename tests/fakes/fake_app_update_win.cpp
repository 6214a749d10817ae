// The application's side of an update (U1 to U7 at the top of fake_app_win.cpp).
#include "fake_app_win.h"
#include "process_start_win.h"

namespace fake_app {
namespace {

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
  vortaline::find_handle search(FindFirstFileW((from + L"\\*").c_str(), &data));
  if (!search.valid()) return false;
  bool ok = true;
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      ok = copy_tree(from + L"\\" + name, to + L"\\" + name) && ok;
    } else {
      ok = CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE) && ok;
    }
  } while (FindNextFileW(search.get(), &data));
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

}  // namespace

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

}  // namespace fake_app
