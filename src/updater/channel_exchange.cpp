/*
 * Carries the hello and the events of the updater's channel over an abstract connection and clock.
 * Each incoming line goes through receive_text_line and is then judged by the parsers of
 * channel_protocol. The InPhase pair, receive_in_phase and send_in_phase, adds the order of the
 * conversation: the caller owns the phase variable, next_phase decides what may follow, and the
 * phase moves only after an event was accepted or sent. receive_order builds on that and turns
 * every failure into an order to keep.
 */
#include "updater/channel_exchange.h"

namespace vortaline::updater {
std::optional<std::string_view> receive_text_line(byte_source& source, tick_clock& clock, char* buffer,
                                                  std::size_t size, std::uint32_t limit_ms) {
  std::optional<std::string_view> line = receive_line_from(source, clock, buffer, size, limit_ms);
  // A line that fills the buffer up to its last byte is taken as cut off, like a longer one.
  if (!line || line->size() + 1 >= size) return std::nullopt;
  return line;
}

hello_reply offer_hello(line_connection& connection, tick_clock& clock, channel_role role, std::string_view secret) {
  char hello[hello_capacity];
  std::size_t length = encode_hello(role, secret, hello, sizeof hello);
  // A length of 0 means encode_hello refused the role or the secret, so nothing is sent.
  if (length == 0 || !connection.send_all(std::string_view(hello, length), channel_send_ms)) return hello_reply::invalid;
  char line[hello_capacity];
  std::optional<std::string_view> reply = receive_text_line(connection, clock, line, sizeof line, hello_reply_wait_ms);
  if (!reply) return hello_reply::invalid;
  return parse_hello_reply(*reply);
}

bool take_hello(line_connection& connection, tick_clock& clock, std::string_view expected_secret,
                channel_role role) {
  // Each line has a buffer of its own because the three views must all stay valid until
  // check_hello compares them together. The limit applies per line, so the three reads may take up
  // to 15 s in all.
  char lines[3][hello_line_buffer];
  std::string_view received[3];
  for (int k = 0; k < 3; ++k) {
    std::optional<std::string_view> line =
        receive_text_line(connection, clock, lines[k], hello_line_buffer, hello_line_wait_ms);
    if (!line) return false;
    received[k] = *line;
  }
  if (!check_hello(received[0], received[1], received[2], expected_secret, role)) return false;
  return connection.send_all("ACEITO\n", channel_send_ms);
}

bool send_event(line_connection& connection, event_kind kind, std::uint64_t value) {
  char line[event_capacity];
  std::size_t length = encode_event(kind, value, line, sizeof line);
  return length != 0 && connection.send_all(std::string_view(line, length), channel_send_ms);
}

event_receipt receive_event(byte_source& source, tick_clock& clock, std::uint32_t limit_ms) {
  event_receipt result;
  char buffer[event_line_buffer];
  std::optional<std::string_view> line = receive_text_line(source, clock, buffer, sizeof buffer, limit_ms);
  if (!line) return result;  // no line: nothing in time, closed, overlong, or holding a NUL
  std::optional<channel_event> event = parse_event(*line);
  if (!event) {
    result.status = receipt::malformed;
    return result;
  }
  result.status = receipt::received;
  result.event = *event;
  return result;
}

std::uint32_t phase_wait_ms(channel_phase phase) {
  switch (phase) {
    case channel_phase::started:
      return first_event_wait_ms;
    case channel_phase::ready:
      return next_event_wait_ms;
    case channel_phase::applied:
      return order_wait_ms;
    case channel_phase::committing:
    case channel_phase::undoing:
    case channel_phase::keeping:
      return final_event_wait_ms;
    case channel_phase::ended:
      break;
  }
  return 0;
}

event_receipt receive_in_phase(byte_source& source, tick_clock& clock, channel_phase& phase) {
  // A finished conversation gives an empty receipt without touching the source.
  if (phase == channel_phase::ended) return {};
  event_receipt result = receive_event(source, clock, phase_wait_ms(phase));
  if (result.status != receipt::received) return result;
  // In the ready phase, for example, EM-USO moves the phase to ended, while COMMIT is reported as
  // out_of_order, with the event still in the result and the phase unchanged.
  const std::optional<channel_phase> next = next_phase(phase, result.event.kind);
  if (!next) {
    result.status = receipt::out_of_order;
    return result;
  }
  phase = *next;
  return result;
}

bool send_in_phase(line_connection& connection, channel_phase& phase, event_kind kind, std::uint64_t value) {
  const std::optional<channel_phase> next = next_phase(phase, kind);
  if (!next || !send_event(connection, kind, value)) return false;
  // Moved only after the send succeeded, so a refused or failed event leaves the phase as it was.
  phase = *next;
  return true;
}

event_kind receive_order(byte_source& source, tick_clock& clock, channel_phase& phase) {
  phase = channel_phase::applied;
  event_receipt order = receive_in_phase(source, clock, phase);
  // No check of the kind is needed: from the applied phase next_phase accepts only commit, undo
  // and keep.
  if (order.status == receipt::received) return order.event.kind;
  // The phase is set as if MANTER had arrived, so that a later MANTIDO is allowed by
  // send_in_phase.
  phase = channel_phase::keeping;
  return event_kind::keep;
}

}  // namespace vortaline::updater
