#include "updater/channel_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "common/loopback_peer_win.h"
#include "common/system_clock_win.h"
#include "updater/hello_intake.h"

#include "common/socket_handle_win.h"

namespace vortaline::updater {
namespace {

bool set_blocking(SOCKET socket, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

// Clients whose hello is still being read; more than this and the one waiting longest is dropped,
// so that a flood of idle connections cannot crowd out the applier's.
constexpr std::size_t max_pending_clients = 32;

struct pending_client {
  unique_socket socket;
  hello_intake intake;
};

// Reads what a pending client has sent so far, a byte at a time so that nothing after its hello is
// taken; its state when the reading stops.
intake_state read_pending(pending_client& client) {
  for (;;) {
    char byte = 0;
    int got = recv(client.socket.get(), &byte, 1, 0);
    if (got == 1) {
      if (client.intake.take(byte, GetTickCount64()) != intake_state::reading) return client.intake.state();
      continue;
    }
    if (got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return client.intake.check_time(GetTickCount64());
    return intake_state::dropped;  // closed by the peer, or failed
  }
}

// The client that sent the applier's hello, made blocking and not inheritable, answered "ACEITO".
bool admit_client(SOCKET client) {
  if (WSAEventSelect(client, nullptr, 0) != 0 || !set_blocking(client, true)) return false;
  // accept copies the listener's attributes; the inheritance flag is cleared here all the same, so
  // no process started meanwhile can hold the applier's connection.
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0)) return false;
  return send_all(client, "ACEITO\n", channel_send_ms);
}

// Takes every connection waiting on the listener. One whose connecting process is known and is not
// the applier is closed at once; the others are read as their bytes come, on `event`.
void take_new_clients(SOCKET listener, WSAEVENT event, std::uint32_t applier_pid,
                      std::vector<pending_client>& pending) {
  for (;;) {
    unique_socket client(accept(listener, nullptr, nullptr));
    if (!client) return;  // none left (WSAEWOULDBLOCK), or a failed accept
    if (applier_pid != 0 && !connecting_process_is(client.get(), applier_pid)) continue;
    if (WSAEventSelect(client.get(), event, FD_READ | FD_CLOSE) != 0) continue;
    if (pending.size() == max_pending_clients) pending.erase(pending.begin());
    pending.push_back({std::move(client), hello_intake(GetTickCount64())});
  }
}

}  // namespace

unique_socket connect_channel(std::uint16_t port, channel_role role, std::string_view secret,
                              std::uint32_t listener_pid) {
  unique_socket socket = loopback_connect(port);
  if (!socket) return {};
  if (listener_pid != 0 && !listener_is_process(socket.get(), listener_pid)) return {};
  socket_connection connection(socket.get());
  system_clock clock;
  if (offer_hello(connection, clock, role, secret) != hello_reply::accepted) return {};
  return socket;
}

bool send_event(SOCKET socket, event_kind kind, std::uint64_t value) {
  if (socket == INVALID_SOCKET) return false;
  socket_connection connection(socket);
  return send_event(connection, kind, value);
}

event_receipt receive_event(SOCKET socket, std::uint32_t limit_ms) {
  socket_connection connection(socket);
  system_clock clock;
  return receive_event(connection, clock, limit_ms);
}

std::optional<local_listener> open_local_listener() {
  local_listener listener;
  listener.socket = new_tcp_socket();
  if (!listener.socket) return std::nullopt;
  BOOL exclusive = TRUE;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (setsockopt(listener.socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive) != 0 ||
      bind(listener.socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.socket.get(), 4) != 0 ||
      getsockname(listener.socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return std::nullopt;  // the socket's owner keeps the error across its close
  }
  listener.port = ntohs(address.sin_port);
  return listener;
}

accept_result accept_applier(SOCKET listener, HANDLE applier, std::string_view secret, unique_socket& accepted,
                             std::uint32_t limit_ms) {
  accepted.reset();
  wsa_event event;
  if (!event.valid() || WSAEventSelect(listener, event.get(), FD_ACCEPT) != 0) return accept_result::timed_out;
  const std::uint32_t applier_pid = applier != nullptr ? GetProcessId(applier) : 0;
  const std::uint64_t deadline = GetTickCount64() + limit_ms;
  HANDLE waits[2] = {event.get(), applier};
  const DWORD count = applier != nullptr ? 2 : 1;
  // Every client is read at once, on the one event: a slow or silent one costs the others nothing,
  // and none outlives the wait.
  std::vector<pending_client> pending;
  for (;;) {
    std::uint64_t now = GetTickCount64();
    if (now >= deadline) break;
    std::uint64_t wake_at = deadline;
    for (const pending_client& client : pending) wake_at = std::min(wake_at, client.intake.line_deadline());
    DWORD woke = WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(wake_at > now ? wake_at - now : 0));
    if (count == 2 && woke == WAIT_OBJECT_0 + 1) return accept_result::applier_ended;
    if (woke != WAIT_OBJECT_0 && woke != WAIT_TIMEOUT) break;
    // Reset before reading: a byte or a connection that comes after a read sets the event again.
    WSAResetEvent(event.get());
    take_new_clients(listener, event.get(), applier_pid, pending);
    for (auto client = pending.begin(); client != pending.end();) {
      intake_state state = read_pending(*client);
      if (state == intake_state::reading) {
        ++client;
        continue;
      }
      if (state == intake_state::complete && client->intake.matches(secret, channel_role::applier) &&
          admit_client(client->socket.get())) {
        accepted = std::move(client->socket);
        return accept_result::accepted;
      }
      client = pending.erase(client);  // a wrong client hears nothing
    }
  }
  return accept_result::timed_out;
}

}  // namespace vortaline::updater
