/*
 * Checks which process holds the other end of a connected socket. Each check asks the socket for
 * its endpoints, takes a fresh snapshot of the system's TCP table and hands both to the portable
 * comparison, which works in host byte order. Failures lead to false: an endpoint that cannot be
 * read returns at once, and an unreadable table comes back empty, which counts as another process.
 */
#include "common/loopback_peer_win.h"

#include <windows.h>
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <optional>

#include "common/system_library_win.h"

namespace vortaline {
namespace {

// The table keeps ports in network order in the low 16 bits: port 8080 (0x1F90) arrives as 0x901F.
tcp_endpoint endpoint_of(DWORD address, DWORD port) {
  return {ntohl(address), ntohs(static_cast<u_short>(port))};
}

std::optional<tcp_endpoint> name_of(SOCKET socket, bool peer) {
  sockaddr_in address{};
  int size = sizeof address;
  int rc = peer ? getpeername(socket, reinterpret_cast<sockaddr*>(&address), &size)
                : getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
  if (rc != 0 || address.sin_family != AF_INET) return std::nullopt;
  return tcp_endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

TCP_TABLE_CLASS table_class(tcp_rows which) {
  switch (which) {
    case tcp_rows::listening: return TCP_TABLE_OWNER_PID_LISTENER;
    case tcp_rows::connections: return TCP_TABLE_OWNER_PID_CONNECTIONS;
    case tcp_rows::all: break;
  }
  return TCP_TABLE_OWNER_PID_ALL;
}

}  // namespace

std::vector<tcp_row> read_tcp_table(tcp_rows which) {
  // Static, so one library object serves every call.
  static const system_library iphlpapi(L"iphlpapi.dll");
  auto* get_table = iphlpapi.function<decltype(GetExtendedTcpTable)>("GetExtendedTcpTable");
  if (!get_table) return {};
  std::vector<unsigned char> bytes;
  DWORD size = 0;
  DWORD rc = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between the call that sizes it and the call that fills it.
  for (int attempt = 0; attempt < 4 && rc == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    // On a short buffer the call puts the needed size in size, so the next try has that plus 4096
    // bytes for rows added meanwhile.
    bytes.resize(size + 4096);
    size = static_cast<DWORD>(bytes.size());
    rc = get_table(bytes.data(), &size, FALSE, AF_INET, table_class(which), 0);
  }
  if (rc != NO_ERROR) return {};
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(bytes.data());
  std::vector<tcp_row> rows;
  rows.reserve(table->dwNumEntries);
  for (DWORD k = 0; k < table->dwNumEntries; ++k) {
    const MIB_TCPROW_OWNER_PID& row = table->table[k];
    rows.push_back({endpoint_of(row.dwLocalAddr, row.dwLocalPort), endpoint_of(row.dwRemoteAddr, row.dwRemotePort),
                    row.dwState == MIB_TCP_STATE_LISTEN, row.dwOwningPid});
  }
  return rows;
}

bool listener_is_process(SOCKET connected, std::uint32_t pid) {
  std::optional<tcp_endpoint> theirs = name_of(connected, true);
  if (!theirs || theirs->address != loopback_address) return false;
  return peer_allowed(check_listener(read_tcp_table(tcp_rows::listening), theirs->port, pid));
}

bool connecting_process_is(SOCKET accepted, std::uint32_t pid) {
  std::optional<tcp_endpoint> ours = name_of(accepted, false);
  std::optional<tcp_endpoint> theirs = name_of(accepted, true);
  if (!ours || !theirs) return false;
  return peer_allowed(check_connecting_process(read_tcp_table(tcp_rows::connections), *ours, *theirs, pid));
}

}  // namespace vortaline
