#pragma once
// The stand-in desktop application's parts (its contract and its script are described at the top
// of fake_app_win.cpp): the script and the files and sockets every part uses
// (fake_app_common_win.cpp), the launch peer's callback and open requests
// (fake_app_launch_win.cpp), the relays that let a program outside Wine be the peer
// (fake_app_relays_win.cpp), and the application's side of an update (fake_app_update_win.cpp).
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/handle_win.h"
#include "common/loopback_win.h"

namespace fake_app {

using vortaline::unique_handle;
using vortaline::unique_local;
using vortaline::unique_socket;

// ---- the script and the files -----------------------------------------------------------------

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

// The folder of this executable (runtime\bin).
std::wstring own_folder();
// The install folder around runtime\bin.
std::wstring install_folder_of(const std::wstring& bin);
script read_script(const std::wstring& folder);

std::string read_whole(const std::wstring& path);
void write_whole(const std::wstring& path, const std::string& bytes);
std::wstring wide(const std::string& text);
std::string utf8(const std::wstring& text);

// ---- recording for the test --------------------------------------------------------------------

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

// ---- sockets -----------------------------------------------------------------------------------

inline constexpr DWORD read_limit_ms = 20000;

// Every read of the stand-in gives up after 20 s, so a test never hangs on it.
void limit_reads(SOCKET s);
unique_socket loopback_socket();
sockaddr_in loopback(std::uint16_t port);
// One line without its LF; every byte read is kept in `record`.
bool read_line(SOCKET s, std::string& line, std::string& record);
bool send_text(SOCKET s, const std::string& text);
// 32 lowercase hexadecimal digits.
std::string random_token();

// ---- the launch peer ---------------------------------------------------------------------------

struct properties {
  std::uint16_t callback_port = 0;
  std::string ready_token, answer_token;
};

properties read_properties(int argc, wchar_t** argv);
// One readiness callback; a non-empty `flaw` makes a failing attempt first.
void call_back(const properties& p, const script& s, recorder& rec, const std::string& flaw);
// One open request on the hand-off port. Returns false when the application must end now.
bool serve_open_request(SOCKET listener, const std::string& token, const script& s, recorder& rec);

// ---- the relays --------------------------------------------------------------------------------

// One connection to the hand-off port carried to 127.0.0.1:<port> and its answers carried back.
void relay_connection(SOCKET listener, std::uint16_t port, recorder& rec);
// The readiness callback made by another program through this process.
void relay_callback(const properties& p, recorder& rec);

// ---- the application's side of an update -------------------------------------------------------

// U1 to U6. Returns true when the application must close now (PRONTO-PARA-TROCAR).
bool run_update(const script& s, const std::wstring& install);
// U7: the new version proves it came up.
void confirm_if_new_version(const script& s, const std::wstring& install);

}  // namespace fake_app
