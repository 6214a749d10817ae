/*
 * Re-reads a finished update folder from disk and compares it with its own manifest in both
 * directions. The key is settled first, then the signature, the manifest's header and each entry,
 * and last the folder is walked for files the manifest does not list. Problems that leave nothing
 * to compare end the check at once; the others are collected so that one run shows them together.
 */
#include "publicar/verify_folder.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>

#include "common/sha256.h"
#include "publicar/key_statements.h"
#include "publicar/update_folder.h"
#include "updater/key_statement.h"
#include "updater/manifest.h"
#include "updater/path_rules.h"
#include "updater/signature.h"

namespace vortaline::publicar {
namespace fs = std::filesystem;
using namespace vortaline::updater;

std::vector<std::string> verify_update_folder(const std::string& folder, EVP_PKEY* trusted_key, std::string& summary) {
  std::vector<std::string> errors;
  const fs::path root(folder);
  std::string text, signature;
  if (!read_text_file((root / "manifesto.txt").string(), manifest_max_bytes, text)) {
    return {folder + "/manifesto.txt: missing, unreadable or over 1 MiB"};
  }
  if (!read_text_file((root / "manifesto.sig").string(), signature_read_limit, signature)) {
    return {folder + "/manifesto.sig: missing, unreadable or over 4 KiB"};
  }
  // A successor key is trusted only through the key statements beside the manifest, followed
  // from the given key as the applier follows them from its built-in one.
  unique_pkey successor;
  std::string statements;
  // symlink_status looks at the link itself, so a dangling link named chaves.txt still counts as
  // present and cannot make the chain be skipped.
  if (fs::exists(fs::symlink_status(root / "chaves.txt"))) {
    updater::trusted_key last;
    // Starts as malformed so that a statements file which cannot be read, or is too large, is
    // refused the same way as a bad one.
    updater::key_chain_result chain = updater::key_chain_result::malformed;
    if (read_text_file((root / "chaves.txt").string(), key_statements_max_bytes, statements)) {
      chain = follow_statements(statements, trusted_key, last);
    }
    if (chain != updater::key_chain_result::ok) return {"chaves.txt: " + key_chain_problem(chain)};
    successor = public_key_from_blob(last.blob);
    if (!successor) return {"chaves.txt: the chain's last key cannot be loaded"};
    // Redirects only the local pointer; the caller's key is untouched. `successor` is declared
    // outside this block because it owns the key that is used until the function returns.
    trusted_key = successor.get();
  }
  const std::string trusted_id = key_identifier(trusted_key);
  // Checked over the bytes exactly as read. A mismatch does not end the run, so faults in the
  // files are still reported.
  if (!signature_matches(trusted_key, sha256(text),
                         std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(signature.data()),
                                                       signature.size()))) {
    errors.push_back("manifesto.sig: not a signature of manifesto.txt by the key " + trusted_id +
                     " (another key signed it, or the manifest changed after signing)");
  }
  manifest_header header;
  std::vector<manifest_entry> entries(manifest_entry_room);
  const manifest_result parsed = parse_manifest(text, header, entries);
  if (parsed != manifest_result::ok) {
    errors.push_back(std::string("manifesto.txt: refused by the applier (") + manifest_error_name(parsed) + ")");
    return errors;
  }
  for (const std::string& e :
       check_window(header.emitido_em, header.validade, static_cast<std::int64_t>(std::time(nullptr)))) {
    errors.push_back("manifesto.txt: " + e);
  }
  // Separate from the signature test: a manifest can be signed by the right key and still name
  // another one.
  if (header.key_id != trusted_id) {
    errors.push_back("manifesto.txt: names the key " + std::string(header.key_id) + ", not " + trusted_id);
  }
  std::set<std::string> listed;
  std::size_t files = 0, removals = 0;
  for (std::uint32_t k = 0; k < header.entry_count; ++k) {
    const manifest_entry& entry = entries[k];
    const std::string path(entry.path);
    const fs::path file = root / path;
    std::error_code ec;
    if (entry.removal) {
      ++removals;
      if (fs::exists(fs::symlink_status(file, ec))) errors.push_back(path + ": removed by the update, yet in the folder");
      continue;
    }
    ++files;
    // Recorded before the file is examined, so a listed file with a fault is not reported a second
    // time as unlisted by the walk below.
    listed.insert(path);
    // Does not follow links, so a link to a regular file is refused here.
    const fs::file_status status = fs::symlink_status(file, ec);
    if (!fs::is_regular_file(status)) {
      errors.push_back(path + ": listed in the manifest, but not a file in the folder");
      continue;
    }
    std::string hash;
    // file_size sets ec before it is tested on the right. Comparing sizes first also spares
    // hashing a file that cannot match.
    if (fs::file_size(file, ec) != entry.size || ec) {
      errors.push_back(path + ": its size differs from the manifest's (" + std::to_string(entry.size) + " bytes)");
    } else if (!hash_file(file, entry.size, hash) || hash != entry.hash) {
      errors.push_back(path + ": its SHA-256 differs from the manifest's");
    }
  }
  for (const char* top : {"app", "drivers"}) {
    std::error_code ec;
    if (!fs::exists(root / top, ec)) continue;
    for (auto it = fs::recursive_directory_iterator(root / top, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      // A link to a directory also answers true to is_directory, so the second test keeps it from
      // being passed over. It is then looked up under its own name.
      if (it->is_directory() && !it->is_symlink()) continue;
      const std::string relative = it->path().lexically_relative(root).generic_string();
      if (!listed.count(relative)) errors.push_back(relative + ": in the folder, but not in the manifest");
    }
  }
  // Filled in once the manifest has parsed, even when there are errors, so a summary does not mean
  // the folder passed. The key shown is the one the manifest names.
  summary = "version " + std::string(header.versao) + ", build " + std::to_string(header.buildid) + ", " +
            std::to_string(files) + " files, " + std::to_string(removals) + " removals, signed by " +
            std::string(header.key_id);
  return errors;
}

}  // namespace vortaline::publicar
