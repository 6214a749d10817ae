// Loopback sockets as the launcher and the updater use them: sends under a deadline, and the
// system's TCP table that the peer checks read.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common/loopback_peer_win.h"
#include "common/loopback_win.h"
#include "common/winsock_win.h"

namespace vortaline {
namespace {


// A listener on 127.0.0.1 with a port chosen by the system.
unique_socket listen_on_loopback(std::uint16_t& port) {
  unique_socket listener = new_tcp_socket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.get(), 4) != 0 || getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return {};
  }
  port = ntohs(address.sin_port);
  return listener;
}

// Each test gets a listener on 127.0.0.1, a client connected to it and the accepted end.
class LoopbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    listener = listen_on_loopback(port);
    ASSERT_TRUE(listener);
    client = loopback_connect(port);
    ASSERT_TRUE(client);
    server.reset(accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(server);
  }

  winsock_session winsock_;
  std::uint16_t port = 0;
  unique_socket listener;
  unique_socket client;
  unique_socket server;
};

TEST_F(LoopbackTest, ASendToAPeerThatNeverReadsCostsOnlyItsLimit) {
  // The accepted end is never read.

  // Far more than the two socket buffers hold: a blocking send would wait for ever.
  const std::string message(64u << 20, 'x');
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(send_all(client.get(), message, 1500));
  const ULONGLONG took = GetTickCount64() - start;
  EXPECT_GE(took, 1400u);
  EXPECT_LT(took, 10000u);

  // Back to blocking: a read of nothing waits instead of failing at once with WSAEWOULDBLOCK.
  char buffer[8];
  EXPECT_FALSE(receive_line(client.get(), buffer, sizeof buffer, 200).has_value());
  u_long pending = 0;
  EXPECT_EQ(ioctlsocket(client.get(), FIONREAD, &pending), 0);
}

TEST_F(LoopbackTest, ASendToAPeerThatReadsDeliversEveryByte) {

  std::string message(8u << 20, '\0');
  for (std::size_t k = 0; k < message.size(); ++k) message[k] = static_cast<char>(k * 7 + (k >> 12));
  std::string received;
  std::thread reader([&] {
    std::vector<char> chunk(1 << 16);
    int n = 0;
    while (received.size() < message.size() && (n = recv(server.get(), chunk.data(), static_cast<int>(chunk.size()), 0)) > 0) {
      received.append(chunk.data(), static_cast<std::size_t>(n));
    }
  });
  EXPECT_TRUE(send_all(client.get(), message, 15000));
  reader.join();
  EXPECT_TRUE(received == message);
}

// Wine names a socket's owner only now and then (the decisions on owners are tested natively
// with tables as Windows shows them); what is checked here is that the endpoints are read the
// right way round, and that no row names another process for this process's sockets.
TEST_F(LoopbackTest, TheTcpTableShowsTheListenerAndBothEndsOfAConnection) {
  sockaddr_in client_address{};
  int size = sizeof client_address;
  ASSERT_EQ(getsockname(client.get(), reinterpret_cast<sockaddr*>(&client_address), &size), 0);
  const tcp_endpoint client_end{loopback_address, ntohs(client_address.sin_port)};
  const tcp_endpoint server_end{loopback_address, port};

  std::vector<tcp_row> rows = read_tcp_table();
  const DWORD own = GetCurrentProcessId();
  auto has = [&](tcp_endpoint local, tcp_endpoint remote, bool listening) {
    return std::any_of(rows.begin(), rows.end(), [&](const tcp_row& r) {
      return r.listening == listening && r.local == local && (listening || r.remote == remote) &&
             (r.owner == own || r.owner == 0);
    });
  };
  EXPECT_TRUE(has(server_end, {}, true)) << "the listener";
  EXPECT_TRUE(has(client_end, server_end, false)) << "the connecting end";
  EXPECT_TRUE(has(server_end, client_end, false)) << "the accepted end";

  // The checks read only the rows they decide on: the listeners, or the connections' ends.
  rows = read_tcp_table(tcp_rows::listening);
  EXPECT_TRUE(has(server_end, {}, true)) << "the listener among the listeners";
  EXPECT_TRUE(std::all_of(rows.begin(), rows.end(), [](const tcp_row& r) { return r.listening; }));
  rows = read_tcp_table(tcp_rows::connections);
  EXPECT_TRUE(has(client_end, server_end, false)) << "the connecting end among the connections";
  EXPECT_TRUE(has(server_end, client_end, false)) << "the accepted end among the connections";
  EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [](const tcp_row& r) { return r.listening; }));

  // Both ends are this process's: the checks let them through, and refuse them for another id
  // when the table names this process as their owner.
  EXPECT_TRUE(listener_is_process(client.get(), own));
  EXPECT_TRUE(connecting_process_is(server.get(), own));
  rows = read_tcp_table();
  auto named = [&](tcp_endpoint local, bool listening) {
    return std::any_of(rows.begin(), rows.end(), [&](const tcp_row& r) {
      return r.listening == listening && r.local == local && r.owner == own;
    });
  };
  if (named(server_end, true)) {
    EXPECT_FALSE(listener_is_process(client.get(), own + 4));
  }
  if (named(client_end, false)) {
    EXPECT_FALSE(connecting_process_is(server.get(), own + 4));
  }
}

}  // namespace
}  // namespace vortaline
