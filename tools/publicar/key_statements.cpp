/*
 * Extends and follows a chain of signed statements in which each key names its successor. Adding a
 * link reads the existing chain, checks that it ends at the signing key and has room for a key not
 * yet on it, then signs the new statement and rewrites the file as a whole. Following hands the
 * text to the updater's own chain walker, with OpenSSL doing the signature checks. Both sides use
 * the updater's parser and limits, and refusals are worded by one shared function.
 */
#include "publicar/key_statements.h"

#include <cstdio>
#include <filesystem>

#include "common/durable_file_linux.h"
#include "common/hex.h"
#include "common/sha256.h"
#include "publicar/update_folder.h"

namespace vortaline::publicar {
namespace {

using updater::key_chain_result;

// The callback the chain walker calls for each signature. It needs no context, hence the unnamed
// pointer. A blob that gives no key counts as a failed check.
bool openssl_check(void*, std::span<const std::uint8_t> blob, const sha256_digest& digest,
                   std::span<const std::uint8_t> signature) {
  unique_pkey key = public_key_from_blob(blob);
  return key && signature_matches(key.get(), digest, signature);
}

// The block and the id both come from the key itself, so the two cannot disagree at the start of
// the chain.
updater::trusted_key trusted(EVP_PKEY* key) { return {public_key_blob(key), key_identifier(key)}; }

}  // namespace

key_chain_result follow_statements(const std::string& statements, EVP_PKEY* start, updater::trusted_key& last) {
  return updater::follow_key_chain(statements, trusted(start), openssl_check, nullptr, last);
}

std::string key_chain_problem(key_chain_result result) {
  switch (result) {
    case key_chain_result::ok: return "followed";
    case key_chain_result::malformed: return "not a key statements file (VORTALINE-CHAVES 1, 1 to 8 links)";
    case key_chain_result::wrong_signer: return "a link is not signed by the key the chain has reached";
    case key_chain_result::wrong_id: return "a link names a key id that is not its key's";
    case key_chain_result::repeated_key: return "a link names a key already on the chain (it goes backwards)";
    case key_chain_result::bad_key: return "a link names a key of a form the applier refuses";
    case key_chain_result::bad_signature: return "a link's signature does not verify (forged or damaged)";
  }
  // Reached only by a value outside the enumeration. With no `default` above, a compiler can warn
  // when a new result lacks its text.
  return "refused";
}

bool add_key_link(const std::string& path, EVP_PKEY* current, EVP_PKEY* next, std::string& error) {
  namespace fs = std::filesystem;
  std::string text;
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling symbolic link counts as existing
  // and fails to be read instead of passing for a new file.
  const bool exists = fs::exists(fs::symlink_status(path, ec));
  if (exists) {
    if (!read_text_file(path, updater::key_statements_max_bytes, text)) {
      error = "cannot read " + path + " (or it is larger than key statements may be)";
      return false;
    }
  }
  const std::string current_id = key_identifier(current), next_id = key_identifier(next);
  std::vector<updater::key_link> links;
  if (exists) {
    if (updater::parse_key_statements(text, links) != updater::key_statements_result::ok) {
      error = path + ": " + key_chain_problem(key_chain_result::malformed);
      return false;
    }
    // A chain that parses has at least one link, so `back()` is valid here.
    if (links.back().next_id != current_id) {
      error = path + ": the chain ends at " + std::string(links.back().next_id) + ", not at the signing key " +
              current_id + "; a link is signed by the chain's last key";
      return false;
    }
    if (links.size() == updater::key_chain_max_links) {
      error = path + ": the chain has " + std::to_string(links.size()) + " links already, the most the applier follows";
      return false;
    }
    // Both ids of each link are compared, because the chain's first key appears only as a signer.
    // With A to B and B to C on file, a return to A is caught by `signer_id` and a return to B by
    // `next_id`.
    for (const auto& link : links) {
      if (link.signer_id == next_id || link.next_id == next_id) {
        error = next_id + " is on the chain already; a chain goes only forward";
        return false;
      }
    }
  } else {
    text = std::string(updater::key_statements_header) + "\n";
  }
  // Needed for a new file, where there are no links to compare with; on an existing chain the loop
  // above has already caught this case.
  if (next_id == current_id) {
    error = "the next key is the signing key itself";
    return false;
  }
  const std::string block = hex_lower(public_key_blob(next));
  const std::string statement = updater::key_statement_text(current_id, next_id, block);
  // The signature covers the statement text built by the updater's function, not the "elo" line
  // stored below, so changing either format alone would break verification.
  const std::vector<std::uint8_t> signature = sign_digest(current, sha256(statement), error);
  if (signature.empty()) return false;
  text += "elo " + current_id + " " + next_id + " " + block + " " + hex_lower(signature) + "\n";

  // Under a temporary name, then renamed over the old file: never half a chain.
  const std::string temporary = path + ".parcial";
  if (write_file_durably(path.c_str(), temporary.c_str(), text.data(), text.size(), 0644) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace vortaline::publicar
