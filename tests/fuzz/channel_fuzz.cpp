// The update channel's readers of what another process sends: event lines, hello replies and
// hello lines. None may crash, read out of bounds, or accept what its rules refuse: an accepted
// event re-encodes to the very same line, and nothing with a NUL or over the length limit passes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "updater/channel_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortaline::updater;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  const bool has_nul = line.find('\0') != std::string_view::npos;

  if (std::optional<channel_event> event = parse_event(line)) {
    char again[event_capacity];
    std::size_t length = encode_event(event->kind, event->value, again, sizeof again);
    if (has_nul || length != size + 1 || std::string_view(again, size) != line || again[size] != '\n') std::abort();
    for (int phase = 0; phase <= static_cast<int>(channel_phase::ended); ++phase) {
      const std::optional<channel_phase> next = next_phase(static_cast<channel_phase>(phase), event->kind);
      if (next && (static_cast<int>(*next) <= phase || *next > channel_phase::ended)) std::abort();
    }
  }

  hello_reply reply = parse_hello_reply(line);
  if (reply == hello_reply::accepted && line != "ACEITO") std::abort();
  if (reply == hello_reply::refused && (has_nul || size > 41 || !line.starts_with("RECUSADO "))) std::abort();

  // Three hello lines split at the first two LFs; only the exact hello of the secret passes.
  const std::string_view secret = "0123456789abcdef0123456789abcdef";
  std::size_t first = line.find('\n');
  std::size_t second = first == std::string_view::npos ? first : line.find('\n', first + 1);
  if (second != std::string_view::npos) {
    std::string_view l1 = line.substr(0, first), l2 = line.substr(first + 1, second - first - 1),
                     l3 = line.substr(second + 1);
    if (check_hello(l1, l2, l3, secret, channel_role::applier) &&
        (l1 != "VORTALINE-ATUALIZAR 1" || l2 != secret || l3 != "APLICADOR")) {
      std::abort();
    }
    if (check_hello(l1, l2, l3, l2, channel_role::orchestrator) && has_nul) std::abort();
  }
  return 0;
}
