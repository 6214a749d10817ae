#pragma once
// The Windows benchmarks' wall clock.
#include <windows.h>

namespace vortaline::bench {

inline double seconds_now() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

}  // namespace vortaline::bench
