// parse_key_statements and the chain walk on arbitrary bytes: accepted links lie inside the
// input and have the fields' forms, and the walk under a verifier that accepts every signature
// ends at a key of the form the applier trusts, never back at a key already passed.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "updater/key_statement.h"
#include "updater/signature.h"

using namespace vortaline::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<key_link> links;
  if (parse_key_statements(text, links) == key_statements_result::ok) {
    if (links.empty() || links.size() > key_chain_max_links) std::abort();
    for (const key_link& link : links) {
      for (std::string_view field : {link.signer_id, link.next_id, link.next_block_hex, link.signature_hex}) {
        if (field.data() < text.data() || field.data() + field.size() > text.data() + text.size()) std::abort();
      }
      if (!is_key_id_form(link.signer_id) || !is_key_id_form(link.next_id) ||
          link.next_block_hex.size() != key_block_hex_digits || link.signature_hex.size() != key_signature_hex_digits) {
        std::abort();
      }
    }
  }
  const std::span<const std::uint8_t> built_in = built_in_public_key();
  const trusted_key start{{built_in.begin(), built_in.end()}, std::string(signing_key_id())};
  trusted_key last;
  auto accept_all = [](void*, std::span<const std::uint8_t>, const vortaline::sha256_digest&,
                       std::span<const std::uint8_t>) { return true; };
  if (follow_key_chain(text, start, accept_all, nullptr, last) == key_chain_result::ok) {
    if (key_id_of_blob(last.blob) != last.id) std::abort();
    if (!links.empty() && last.id == start.id) std::abort();
  }
  return 0;
}
