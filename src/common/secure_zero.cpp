#include "common/secure_zero.h"

#include <cstring>

namespace vortaline {

void secure_zero(void* data, std::size_t length) {
  if (length == 0) return;
  std::memset(data, 0, length);
  // The empty assembly statement claims to read the cleared memory, so the stores above are not
  // dead and stay in the program whatever the optimiser proves about `data` afterwards.
  __asm__ __volatile__("" : : "r"(data) : "memory");
}

}  // namespace vortaline
