/*
 * Decides from a snapshot of TCP rows whether a given process holds the other end of a loopback
 * connection. Both checks filter the rows, then compare the owner. Finding no matching row counts
 * as another process, so an empty table is refused.
 */
#include "common/loopback_peer.h"

namespace vortaline {
namespace {

peer_check owned_by(const tcp_row& row, std::uint32_t expected) {
  if (row.owner == 0) return peer_check::cannot_tell;
  return row.owner == expected ? peer_check::expected_process : peer_check::other_process;
}

}  // namespace

peer_check check_listener(std::span<const tcp_row> rows, std::uint16_t port, std::uint32_t expected) {
  bool found = false, unnamed = false;
  for (const tcp_row& row : rows) {
    if (!row.listening || row.local.port != port) continue;
    if (row.local.address != loopback_address && row.local.address != 0) continue;
    peer_check owner = owned_by(row, expected);
    // One foreign listener settles it, even after matching or unnamed rows.
    if (owner == peer_check::other_process) return owner;
    unnamed = unnamed || owner == peer_check::cannot_tell;
    found = true;
  }
  if (!found) return peer_check::other_process;
  return unnamed ? peer_check::cannot_tell : peer_check::expected_process;
}

peer_check check_connecting_process(std::span<const tcp_row> rows, tcp_endpoint ours, tcp_endpoint peer,
                                    std::uint32_t expected) {
  for (const tcp_row& row : rows) {
    // The wanted row is seen from the far end, so our address is its remote one.
    if (!row.listening && row.local == peer && row.remote == ours) return owned_by(row, expected);
  }
  return peer_check::other_process;
}

}  // namespace vortaline
