/*
 * Launches the Java runtime, hands it the batch of files over a loopback socket and stays until it
 * ends, returning its exit code. start_application opens the listening socket first, because the
 * command line is built from its port and the two tokens. It then starts the process and lets
 * wait_for_callback drive a windows_callback, which turns the socket event and the process handle
 * into wake reasons and runs the exchange on an accepted connection. The session mutex is held
 * through all of this and released once on each path: in `fail`, or after the callback wait. The
 * warnings, the wait for the end and the crash report run without it.
 */
#include "launcher/start_application_win.h"

#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <ws2tcpip.h>

#include <vector>

#include "common/exit_codes.h"
#include "common/handle_win.h"
#include "common/loopback_peer_win.h"
#include "common/loopback_win.h"
#include "common/message_box.h"
#include "common/random_token_win.h"
#include "common/socket_handle_win.h"
#include "common/system_clock_win.h"
#include "common/text.h"
#include "installation/install_layout.h"
#include "installation/process_start_win.h"
#include "installation/program_log_win.h"
#include "launcher/hand_off_exchange.h"
#include "launcher/java_command.h"
#include "launcher/launch_texts.h"
#include "launcher/messages.h"
#include "launcher/taskbar_identity_win.h"

namespace vortaline::launcher {
namespace {

constexpr int callback_backlog = 4;
constexpr std::size_t system_text_buffer = 512;
// Counted in bytes of UTF-8 log text, so a tail with accented letters holds fewer than 2400
// characters.
constexpr std::size_t crash_tail_capacity = 2400;

// The callback socket: 127.0.0.1, a port chosen by the system, backlog 4, bound for exclusive
// use so that no other process can bind the same port and take the callback. On failure `error`
// is the Winsock error, taken before the socket is closed.
unique_socket open_callback_socket(std::uint16_t& port, int& error) {
  unique_socket listener = new_tcp_socket();
  BOOL exclusive = TRUE;
  // Exclusive use has to be set before bind to have any effect on the port.
  if (!listener || setsockopt(listener.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                              sizeof exclusive) != 0) {
    error = WSAGetLastError();
    return {};
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 asks the system to pick one. getsockname then writes the chosen port back into
  // `address` in network byte order, hence the ntohs below.
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.get(), callback_backlog) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    error = WSAGetLastError();
    return {};
  }
  port = ntohs(address.sin_port);
  return listener;
}

// Owns none of what it is given: the socket, event and process are raw handles, and the tokens and
// batch are kept as references. All of them must outlive the object, which is why
// start_application closes the listener only after the wait has returned.
class windows_callback final : public callback_system {
 public:
  windows_callback(SOCKET listener, WSAEVENT event, HANDLE process, DWORD process_id, const std::string& ready_token,
                   const std::string& answer_token, const file_batch& batch)
      : listener_(listener), event_(event), process_(process), process_id_(process_id), ready_(ready_token),
        answer_(answer_token), batch_(batch) {}

  tick_clock& clock() override { return clock_; }

  callback_wake wait(std::uint32_t ms) override {
    // The order decides ties: when both objects are signalled, the wait reports the lower index,
    // so a pending connection is served before the end of the process is noticed.
    HANDLE objects[2] = {event_, process_};
    switch (WaitForMultipleObjects(2, objects, FALSE, ms)) {
      case WAIT_OBJECT_0: return callback_wake::connection;
      case WAIT_OBJECT_0 + 1: return callback_wake::process_ended;
      case WAIT_TIMEOUT: return callback_wake::timed_out;
      default: return callback_wake::failed;
    }
  }

