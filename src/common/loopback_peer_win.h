#pragma once
// The process at the other end of a loopback connection, from the system's TCP table
// (GetExtendedTcpTable with owning process ids). Where the system does not name a socket's owner
// (Wine, at times), the checks cannot tell and let the connection pass; see loopback_peer.h.
#include <winsock2.h>

#include <cstdint>
#include <vector>

#include "common/loopback_peer.h"

namespace vortaline {

// Which rows of the table to read. The system looks up the owner of each row it returns, which
// under Wine means searching every Wine process's open descriptors for the socket, so a check
// reads only the kind of row it decides on.
enum class tcp_rows { all, listening, connections };

// The IPv4 TCP rows of that kind with their owners; empty when the table cannot be read.
std::vector<tcp_row> read_tcp_table(tcp_rows which = tcp_rows::all);

// A connection made with loopback_connect: the process listening on its port is `pid`.
bool listener_is_process(SOCKET connected, std::uint32_t pid);

// A connection accepted from a listener on 127.0.0.1: the process that connected is `pid`.
// Checked before anything is read, so a connection from any other process costs nothing.
bool connecting_process_is(SOCKET accepted, std::uint32_t pid);

}  // namespace vortaline
