#pragma once
// The channel's sockets: 127.0.0.1 only, never inherited by started processes, every read and
// every send under a time limit. The exchanges themselves are portable (channel_exchange).
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/loopback_win.h"
#include "updater/channel_exchange.h"

namespace vortaline::updater {

// Connects to 127.0.0.1:port (5 s), sends the hello for `role` and `secret` and waits 15 s for
// the reply; the connected socket when it was "ACEITO", none otherwise. With `listener_pid`, the
// hello (and its secret) goes only to a listener of that process (see listener_is_process).
unique_socket connect_channel(std::uint16_t port, channel_role role, std::string_view secret,
                              std::uint32_t listener_pid = 0);

// One event on a connected socket; false for no socket, an event that cannot be encoded, or a
// failed send.
bool send_event(SOCKET socket, event_kind kind, std::uint64_t value = 0);

// One event within `limit_ms` (see receive_event in channel_exchange).
event_receipt receive_event(SOCKET socket, std::uint32_t limit_ms);

struct local_listener {
  unique_socket socket;
  std::uint16_t port = 0;  // host order
};

// A non-inheritable TCP listener on 127.0.0.1 at a port the system chooses (backlog 4), bound for
// exclusive use so that no other process can bind the same port beside it; nothing on failure,
// with WSAGetLastError telling why.
std::optional<local_listener> open_local_listener();

enum class accept_result : int { accepted = 1, timed_out = 0, applier_ended = -1 };

// Waits for the applier's connection. Every client is read at the same time, so none waits for
// another: each must send the applier's hello with `secret` within 5 s a line and within the
// wait; a wrong one is dropped without a word as soon as that is known, and the wait goes on. A
// client whose connecting process the system names is dropped at once unless it is `applier`.
// Ends when the right client is accepted (answered "ACEITO", socket in `accepted`), when
// `limit_ms` passes, or when `applier` (a process handle; may be null) ends first. The caller
// closes the listener whatever the result: one applier connection at most.
accept_result accept_applier(SOCKET listener, HANDLE applier, std::string_view secret, unique_socket& accepted,
                             std::uint32_t limit_ms = accept_wait_ms);

}  // namespace vortaline::updater