  std::optional<readiness_result> accept_and_exchange() override {
    WSANETWORKEVENTS events;
    // The reset must come before accept. accept re-arms FD_ACCEPT and signals the event again if
    // another connection is queued; resetting afterwards would lose that signal.
    WSAEnumNetworkEvents(listener_, event_, &events);  // resets the event
    unique_socket connection(accept(listener_, nullptr, nullptr));
    if (!connection) return std::nullopt;
    // Only the started runtime may call back: a connection from any other process is closed
    // before a byte is read, so idle connections cannot use up the wait.
    if (!connecting_process_is(connection.get(), process_id_)) return readiness_result{};
    // An accepted socket takes over the listener's event selection and non-blocking mode, and
    // may be marked inheritable: undo all three.
    WSAEventSelect(connection.get(), nullptr, 0);
    // FIONBIO can only restore blocking mode once the event selection above is cleared; while a
    // selection is active the call fails.
    u_long blocking = 0;
    ioctlsocket(connection.get(), FIONBIO, &blocking);
    SetHandleInformation(reinterpret_cast<HANDLE>(connection.get()), HANDLE_FLAG_INHERIT, 0);
    // `connection` keeps ownership of the socket and closes it when this method returns, whatever
    // the exchange gave.
    socket_connection line(connection.get());
    return readiness_exchange(line, clock_, ready_, answer_, batch_);
  }

 private:
  SOCKET listener_;
  WSAEVENT event_;
  HANDLE process_;
  DWORD process_id_;
  const std::string& ready_;
  const std::string& answer_;
  const file_batch& batch_;
  system_clock clock_;
};

std::u16string system_error_text(DWORD error) {
  // Zeroed so that a code the system has no text for gives an empty string.
  // FORMAT_MESSAGE_IGNORE_INSERTS is needed because no arguments are passed for placeholders such
  // as %1.
  wchar_t text[system_text_buffer] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                 system_text_buffer, nullptr);
  text[system_text_buffer - 1] = 0;
  return std::u16string(as_u16(text));
}

std::string utf8_of(const std::u16string& text) { return utf16_to_utf8(text); }

