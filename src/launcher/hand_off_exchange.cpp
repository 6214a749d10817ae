#include "launcher/hand_off_exchange.h"

#include <vector>

namespace vortaline::launcher {

reply_kind open_request_exchange(line_connection& connection, tick_clock& clock, const std::string& instance_token,
                                 const file_batch& batch) {
  std::vector<char> request(open_request_capacity(batch.paths));
  std::size_t length = encode_open_request(instance_token, batch.paths, request.data(), request.size());
  if (length == 0 || !connection.send_all(std::string_view(request.data(), length))) return reply_kind::unrecognised;
  char line[open_reply_buffer];
  if (!receive_line_from(connection, clock, line, sizeof line, reply_wait_ms)) return reply_kind::unrecognised;
  return parse_open_reply(line, batch.accepted());
}

readiness_result readiness_exchange(line_connection& connection, tick_clock& clock, const std::string& ready_token,
                                    const std::string& answer_token, const file_batch& batch) {
  readiness_result result;
  char line[readiness_line_buffer];
  if (!receive_line_from(connection, clock, line, sizeof line, readiness_line_wait_ms) || !is_ready_header_line(line)) {
    return result;
  }
  if (!receive_line_from(connection, clock, line, sizeof line, readiness_line_wait_ms) ||
      !same_token(line, ready_token)) {
    return result;
  }
  result.passed = true;
  std::vector<char> answer(ready_answer_capacity(batch.paths));
  std::size_t length = encode_ready_answer(answer_token, batch.paths, answer.data(), answer.size());
  if (length == 0 || !connection.send_all(std::string_view(answer.data(), length))) return result;
  if (!receive_line_from(connection, clock, line, sizeof line, reply_wait_ms)) return result;
  result.reply = parse_open_reply(line, batch.accepted());
  return result;
}

}  // namespace vortaline::launcher
