#include "common/loopback_win.h"

#include <windows.h>
#include <ws2tcpip.h>

#include "common/line_receiver.h"
#include "common/system_clock_win.h"

namespace vortaline {
namespace {

constexpr std::size_t send_chunk = 65536;

timeval as_timeval(std::uint32_t ms) {
  timeval tv;
  // Splits the time because tv_usec holds only the part below a second: 1500 ms gives 1 s and
  // 500000 us.
  tv.tv_sec = static_cast<long>(ms / 1000);
  tv.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return tv;
}

bool set_blocking(SOCKET socket, bool blocking) {
  u_long non_blocking = blocking ? 0 : 1;
  return ioctlsocket(socket, FIONBIO, &non_blocking) == 0;
}

}  // namespace

bool socket_connection::wait_readable(std::uint32_t ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket_, &readable);
  timeval limit = as_timeval(ms);
  // Winsock ignores the first argument of select. A closed connection also counts as readable, and
  // recv then returns 0, which read_byte reports as false.
  return select(0, &readable, nullptr, nullptr, &limit) == 1;
}

bool socket_connection::read_byte(char& byte) { return recv(socket_, &byte, 1, 0) == 1; }

unique_socket new_tcp_socket() {
  return unique_socket(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
}

unique_socket loopback_connect(std::uint16_t port) {
  unique_socket socket = new_tcp_socket();
  if (!socket || !set_blocking(socket.get(), false)) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // WSAEWOULDBLOCK means the attempt is under way; other errors are final, and the early return
    // closes the socket.
    if (WSAGetLastError() != WSAEWOULDBLOCK) return {};
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket.get(), &writable);
    FD_SET(socket.get(), &failed);
    timeval limit = as_timeval(loopback_connect_ms);
    // Winsock reports a failed connect in the except set, so waiting for writability alone would
    // sit out the full limit.
    if (select(0, nullptr, &writable, &failed, &limit) <= 0 || FD_ISSET(socket.get(), &failed)) return {};
  }
  if (!set_blocking(socket.get(), true)) return {};
  return socket;
}

std::optional<std::string_view> receive_line(SOCKET socket, char* buffer, std::size_t size, std::uint32_t limit_ms) {
  socket_connection source(socket);
  system_clock clock;
  return receive_line_from(source, clock, buffer, size, limit_ms);
}

bool send_all(SOCKET socket, std::string_view bytes, std::uint32_t limit_ms) {
  if (!set_blocking(socket, false)) return false;
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  bool complete = true;
  while (!bytes.empty()) {
    int chunk = static_cast<int>(bytes.size() < send_chunk ? bytes.size() : send_chunk);
    int sent = send(socket, bytes.data(), chunk, 0);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    ULONGLONG now = GetTickCount64();
    // Leaving at the deadline also keeps deadline - now below from wrapping round to a huge wait.
    if (sent == 0 || WSAGetLastError() != WSAEWOULDBLOCK || now >= deadline) {
      complete = false;
      break;
    }
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval limit = as_timeval(static_cast<std::uint32_t>(deadline - now));
    if (select(0, nullptr, &writable, &failed, &limit) <= 0 || FD_ISSET(socket, &failed)) {
      complete = false;
      break;
    }
  }
  // The callers read the reply with blocking calls under their own deadline.
  return set_blocking(socket, true) && complete;
}

}  // namespace vortaline
