#include "updater/channel_win.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

#include "common/socket_handle_win.h"

namespace vortaline::updater {
namespace {

bool set_blocking(SOCKET socket, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

// The accepted client, blocking and not inheritable, when it sends the applier's hello.
bool admit_client(SOCKET client, std::string_view secret) {
  if (WSAEventSelect(client, nullptr, 0) != 0 || !set_blocking(client, true)) return false;
  // accept copies the listener's attributes; the inheritance flag is cleared here all the same, so
  // no process started meanwhile can hold the applier's connection.
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(client), HANDLE_FLAG_INHERIT, 0)) return false;
  socket_connection connection(client);
  system_clock clock;
  return take_hello(connection, clock, secret, channel_role::applier);
}

}  // namespace

unique_socket connect_channel(std::uint16_t port, channel_role role, std::string_view secret) {
  unique_socket socket = loopback_connect(port);
  if (!socket) return {};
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
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(listener.socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.socket.get(), 4) != 0 ||
      getsockname(listener.socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    int error = WSAGetLastError();
    listener.socket.reset();
    WSASetLastError(error);  // closing must not hide why it failed
    return std::nullopt;
  }
  listener.port = ntohs(address.sin_port);
  return listener;
}

accept_result accept_applier(SOCKET listener, HANDLE applier, std::string_view secret, unique_socket& accepted,
                             std::uint32_t limit_ms) {
  accepted.reset();
  wsa_event event;
  if (!event.valid() || WSAEventSelect(listener, event.get(), FD_ACCEPT) != 0) return accept_result::timed_out;
  const std::uint64_t deadline = GetTickCount64() + limit_ms;
  HANDLE waits[2] = {event.get(), applier};
  const DWORD count = applier != nullptr ? 2 : 1;
  for (;;) {
    std::uint64_t now = GetTickCount64();
    if (now >= deadline) break;
    DWORD woke = WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(deadline - now));
    if (count == 2 && woke == WAIT_OBJECT_0 + 1) return accept_result::applier_ended;
    if (woke != WAIT_OBJECT_0) break;
    WSANETWORKEVENTS happened;
    WSAEnumNetworkEvents(listener, event.get(), &happened);
    unique_socket client(accept(listener, nullptr, nullptr));
    if (!client) continue;
    if (admit_client(client.get(), secret)) {
      accepted = std::move(client);
      return accept_result::accepted;
    }
  }
  return accept_result::timed_out;
}

}  // namespace vortaline::updater
