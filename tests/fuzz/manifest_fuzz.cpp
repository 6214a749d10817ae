// parse_manifest on arbitrary bytes: never reads outside the input, and what it accepts holds
// to the manifest's rules.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "updater/manifest.h"
#include "updater/path_rules.h"

using namespace vortaline::updater;

// Parses the input once, then aborts on the first broken rule; a refused manifest ends the run
// after its result name is checked.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Kept between runs, so slots from entry_count on may still hold views into an earlier input;
  // the loops below must stop at entry_count.
  static std::vector<manifest_entry> entries(manifest_entry_room);
  manifest_header header;
  manifest_result r = parse_manifest(text, header, entries);
  if (manifest_error_name(r) == std::string_view("DESCONHECIDO")) std::abort();
  if (r != manifest_result::ok) return 0;
  if (header.entry_count < 1 || header.entry_count > manifest_max_entries) std::abort();
  if (header.emitido_em >= header.validade) std::abort();
  // Compares addresses, not text, so an equal string stored elsewhere fails.
  auto inside = [&](std::string_view span) {
    return span.data() >= text.data() && span.data() + span.size() <= text.data() + text.size();
  };
  if (!inside(header.versao) || !inside(header.base_compat) || !inside(header.key_id)) std::abort();
  for (std::uint32_t k = 0; k < header.entry_count; ++k) {
    const manifest_entry& e = entries[k];
    if (!inside(e.path)) std::abort();
    // A removal must have an empty hash and size 0; any other entry needs a full-length hash lying
    // in the input.
    if (e.removal ? !e.hash.empty() || e.size != 0 : !inside(e.hash) || e.hash.size() != manifest_hash_digits) {
      std::abort();
    }
    if (e.size > manifest_max_file_size || !check_manifest_path(e.path)) std::abort();
    // Looking only at earlier entries tests each pair once: for three entries, 1-0, 2-0 and 2-1.
    for (std::uint32_t j = 0; j < k; ++j) {
      if (same_path_ignoring_case(entries[j].path, e.path)) std::abort();
    }
  }
  return 0;
}
