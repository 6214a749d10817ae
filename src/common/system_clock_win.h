#pragma once
// The real clock behind the tick_clock seam: GetTickCount64.
#include <cstdint>

#include "common/clock.h"

namespace vortaline {

class system_clock final : public tick_clock {
 public:
  std::uint64_t now_ms() override;
};

}  // namespace vortaline
