#include "updater/reopening.h"

#include <cstdio>

namespace vortaline::updater {

std::size_t build_confirmation_text(const intent& order, char (&buffer)[confirmation_text_capacity]) {
  int n = std::snprintf(buffer, sizeof buffer, "VORTALINE-CONFIRMADO 1\nbuildid %lld\nversao %.*s\n",
                        static_cast<long long>(order.buildid), static_cast<int>(order.versao.size()),
                        order.versao.data());
  if (n < 1 || static_cast<std::size_t>(n) >= sizeof buffer) return 0;
  return static_cast<std::size_t>(n);
}

bool confirmation_matches(std::string_view expected, std::string_view read, std::uint64_t last_write,
                          std::uint64_t wait_started) {
  return !expected.empty() && read == expected && last_write >= wait_started;
}

}  // namespace vortaline::updater
