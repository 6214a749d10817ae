// The peer checks decide from the TCP table as Windows reports it: every live socket with the id
// of the process that owns it (GetExtendedTcpTable, TCP_TABLE_OWNER_PID_ALL). Wine lists the
// sockets but names their owners only now and then, so these tables stand for what Windows shows.
#include "common/loopback_peer.h"

#include <gtest/gtest.h>

#include <vector>

namespace vortaline {
namespace {

constexpr std::uint32_t launcher = 4100;     // this process
constexpr std::uint32_t application = 5200;  // the process the record or the start names
constexpr std::uint32_t intruder = 6300;     // any other local process
constexpr std::uint16_t app_port = 50123;
constexpr std::uint32_t any_address = 0;

tcp_endpoint loopback(std::uint16_t port) { return {loopback_address, port}; }

tcp_row listening(std::uint32_t address, std::uint16_t port, std::uint32_t owner) {
  return {{address, port}, {0, 0}, true, owner};
}
tcp_row connected(tcp_endpoint local, tcp_endpoint remote, std::uint32_t owner) { return {local, remote, false, owner}; }

TEST(LoopbackPeer, TheListenerBehindAnInstancePortMustBeTheRecordsProcess) {
  const tcp_endpoint ours = loopback(61000);
  // Our connection as Windows lists it: our end, and the listener's accepted end.
  const std::vector<tcp_row> our_connection = {connected(ours, loopback(app_port), launcher),
                                               connected(loopback(app_port), ours, application)};
  struct row {
    const char* name;
    std::vector<tcp_row> listeners;
    peer_check expected;
  };
  const row rows[] = {
      {"the application listens on 127.0.0.1", {listening(loopback_address, app_port, application)},
       peer_check::expected_process},
      {"the application listens on every address", {listening(any_address, app_port, application)},
       peer_check::expected_process},
      {"another process took the port after the application ended", {listening(loopback_address, app_port, intruder)},
       peer_check::other_process},
      {"another process shares the port on every address",
       {listening(loopback_address, app_port, application), listening(any_address, app_port, intruder)},
       peer_check::other_process},
      {"nobody listens any more", {}, peer_check::other_process},
      {"listeners on other ports and addresses do not count",
       {listening(loopback_address, app_port, application), listening(loopback_address, app_port + 1, intruder),
        listening(0x0A000001, app_port, intruder)},
       peer_check::expected_process},
      {"an owner that is not named proves nothing", {listening(loopback_address, app_port, 0)},
       peer_check::cannot_tell},
      {"a named intruder beside an unnamed listener",
       {listening(loopback_address, app_port, 0), listening(any_address, app_port, intruder)},
       peer_check::other_process},
  };
  for (const row& r : rows) {
    std::vector<tcp_row> table = our_connection;
    table.insert(table.end(), r.listeners.begin(), r.listeners.end());
    EXPECT_EQ(check_listener(table, app_port, application), r.expected) << r.name;
  }
}

TEST(LoopbackPeer, TheCallbackMustComeFromTheStartedRuntime) {
  const tcp_endpoint ours = loopback(52000);  // the accepted socket's own end
  const tcp_endpoint peer = loopback(61500);  // where the caller connected from
  const tcp_row listener = listening(loopback_address, 52000, launcher);
  const tcp_row our_end = connected(ours, peer, launcher);
  struct row {
    const char* name;
    std::vector<tcp_row> table;
    peer_check expected;
  };
  const row rows[] = {
      {"the runtime", {listener, our_end, connected(peer, ours, application)}, peer_check::expected_process},
      {"another process", {listener, our_end, connected(peer, ours, intruder)}, peer_check::other_process},
      {"the caller's end is gone", {listener, our_end}, peer_check::other_process},
      {"a row of the same port towards another socket does not count",
       {listener, our_end, connected(peer, loopback(52001), application), connected(peer, ours, intruder)},
       peer_check::other_process},
      {"an owner that is not named proves nothing", {listener, our_end, connected(peer, ours, 0)},
       peer_check::cannot_tell},
  };
  for (const row& r : rows) {
    EXPECT_EQ(check_connecting_process(r.table, ours, peer, application), r.expected) << r.name;
  }
  EXPECT_EQ(check_connecting_process({}, ours, peer, application), peer_check::other_process)
      << "a table that could not be read";
}

TEST(LoopbackPeer, OnlyAProvenOtherProcessIsRefused) {
  EXPECT_TRUE(peer_allowed(peer_check::expected_process));
  EXPECT_TRUE(peer_allowed(peer_check::cannot_tell));
  EXPECT_FALSE(peer_allowed(peer_check::other_process));
}

}  // namespace
}  // namespace vortaline
