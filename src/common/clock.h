#pragma once
// The time source of every bounded wait, so that long limits can be exercised in tests
// without waiting for them.
#include <cstdint>

namespace vortaline {

class tick_clock {
 public:
  virtual ~tick_clock() = default;
  virtual std::uint64_t now_ms() = 0;  // milliseconds, monotonic (GetTickCount64 on Windows)
};

}  // namespace vortaline
