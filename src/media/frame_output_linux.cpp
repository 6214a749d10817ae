#include <unistd.h>

#include <cerrno>

#include "media/frame_output.h"

namespace vortaline::media {
namespace {

// SIGPIPE is ignored by the process settings: a reader that went away makes the write fail.
class stdout_records final : public record_output {
 public:
  long write_once(const std::uint8_t* bytes, std::size_t length) override {
    for (;;) {
      ssize_t n = ::write(STDOUT_FILENO, bytes, length);
      if (n < 0 && errno == EINTR) continue;
      return static_cast<long>(n);
    }
  }
};

}  // namespace

record_output& standard_output_records() {
  static stdout_records out;
  return out;
}

}  // namespace vortaline::media
