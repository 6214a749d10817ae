// The orchestrator's host on the real machine: the program log, the intent file, the two
// loopback connections, the applier's process and the reopening.
#include <winsock2.h>
#include <windows.h>

#include <optional>

#include "common/exit_codes.h"
#include "common/handle_win.h"
#include "common/loopback_win.h"
#include "common/random_token_win.h"
#include "common/system_clock_win.h"
#include "installation/program_log_win.h"
#include "updater/channel_win.h"
#include "updater/child_process_win.h"
#include "updater/file_io_win.h"
#include "updater/install_location_win.h"
#include "updater/orchestrator.h"
#include "updater/reopening_win.h"
#include "updater/user_path_win.h"
#include "updater/work_folder_win.h"

namespace vortaline::updater {
namespace {

// A connected channel socket that closes itself.
class owned_connection final : public line_connection {
 public:
  // The connection is built from socket_.get(), not from the parameter, which is already moved
  // from and empty by then.
  explicit owned_connection(unique_socket socket) : socket_(std::move(socket)), connection_(socket_.get()) {}
  bool wait_readable(std::uint32_t ms) override { return connection_.wait_readable(ms); }
  bool read_byte(char& byte) override { return connection_.read_byte(byte); }
  bool send_all(std::string_view bytes, std::uint32_t limit_ms) override {
    return connection_.send_all(bytes, limit_ms);
  }

 private:
  // Must stay declared before connection_: members are initialised in declaration order, and
  // destroyed in reverse, so the socket outlives the connection that uses it.
  unique_socket socket_;
  socket_connection connection_;
};

// Holds the state that joins the separate calls of one run: open_listener fills listener_,
// start_applier fills applier_, and accept_applier uses both before it drops the listener.
// applier_exit_code then reads the process until close_applier lets its handle go. Both paths are
// held as the host's own strings.
class windows_orchestrator_host final : public orchestrator_host {
 public:
  windows_orchestrator_host(const program_location& where, std::u16string install_folder)
      : module_path_(where.module_path), install_folder_(std::move(install_folder)) {}

  tick_clock& clock() override { return clock_; }

  void log_open() override {
    log_ = installation::log_open();
    installation::log_write_banner(log_, installation::log_banner::orchestrator);
  }
  void log(std::string_view entry) override { sink_.write(entry); }
  void log_close() override { installation::log_close(log_); }

  intent_result read_intent(std::u16string_view path, std::vector<char>& buffer, intent& out) override {
    return read_intent_file(path, buffer, out);
  }

  std::unique_ptr<line_connection> connect_status(std::uint16_t port, std::string_view secret) override {
    unique_socket socket = connect_channel(port, channel_role::orchestrator, secret);
    if (!socket) return nullptr;
    return std::make_unique<owned_connection>(std::move(socket));
  }

  // The updater:: qualifier is needed here and in the other members that share a free function's
  // name: unqualified, the name would find the member itself.
  install_location classify_install_location() override { return updater::classify_install_location(install_folder_); }

  bool open_listener(std::uint16_t& port, std::uint32_t& error) override {
    listener_ = open_local_listener();
    if (!listener_) {
      // Read at once, before another Winsock call can replace the error.
      error = static_cast<std::uint32_t>(WSAGetLastError());
      return false;
    }
    port = listener_->port;
    return true;
  }
  void close_listener() override { listener_.reset(); }

  std::string new_secret() override { return random_hex_token(); }

  std::uint32_t start_applier(bool elevated, std::u16string_view arguments) override {
    const std::u16string text(arguments);
    child_process child = elevated ? start_elevated(module_path_, text) : start_unelevated(module_path_, text);
    // Zero means started, so a missing process with no error of its own is reported as
    // ERROR_INVALID_HANDLE rather than as 0.
    if (!child.process) return child.error != 0 ? child.error : ERROR_INVALID_HANDLE;
    applier_ = std::move(child.process);
    return 0;
  }

  applier_connection accept_applier(std::string_view secret, std::unique_ptr<line_connection>& out) override {
    unique_socket accepted;
    accept_result result = accept_result::timed_out;
    // The applier's process handle goes along so that the wait can also end with applier_ended.
    // With no listener open the result stays timed_out.
    if (listener_) result = updater::accept_applier(listener_->socket.get(), applier_.get(), secret, accepted);
    listener_.reset();  // one applier connection at most
    if (result == accept_result::accepted) out = std::make_unique<owned_connection>(std::move(accepted));
    // Converted by number, so accept_result must keep the values of applier_connection: 1
    // accepted, 0 timed out, -1 applier ended.
    return static_cast<applier_connection>(static_cast<int>(result));
  }

  std::uint32_t applier_exit_code(std::uint32_t wait_ms) override {
    // With no process held there is no code to read; "still running" keeps the caller from taking
    // that for an exit.
    if (!applier_) return exit_code_still_running;
    return wait_exit_code(applier_.get(), wait_ms);
  }
  // Closes only this handle; an applier that is still running goes on.
  void close_applier() override { applier_.reset(); }

  void reopen() override;
  confirmation_wait await_confirmation(const intent& order, std::u16string_view pendente) override;

  journal_state read_journal_state() override { return updater::read_journal_state(install_folder_); }

  bool write_outcome(std::u16string_view path, std::string_view line, std::uint32_t& error) override {
    // The record goes into the folder the system resolves, and only when no folder on the way is a
    // link: the path is the user's, and this process may run elevated.
    const std::u16string settled = settled_user_file(std::u16string(path));
    // An empty result means the path was not accepted; no error code comes with it, so access
    // denied is given.
    if (settled.empty()) {
      error = ERROR_ACCESS_DENIED;
      return false;
    }
    if (write_file_atomically(settled, line.data(), line.size())) return true;
    error = GetLastError();
    return false;
  }

  utc_time utc_now() override {
    // GetSystemTime gives UTC, not local time, as the "Z" at the end of the record's time
    // requires.
    SYSTEMTIME now;
    GetSystemTime(&now);
    return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  }

 private:
  std::u16string module_path_;
  std::u16string install_folder_;
  system_clock clock_;
  installation::program_log log_;
  installation::program_log_sink sink_{log_};
  // Engaged from a successful open_listener until accept_applier or close_listener resets it;
  // resetting it twice does no harm.
  std::optional<local_listener> listener_;
  unique_handle applier_;
};

void windows_orchestrator_host::reopen() {
  reopen_without_waiting(install_folder_, module_path_, sink_);
}

confirmation_wait windows_orchestrator_host::await_confirmation(const intent& order, std::u16string_view pendente) {
  return updater::await_confirmation(install_folder_, module_path_, pendente, order, sink_);
}

}  // namespace

std::uint32_t run_orchestrator_mode(const program_location& where, std::u16string_view intent_path) {
  // Every path of the mode is built from the folder resolved here, never from the path the
  // program was started by.
  const std::u16string install_folder = settled_install_folder(where.module_path);
  if (install_folder.empty()) return exit_update_refused;
  // Lives for the whole sequence, so a listener or process handle still held at its end is
  // released when this function returns.
  windows_orchestrator_host host(where, install_folder);
  return run_orchestrator(host, intent_path);
}

}  // namespace vortaline::updater
