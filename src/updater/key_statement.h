#pragma once
// Key statements (chaves.txt, beside the manifest in the staging folder): a planned change of the
// signing key. Each link is signed by the key trusted so far and names the next one, so a build
// that knows only its built-in key can follow a chain of successors:
//
//   VORTALINE-CHAVES 1
//   elo <signer key_id> <next key_id> <next key's public block, 822 hex digits> <signature, 768 hex digits>
//   ...                                                                       (1 to 8 links)
//
// The signature is RSASSA-PKCS1-v1_5 with SHA-256 over the link's statement text,
// "VORTALINE-CHAVE 1\nde <signer>\npara <next>\nchave <block>\n". The chain is followed only
// forward: each link is signed by the key the previous one named (the first by the built-in key),
// and names a key not seen before on the chain. The manifest must then be signed by, and name,
// the chain's last key.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/sha256.h"

namespace vortaline::updater {

inline constexpr std::u16string_view key_statement_file = u"chaves.txt";
inline constexpr std::string_view key_statements_header = "VORTALINE-CHAVES 1";
inline constexpr std::string_view key_statement_header = "VORTALINE-CHAVE 1";
inline constexpr std::size_t key_statements_max_bytes = 16384;
inline constexpr std::size_t key_chain_max_links = 8;
inline constexpr std::size_t key_block_hex_digits = 822;   // a 3,072-bit key with a 3-byte exponent
inline constexpr std::size_t key_signature_hex_digits = 768;

struct key_link {
  std::string_view signer_id;
  std::string_view next_id;
  std::string_view next_block_hex;
  std::string_view signature_hex;
};

enum class key_statements_result : int {
  ok = 0,
  size,       // empty, or over key_statements_max_bytes
  text,       // a byte other than LF and 0x20..0x7E, or no final LF
  header,     // the first line is not the header
  link,       // a link line of another form
  too_many,   // more than key_chain_max_links links, or none
};

// Parses the file's bytes; the links point into them.
key_statements_result parse_key_statements(std::string_view bytes, std::vector<key_link>& links);

// The statement text a link's signature covers.
std::string key_statement_text(std::string_view signer_id, std::string_view next_id, std::string_view next_block_hex);

// "vortaline-" and the first 16 hex digits of the SHA-256 of the key's DER SubjectPublicKeyInfo,
// as configure and the publisher's tool derive it. Empty for a block check_public_key_blob refuses.
std::string key_id_of_blob(std::span<const std::uint8_t> blob);

// Why a chain is not followed.
enum class key_chain_result : int {
  ok = 0,
  malformed,        // parse_key_statements failed
  wrong_signer,     // a link is not signed by the key trusted so far
  wrong_id,         // a link's next id is not its block's
  repeated_key,     // a link names a key already on the chain: it goes backwards or round
  bad_key,          // a next block is not a key the applier trusts the form of
  bad_signature,    // a link's signature does not verify
};

// Verifies one signature of a digest under a key block.
using signature_check = bool (*)(void* context, std::span<const std::uint8_t> blob, const sha256_digest& digest,
                                 std::span<const std::uint8_t> signature);

struct trusted_key {
  std::vector<std::uint8_t> blob;
  std::string id;
};

// Follows the statements from `start` (the built-in key). On ok, `last` is the chain's last key
// (`start` itself when there are no statements).
key_chain_result follow_key_chain(std::string_view statements, const trusted_key& start, signature_check check,
                                  void* context, trusted_key& last);

}  // namespace vortaline::updater