// The application ended abnormally: its code and the last lines of this run's log; Yes opens
// the whole log.
void report_crash(installation::program_log& log, std::uint32_t code) {
  // The vector starts as zeros, so the tail reads as an empty string if log_tail writes nothing.
  std::vector<char> tail(crash_tail_capacity);
  log_tail(log, tail.data(), tail.size());
  std::u16string text = crash_text(code, utf8_to_utf16_lossy(tail.data()));
  // The question is asked even without a log file; Yes then has nothing to open.
  if (ask_question(text, box_icon::error) && !log.path.empty()) {
    ShellExecuteW(nullptr, L"open", log.path.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
}

}  // namespace

std::uint32_t start_application(const std::u16string& install_folder, const file_batch& batch, launch_system& owner) {
  installation::program_log log = installation::log_open();
  log_write_banner(log, installation::log_banner::launch);

  // Every failure before the start ends the same way: the mutex goes, the user is told, 202.
  auto fail = [&](std::u16string_view text) {
    // Released before the message box, which blocks until the user closes it; otherwise the mutex
    // would stay held all that time.
    owner.release_mutex();
    show_message(text, box_icon::error);
    log_close(log);
    return std::uint32_t{exit_start_failed};
  };

  // callback_port is filled by open_callback_socket, the other fields below; all must be set
  // before java_arguments reads them.
  java_start_values values;
  int socket_error = 0;
  unique_socket listener = open_callback_socket(values.callback_port, socket_error);
  if (!listener) {
    log_write(log, log_lines::callback_socket_unavailable, socket_error);
    return fail(messages::callback_socket_unavailable);
  }
  values.install_folder = install_folder;
  values.launcher_pid = GetCurrentProcessId();
  values.ready_token = random_hex_token();
  values.answer_token = random_hex_token();

  std::u16string command_line;
  if (!build_command_line(java_arguments(values), command_line)) return fail(messages::java_command_failed);
  // Only this copy for the log is masked, once for each token. The process is started with the
  // unmasked `command_line`.
  std::string logged = mask_tokens(mask_tokens(utf8_of(command_line), values.ready_token), values.answer_token);
  log_write(log, log_lines::command, logged.c_str());

  filtered_environment environment;
  // Stays false if the environment cannot be read, and options.environment is then null.
  // `environment` is declared out here because options points into its block until the process has
  // started.
  bool have_environment = false;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    environment = filter_environment(as_u16(block));
    FreeEnvironmentStringsW(block);
    have_environment = true;
    if (!environment.removed_names.empty()) {
      log_write(log, log_lines::environment_removed, environment.removed_names.c_str());
    }
  }
  log_write(log, log_lines::files_to_deliver, batch.accepted(), batch.not_transportable, batch.over_limit);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  unique_handle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr));
  // The log handle comes second so that it can be dropped by count: without an open log only the
  // first entry is passed, and the runtime's output goes to the null device as well.
  HANDLE handles[2] = {null_device.get(), log.append.get()};
  attribute_list attributes;
  if (!null_device || !attributes.build(handles, log.append ? 2 : 1)) return fail(messages::java_process_failed);

  installation::process_options options;
  options.folder = install_folder;
  options.inherited = &attributes;
  options.std_input = null_device.get();
  options.std_output = log.append ? log.append.get() : null_device.get();
  options.app_id = taskbar_identity;  // read as the app user model ID
  options.environment = have_environment ? as_wide(environment.block.data()) : nullptr;
  const ULONGLONG started_at = GetTickCount64();
  installation::started_process started =
      installation::start_process(installation::javaw_path(install_folder), command_line, options);
  if (!started.process) {
    DWORD error = started.error;
    std::u16string system_text = system_error_text(error);
    log_write(log, log_lines::process_not_created, static_cast<unsigned long>(error));
    return fail(java_not_started_text(error, system_text));
  }
  unique_handle process = std::move(started.process);
  // The runtime has its own copies of the inherited handles by now, so the launcher's can go.
  attributes.reset();
  null_device.reset();

  callback_outcome callback;
  {
    wsa_event event;
    // The runtime may already have connected. The socket has been listening since before the
    // start, so the connection waits in the backlog, and selecting FD_ACCEPT signals the event at
    // once for it. If the event cannot be set up, `callback` keeps its default value and the run
    // goes on: the application is already started, so this is not a start failure.
    if (event.valid() && WSAEventSelect(listener.get(), event.get(), FD_ACCEPT) == 0) {
      windows_callback waiter(listener.get(), event.get(), process.get(), started.id, values.ready_token,
                              values.answer_token, batch);
      callback = wait_for_callback(waiter);
    }
    // From here on a late callback finds no listener and cannot connect.
    listener.reset();
  }
  owner.release_mutex();

  start_report report = report_of(callback, batch);
  log_write(log, log_lines::callback_report, callback.called_back ? log_lines::called_back : log_lines::not_called_back,
            report.delivered_count, report.refused ? log_lines::refused_opening : "");
  // A zero timeout only asks for the state: WAIT_TIMEOUT means the process has not ended. It is
  // sampled before any message box, since a box can stay open for long.
  bool still_running = WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
  if (warn_slow_start(report, batch, still_running)) {
    show_message(slow_start_text(batch.accepted()), box_icon::warning);
  }
  if (warn_files_left_out(report, batch)) show_message(files_left_out_text(batch.left_out(), false), box_icon::warning);

  // The open process handle keeps the exit code readable even if the runtime ended while a warning
  // was on screen.
  WaitForSingleObject(process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) code = 1;
  process.reset();
  // Whole seconds, rounded down: 12999 ms is logged as 12.
  log_write(log, log_lines::runtime_ended, static_cast<unsigned long>(code),
            static_cast<unsigned long long>((GetTickCount64() - started_at) / 1000));

  // An abnormal code while the Windows session is shutting down is not reported as a crash. The
  // log is closed only afterwards, because report_crash still reads its tail.
  if (is_crash_code(code) && !GetSystemMetrics(SM_SHUTTINGDOWN)) report_crash(log, code);
  log_close(log);
  return code;
}

}  // namespace vortaline::launcher
