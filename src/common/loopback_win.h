#pragma once
// Loopback TCP between the programs of one machine: 127.0.0.1 only, sockets never inherited by
// started processes, every read under a deadline.
#include <winsock2.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/line_receiver.h"
#include "common/socket_handle_win.h"

namespace vortaline {

inline constexpr std::uint32_t loopback_connect_ms = 5000;

// A non-inheritable IPv4 TCP socket (WSASocketW with WSA_FLAG_NO_HANDLE_INHERIT).
unique_socket new_tcp_socket();

// A connected, blocking socket to 127.0.0.1:port, or none when no connection came within 5 s.
unique_socket loopback_connect(std::uint16_t port);

// One LF-terminated line, read byte by byte, within `limit_ms` for the whole line (see
// receive_line_from).
std::optional<std::string_view> receive_line(SOCKET socket, char* buffer, std::size_t size, std::uint32_t limit_ms);

// Sends every byte of a blocking socket, in calls of at most 64 KiB, within `limit_ms` for the
// whole message: the socket is non-blocking meanwhile and each call waits only for room in the
// send buffer, for the time left. False when a call fails, the peer is gone, or the time is up
// (the connection is then useless: the caller closes it).
bool send_all(SOCKET socket, std::string_view bytes, std::uint32_t limit_ms);

// A connected socket as a line_connection (select and one-byte recv; send_all above).
class socket_connection final : public line_connection {
 public:
  explicit socket_connection(SOCKET socket) : socket_(socket) {}
  bool wait_readable(std::uint32_t ms) override;
  bool read_byte(char& byte) override;
  bool send_all(std::string_view bytes, std::uint32_t limit_ms) override {
    return vortaline::send_all(socket_, bytes, limit_ms);
  }

 private:
  SOCKET socket_;
};

}  // namespace vortaline
