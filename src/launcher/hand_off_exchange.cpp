/*
 * Runs both conversations from the launcher's end: it encodes into a buffer sized for the batch,
 * sends under a time limit, then reads one reply line and classifies it against the batch's count.
 * The caller supplies the connection and the clock, and nothing here retries. A failure to encode,
 * send or receive ends as an unrecognised reply.
 */
#include "launcher/hand_off_exchange.h"

#include <vector>

namespace vortaline::launcher {

reply_kind open_request_exchange(line_connection& connection, tick_clock& clock, const std::string& instance_token,
                                 const file_batch& batch) {
  std::vector<char> request(open_request_capacity(batch.paths));
  std::size_t length = encode_open_request(instance_token, batch.paths, request.data(), request.size());
  // A length of 0 means the encoder refused the message; testing it first keeps anything from
  // being sent.
  if (length == 0 || !connection.send_all(std::string_view(request.data(), length), send_wait_ms)) {
    return reply_kind::unrecognised;
  }
  char buffer[open_reply_buffer];
  std::optional<std::string_view> reply = receive_line_from(connection, clock, buffer, sizeof buffer, reply_wait_ms);
  if (!reply) return reply_kind::unrecognised;
  return parse_open_reply(*reply, batch.accepted());
}

readiness_result readiness_exchange(line_connection& connection, tick_clock& clock, const std::string& ready_token,
                                    const std::string& answer_token, const file_batch& batch) {
  readiness_result result;
  char buffer[readiness_line_buffer];
  std::optional<std::string_view> line =
      receive_line_from(connection, clock, buffer, sizeof buffer, readiness_line_wait_ms);
  if (!line || !is_ready_header_line(*line)) return result;
  line = receive_line_from(connection, clock, buffer, sizeof buffer, readiness_line_wait_ms);
  if (!line || !same_token(*line, ready_token)) return result;
  // Set before the answer goes out: a failed send or missing reply after this point still returns
  // passed as true with the reply unrecognised, which differs from a connection whose lines did
  // not match.
  result.passed = true;
  std::vector<char> answer(ready_answer_capacity(batch.paths));
  std::size_t length = encode_ready_answer(answer_token, batch.paths, answer.data(), answer.size());
  if (length == 0 || !connection.send_all(std::string_view(answer.data(), length), send_wait_ms)) return result;
  line = receive_line_from(connection, clock, buffer, sizeof buffer, reply_wait_ms);
  if (!line) return result;
  result.reply = parse_open_reply(*line, batch.accepted());
  return result;
}

}  // namespace vortaline::launcher
