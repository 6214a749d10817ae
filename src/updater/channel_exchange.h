#pragma once
// The channel's exchanges over any connection and clock: the hello from either side, events
// sent and received, and the phase rule applied to both, with every time limit of the channel.
// The sockets that carry them are in channel_win.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/clock.h"
#include "common/line_receiver.h"
#include "updater/channel_protocol.h"

namespace vortaline::updater {

inline constexpr std::uint32_t hello_reply_wait_ms = 15000;   // the connecting side, for the reply
inline constexpr std::uint32_t hello_line_wait_ms = 5000;     // the accepting side, for each hello line
inline constexpr std::size_t hello_line_buffer = 64;          // 63 characters or more: no line
inline constexpr std::size_t event_line_buffer = 128;         // 127 characters or more: no line
inline constexpr std::uint32_t accept_wait_ms = 60000;        // the orchestrator, for the applier to connect
inline constexpr std::uint32_t first_event_wait_ms = 300000;  // phase 0: the orchestrator, for the first event
inline constexpr std::uint32_t next_event_wait_ms = 330000;   // phase 1: for each event after it
inline constexpr std::uint32_t order_wait_ms = 240000;        // phase 2: the applier, for the order
inline constexpr std::uint32_t final_event_wait_ms = 120000;  // phases 3-5: the orchestrator, for the final event
inline constexpr std::uint32_t applier_end_wait_ms = 15000;   // the orchestrator, for the applier to end after a break
inline constexpr std::uint32_t channel_send_ms = 15000;       // every send of a hello, a reply or an event

// One LF-terminated line within `limit_ms` (receive_line_from), except that a line of size - 1
// bytes, which fills the buffer, also counts as no line: at most size - 2 before the LF.
std::optional<std::string_view> receive_text_line(byte_source& source, tick_clock& clock, char* buffer,
                                                  std::size_t size, std::uint32_t limit_ms);

// The connecting side: sends the hello and reads the reply within 15 s. Invalid when the hello
// cannot be encoded or sent or no valid reply came.
hello_reply offer_hello(line_connection& connection, tick_clock& clock, channel_role role, std::string_view secret);

// The listening side: reads the three hello lines (5 s each) and, when they carry `role` and
// `expected_secret`, answers "ACEITO". False when a line is missing, the check fails or the answer
// cannot be sent; nothing is ever answered to a wrong client, the caller just drops it.
bool take_hello(line_connection& connection, tick_clock& clock, std::string_view expected_secret,
                channel_role role);

// Encodes and sends one event; false (and nothing sent) when it cannot be encoded.
bool send_event(line_connection& connection, event_kind kind, std::uint64_t value);

enum class receipt : int { received = 1, none = 0, malformed = -1, out_of_order = -2 };

struct event_receipt {
  receipt status = receipt::none;
  channel_event event;  // when received (or out of order: what came)
};

// One event line within `limit_ms`.
event_receipt receive_event(byte_source& source, tick_clock& clock, std::uint32_t limit_ms);

// How long either side waits for the next line in `phase`: 300 s for the first event, 330 s for
// each event after it, 240 s for the order, 120 s for the final event; 0 in the final phase.
std::uint32_t phase_wait_ms(channel_phase phase);

// Receives the next event of the applier connection under the phase's limit and applies the phase
// rule: a received event moves `phase` on; anything else leaves it where it was.
event_receipt receive_in_phase(byte_source& source, tick_clock& clock, channel_phase& phase);

// Sends an event only when the phase rule allows it in `phase`, then moves `phase` on.
bool send_in_phase(line_connection& connection, channel_phase& phase, event_kind kind, std::uint64_t value = 0);

// The applier after APLICADO (phase 2): the order within 240 s. No line, a malformed line, or
// anything but COMMIT, DESFAZER or MANTER counts as MANTER. `phase` becomes the order's phase.
event_kind receive_order(byte_source& source, tick_clock& clock, channel_phase& phase);

}  // namespace vortaline::updater
