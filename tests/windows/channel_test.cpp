// The update channel on real loopback sockets: the listener and accept_applier on one side,
// connect_channel and the events on the other, each side on its own thread.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "common/handle_win.h"
#include "common/system_clock_win.h"
#include "common/winsock_win.h"
#include "support_win.h"
#include "updater/channel_win.h"
#include "../fakes/process_start_win.h"

namespace vortaline::updater {
namespace {

// Runs both ends of the update channel over real loopback sockets. In most tests the main thread
// opens the listener and passes its socket to accept_applier, while a second thread calls
// connect_channel with the same port and secret; the last test swaps this round and answers
// connect_channel by hand. Every test creates its winsock_session first, since no socket call
// works before Winsock is started. Results cross from the second thread through variables captured
// by reference, so they are read only after join.
const std::string secret = "00112233445566778899aabbccddeeff";

// A failed query counts as inheritable, so an invalid socket fails the EXPECT_FALSE checks instead
// of slipping through them.
bool inheritable(SOCKET socket) {
  DWORD flags = 0;
  return !GetHandleInformation(reinterpret_cast<HANDLE>(socket), &flags) || (flags & HANDLE_FLAG_INHERIT) != 0;
}

// A process that ends at once, standing for an applier that died before connecting.
unique_handle ended_process() {
  std::wstring exe = vortaline::testing::bin_folder() + L"\\windows_tests.exe";
  // The filter matches no test name, so the child starts, runs no test and exits.
  std::wstring command = L"\"" + exe + L"\" --gtest_filter=None";
  PROCESS_INFORMATION info{};
  if (!vortaline::testing::start_process_retrying(exe.c_str(), command.data(), CREATE_NO_WINDOW, nullptr, nullptr,
                                                  info)) {
    return {};
  }
  CloseHandle(info.hThread);
  // The process handle stays usable after the child has exited, which is what lets accept_applier
  // notice the end. Nothing here waits for the exit, so the child may still be running on return.
  return unique_handle(info.hProcess);
}

TEST(Channel, TheListenerIsOnLoopbackOnlyAndNotInherited) {
  winsock_session winsock;
  std::optional<local_listener> listener = open_local_listener();
  ASSERT_TRUE(listener);
  EXPECT_NE(listener->port, 0);
  sockaddr_in address{};
  int length = sizeof address;
  ASSERT_EQ(getsockname(listener->socket.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The address is stored in network byte order and INADDR_LOOPBACK is a host-order constant,
  // hence ntohl.
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_FALSE(inheritable(listener->socket.get()));
  BOOL exclusive = FALSE;
  int size = sizeof exclusive;
  ASSERT_EQ(getsockopt(listener->socket.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<char*>(&exclusive), &size), 0);
  EXPECT_TRUE(exclusive);  // no other process can bind the port beside it
}

// A wrong client first, then the real applier through a whole update: events, order, final event.
TEST(Channel, AWrongClientIsDroppedAndTheApplierIsAcceptedAfterIt) {
  winsock_session winsock;
  std::optional<local_listener> listener = open_local_listener();
  ASSERT_TRUE(listener);
  const std::uint16_t port = listener->port;

  // The starting values are ones the final checks reject, so a thread that returns early cannot
  // look like a success.
  std::string wrong_client_heard = "(not run)";
  bool applier_connected = false, applier_inheritable = true;
  event_kind order = event_kind::uac_refused;
  std::thread applier([&] {
    {
      unique_socket wrong = loopback_connect(port);
      if (!wrong) return;
      // The same shape as a valid hello, with 32 characters on the second line like the real
      // secret, so the refusal comes from the value and not from the length.
      std::string hello = "VORTALINE-ATUALIZAR 1\n" + std::string(32, 'f') + "\nAPLICADOR\n";
      send(wrong.get(), hello.data(), static_cast<int>(hello.size()), 0);
      char byte = 0;
      // Blocks until the other side drops the connection, so the real applier connects only after
      // the refusal. An orderly close gives 0 and a reset gives a negative result; both are
      // recorded as "".
      int got = recv(wrong.get(), &byte, 1, 0);  // the listener closes it without a word
      wrong_client_heard = got > 0 ? std::string(1, byte) : "";
    }
    unique_socket channel = connect_channel(port, channel_role::applier, secret);
    if (!channel) return;
    applier_connected = true;
    applier_inheritable = inheritable(channel.get());
    // Both events go out without waiting for an answer. TCP keeps their order, so the other side
    // reads them one by one.
    send_event(channel.get(), event_kind::ready_to_swap);
    send_event(channel.get(), event_kind::applied);
    socket_connection connection(channel.get());
    system_clock clock;
    // send_event takes no phase, so this side states by hand that it has already reported applied
    // before it waits for the order.
    channel_phase phase = channel_phase::applied;
    order = receive_order(connection, clock, phase);
    send_event(channel.get(), event_kind::committed);
  });

  unique_socket accepted;
  accept_result result = accept_applier(listener->socket.get(), nullptr, secret, accepted, 30000);
  // The accepted connection is a socket of its own and carries on after the listener is closed.
  listener->socket.reset();
  ASSERT_EQ(result, accept_result::accepted);
  EXPECT_FALSE(inheritable(accepted.get()));
  socket_connection connection(accepted.get());
  system_clock clock;
  channel_phase phase = channel_phase::started;
  // These two receipts take the phase from started to applied, and only then is commit sent.
  EXPECT_EQ(receive_in_phase(connection, clock, phase).status, receipt::received);
  EXPECT_EQ(receive_in_phase(connection, clock, phase).status, receipt::received);
  EXPECT_EQ(phase, channel_phase::applied);
  EXPECT_TRUE(send_in_phase(connection, phase, event_kind::commit));
  event_receipt final_event = receive_in_phase(connection, clock, phase);
  EXPECT_EQ(final_event.status, receipt::received);
  EXPECT_EQ(final_event.event.kind, event_kind::committed);
  EXPECT_EQ(phase, channel_phase::ended);
  applier.join();
  EXPECT_EQ(wrong_client_heard, "");
  EXPECT_TRUE(applier_connected);
  EXPECT_FALSE(applier_inheritable);
  EXPECT_EQ(order, event_kind::commit);
}

// Clients that connect first and then say nothing (or stop halfway through a hello) are read beside
// the applier, not before it: the applier is answered within its 15 s wait for the reply.
TEST(Channel, IdleClientsConnectedFirstDoNotKeepTheApplierOut) {
  winsock_session winsock;
  std::optional<local_listener> listener = open_local_listener();
  ASSERT_TRUE(listener);
  const std::uint16_t port = listener->port;
  std::vector<unique_socket> idle;
  // The system completes these connections from the listen backlog, before accept_applier is
  // called, so all five clients are queued ahead of the applier.
  for (int k = 0; k < 4; ++k) idle.push_back(loopback_connect(port));
  unique_socket halfway = loopback_connect(port);
  ASSERT_TRUE(halfway);
  // One whole line, then 10 of the secret's 32 characters and no newline, so the second line never
  // ends.
  ASSERT_TRUE(send_all(halfway.get(), "VORTALINE-ATUALIZAR 1\n" + secret.substr(0, 10), 5000));
  for (const unique_socket& client : idle) ASSERT_TRUE(client);

  bool applier_connected = false;
  std::thread applier([&] { applier_connected = static_cast<bool>(connect_channel(port, channel_role::applier, secret)); });
  unique_socket accepted;
  // The 60 s limit is well above the applier's 15 s, so reading the clients one after another
  // would show as the applier giving up, not as this call timing out.
  accept_result result = accept_applier(listener->socket.get(), nullptr, secret, accepted, 60000);
  applier.join();
  EXPECT_EQ(result, accept_result::accepted);
  EXPECT_TRUE(applier_connected);
}

TEST(Channel, TheWaitForTheApplierEndsWithItsProcessOrItsLimit) {
  winsock_session winsock;
  std::optional<local_listener> listener = open_local_listener();
  ASSERT_TRUE(listener);
  unique_handle process = ended_process();
  ASSERT_TRUE(process);
  unique_socket accepted;
  // The limit is far longer than the child needs to exit, so the result tells the process's end
  // apart from a timeout.
  EXPECT_EQ(accept_applier(listener->socket.get(), process.get(), secret, accepted, 30000),
            accept_result::applier_ended);
  EXPECT_FALSE(accepted);
  // With no process to watch and nobody connecting, only the 300 ms limit can end the wait.
  EXPECT_EQ(accept_applier(listener->socket.get(), nullptr, secret, accepted, 300), accept_result::timed_out);
  EXPECT_FALSE(accepted);
}

// connect_channel towards the application's side of the status connection, which answers the hello.
TEST(Channel, ConnectChannelKeepsTheSocketOnlyWhenTheHelloIsAccepted) {
  winsock_session winsock;
  struct row {
    std::string reply;
    bool connected;
  };
  // Only the exact line is accepted: one trailing space is enough to refuse it. With the empty
  // reply nothing is sent, and connect_channel sees the connection close when the thread's client
  // goes out of scope.
  const row rows[] = {{"ACEITO\n", true}, {"RECUSADO ocupado\n", false}, {"ACEITO \n", false}, {"", false}};
  for (const row& r : rows) {
    std::optional<local_listener> listener = open_local_listener();
    ASSERT_TRUE(listener);
    std::string heard;
    std::thread application([&] {
      unique_socket client(accept(listener->socket.get(), nullptr, nullptr));
      char lines[3][hello_line_buffer];
      for (auto& line : lines) {
        if (std::optional<std::string_view> got = receive_line(client.get(), line, sizeof line, 5000)) {
          // The line comes back without its newline, so it is put back for the comparison. A line
          // that does not arrive is left out of heard, which then differs from the expected hello.
          heard += std::string(*got) + "\n";
        }
      }
      send_all(client.get(), r.reply, 5000);
    });
    unique_socket channel = connect_channel(listener->port, channel_role::orchestrator, secret);
    application.join();
    EXPECT_EQ(static_cast<bool>(channel), r.connected) << r.reply;
    EXPECT_EQ(heard, "VORTALINE-ATUALIZAR 1\n" + secret + "\nORQUESTRADOR\n");
  }
}

}  // namespace
}  // namespace vortaline::updater
