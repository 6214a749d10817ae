#include <windows.h>

#include "media/frame_output.h"

namespace vortaline::media {
namespace {

// WriteFile on the standard-output handle: no C runtime buffering or text translation between.
class stdout_records final : public record_output {
 public:
  long write_once(const std::uint8_t* bytes, std::size_t length) override {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return -1;
    DWORD written = 0;
    if (!WriteFile(out, bytes, static_cast<DWORD>(length), &written, nullptr)) return -1;
    return static_cast<long>(written);
  }
};

}  // namespace

record_output& standard_output_records() {
  static stdout_records out;
  return out;
}

}  // namespace vortaline::media
