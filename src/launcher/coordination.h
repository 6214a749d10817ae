#pragma once
// Single instance per Windows session: the decisions of the launch mode once its checks have
// passed. A session-wide mutex serialises launchers; the owner looks for a running application
// of this installation through the instance records, hands it the files, or starts a new one.
// Every effect (mutex, records, sockets, processes, boxes, clock) goes through the interfaces
// below, so the decisions and the long waits are exercised in tests without Windows.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/message_box.h"
#include "launcher/file_batch.h"
#include "launcher/hand_off_protocol.h"

namespace vortaline::launcher {

inline constexpr std::uint32_t mutex_wait_ms = 120000;       // another start may take this long
inline constexpr std::uint32_t closing_probe_ms = 5000;      // a silent instance that ends this soon is closing
inline constexpr std::uint32_t replacement_wait_ms = 90000;  // an instance that is closing, before a new scan
inline constexpr std::uint32_t callback_wait_ms = 90000;     // a started application must call back within this

enum class coordination_outcome : int {
  delivered = 0,
  none_running = 1,
  other_folder = 2,
  not_answering = 3,
  closing = 4,
};

// The process of a running instance, kept open while the launcher deals with it.
class instance_process {
 public:
  virtual ~instance_process() = default;
  virtual bool ends_within(std::uint32_t ms) = 0;  // true when the process has ended by then
};

struct instance_entry {
  std::uint32_t process_id = 0;
  std::uint16_t port = 0;
  std::string token;
  std::unique_ptr<instance_process> process;
};

struct instance_scan {
  std::vector<instance_entry> entries;  // live instances of this installation, at most 16
  bool other_folder = false;            // a copy from another install folder answers on its port
};

class coordination_system {
 public:
  virtual ~coordination_system() = default;
  virtual instance_scan scan_instances() = 0;
  // Sends the open request; the classified reply, or unrecognised when none was obtained.
  virtual reply_kind hand_off(const instance_entry& entry, const file_batch& batch) = 0;
};

coordination_outcome coordinate_start(coordination_system& system, const file_batch& batch);

enum class mutex_creation { created, access_denied, failed };
enum class mutex_wait { acquired, abandoned, timed_out, failed };

class launch_system {
 public:
  virtual ~launch_system() = default;
  virtual mutex_creation create_mutex(std::uint32_t& error) = 0;
  virtual mutex_wait wait_mutex(std::uint32_t ms, std::uint32_t& error) = 0;
  virtual void release_mutex() = 0;
  virtual bool start_networking() = 0;
  virtual coordination_outcome coordinate(const file_batch& batch) = 0;
  // Starts the application with the mutex held; releases it on every path; the run's exit code.
  virtual std::uint32_t start_application(const file_batch& batch) = 0;
  virtual void show(std::u16string_view text, box_icon icon) = 0;
};

// The mutex sequence: takes the session mutex, coordinates, and turns the outcome into the
// run's exit code and message.
std::uint32_t run_single_instance(launch_system& system, const file_batch& batch);

// ---- the started application's callback ----

enum class callback_wake { connection, process_ended, timed_out, failed };

struct readiness_result {
  bool passed = false;                             // both lines came and matched
  reply_kind reply = reply_kind::unrecognised;     // the application's reply to the answer
};

class callback_system {
 public:
  virtual ~callback_system() = default;
  virtual tick_clock& clock() = 0;
  // Waits for a connection on the callback socket or the application's end.
  virtual callback_wake wait(std::uint32_t ms) = 0;
  // Accepts the pending connection and runs the readiness exchange on it; empty when there was
  // no connection to accept.
  virtual std::optional<readiness_result> accept_and_exchange() = 0;
};

struct callback_outcome {
  bool called_back = false;
  reply_kind reply = reply_kind::unrecognised;
};

// Waits up to `limit_ms` for one connection whose readiness lines pass; connections that do not
// pass are dropped and the wait goes on while time is left.
callback_outcome wait_for_callback(callback_system& system, std::uint32_t limit_ms = callback_wait_ms);

// What the launcher says after the callback wait.
struct start_report {
  bool delivered = false;
  bool refused = false;
  int delivered_count = -1;  // for the log: the batch's count when it was accepted, else -1
};
start_report report_of(const callback_outcome& outcome, const file_batch& batch);
bool warn_slow_start(const start_report& report, const file_batch& batch, bool still_running);
bool warn_files_left_out(const start_report& report, const file_batch& batch);

// Codes other than 0 and 64 are crashes.
bool is_crash_code(std::uint32_t code);

}  // namespace vortaline::launcher
