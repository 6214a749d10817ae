#pragma once
// Which process is at the other end of a loopback connection, decided from the system's table of
// TCP endpoints and the processes that own them. A port number alone proves nothing: any local
// process can listen on a port that a stale record names, or connect to a port it has found.
#include <cstdint>
#include <span>

namespace vortaline {

struct tcp_endpoint {
  std::uint32_t address = 0;  // IPv4, host order
  std::uint16_t port = 0;
  bool operator==(const tcp_endpoint&) const = default;
};

inline constexpr std::uint32_t loopback_address = 0x7F000001;  // 127.0.0.1

// One row of the table: a listening socket, or one end of a connection.
struct tcp_row {
  tcp_endpoint local;
  tcp_endpoint remote;
  bool listening = false;
  std::uint32_t owner = 0;  // process id; 0 when the system does not name one
};

enum class peer_check {
  expected_process,  // the other end belongs to the expected process
  other_process,     // it belongs to another process, or it is not in the table
  cannot_tell,       // the table does not name its owner (see below)
};

// Windows names the owner of every live socket (listening or connected; sockets of the system
// itself show process 4), so an owner of 0 on such a row only comes from a system that cannot
// name it: Wine, which names the process only while it has the socket's descriptor at hand.
// Such a row proves nothing either way and is let through; a named owner must be the expected one.

// For a connection to 127.0.0.1:`port`: every socket listening on that port (on 127.0.0.1 or
// on every address) belongs to `expected`, and there is one.
peer_check check_listener(std::span<const tcp_row> rows, std::uint16_t port, std::uint32_t expected);

// For a connection accepted at `ours` from `peer`: the connecting end belongs to `expected`.
peer_check check_connecting_process(std::span<const tcp_row> rows, tcp_endpoint ours, tcp_endpoint peer,
                                    std::uint32_t expected);

// What the callers act on: only a proven other process is refused.
inline bool peer_allowed(peer_check check) { return check != peer_check::other_process; }

}  // namespace vortaline
