#pragma once
// The two exchanges with the desktop application, over any connection and clock: the open
// request to a running instance, and the readiness exchange with one this launcher started.
#include <string>

#include "common/clock.h"
#include "common/line_receiver.h"
#include "launcher/coordination.h"
#include "launcher/file_batch.h"
#include "launcher/hand_off_protocol.h"

namespace vortaline::launcher {

// Sends the open request with the instance's token; the classified reply, or unrecognised when
// the request could not be encoded or sent or no reply line came within 15 s.
reply_kind open_request_exchange(line_connection& connection, tick_clock& clock, const std::string& instance_token,
                                 const file_batch& batch);

// Checks the caller's two lines (the header, then `ready_token`, 5 s each); when they pass,
// answers with `answer_token` and the batch and reads the reply (15 s).
readiness_result readiness_exchange(line_connection& connection, tick_clock& clock, const std::string& ready_token,
                                    const std::string& answer_token, const file_batch& batch);

}  // namespace vortaline::launcher
