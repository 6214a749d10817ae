/*
 * Turns a folder of new files and a set of header fields into manifest text, and finds the reasons
 * to refuse them beforehand. Faults are mostly collected as messages instead of stopping at the
 * first, so one run can show the publisher several. list_update_files produces the path, size and
 * hash entries; removal paths, read from a list or derived from an earlier manifest, are judged
 * against those entries by check_removals. manifest_text joins whatever it is given without
 * checking it, so the checks have to pass first. The functions share no state beyond what the
 * caller hands from one to the next.
 */
#include "publicar/update_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/hex.h"
#include "common/sha256.h"
#include "updater/applicability.h"
#include "updater/format_values.h"
#include "updater/manifest.h"
#include "updater/path_rules.h"
#include "updater/version_file.h"

namespace vortaline::publicar {
namespace fs = std::filesystem;
using namespace vortaline::updater;

namespace {

constexpr std::string_view version_file_path = "app/VERSAO.txt";

// Keeps empty items, so "a,,b" gives "a", "" and "b", and check_fields gets to see the gap. Empty
// text gives one empty item: the result is never an empty vector.
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (true) {
    std::size_t comma = text.find(',', start);
    items.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

// The applier writes app/VERSAO.txt itself; a file of that name is accepted only when it is the
// exact text the applier would write, which is possible only with a single compatible base.
void check_version_file(const fs::path& file, const update_fields& fields, std::vector<std::string>& errors) {
  std::vector<std::string> bases = split_commas(fields.base_compat);
  if (bases.size() != 1) {
    errors.push_back("app/VERSAO.txt: the applier writes this file with the installed base; with more than one "
                     "compatible base, take it out of the folder");
    return;
  }
  manifest_header header;
  header.versao = fields.versao;
  std::uint64_t buildid = 0;
  parse_decimal(fields.buildid, buildid);
  header.buildid = buildid;
  char expected[version_text_capacity];
  std::size_t n = build_version_text(header, bases[0], expected);
  // Binary mode, so line ends count in the comparison. A file that cannot be opened reads as empty
  // and ends up as a mismatch.
  std::ifstream in(file, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The test for n == 0 is needed because an empty file would otherwise equal an expected text
  // that could not be built.
  if (n == 0 || content != std::string_view(expected, n)) {
    errors.push_back("app/VERSAO.txt: its content differs from what the applier writes for this version (take it "
                     "out of the folder and the applier writes it)");
  }
}

}  // namespace

// Reads in 64 KiB pieces, so memory use does not grow with the file: 150,000 bytes arrive as
// 65,536, 65,536 and 18,928. An empty file is valid when expected_size is 0. `hash` is written
// only on success.
bool hash_file(const fs::path& file, std::uint64_t expected_size, std::string& hash) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  sha256_state state;
  sha256_start(state);
  std::vector<char> chunk(65536);
  std::uint64_t total = 0;
  while (in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    sha256_add(state, chunk.data(), static_cast<std::size_t>(got));
    total += static_cast<std::uint64_t>(got);
  }
  // Reaching the end sets the eof and fail bits, not bad, so bad() singles out a real read error.
  // The byte count catches a file that grew or shrank since its size was taken.
  if (in.bad() || total != expected_size) return false;
  hash = hex_lower(sha256_finish(state));
  return true;
}

// Binary mode keeps the bytes exactly as stored, which verify_update_folder needs because it
// hashes this text for the signature. A file of exactly `limit` bytes passes. After false, `text`
// may already hold content and must not be used.
bool read_text_file(const std::string& path, std::size_t limit, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && text.size() <= limit;
}

std::vector<std::string> check_fields(const update_fields& f) {
  std::vector<std::string> errors;
  dotted_version version;
  std::uint64_t number = 0;
  std::int64_t emitido = 0, validade = 0;
  if (!parse_dotted_version(f.versao, version)) {
    errors.push_back("--update-version: 1 to 4 numbers of up to 6 digits separated by dots (10.2.0)");
  }
  if (!parse_decimal(f.buildid, number)) {
    errors.push_back("--build-id: a decimal number of 1 to 18 digits, without a leading zero");
  }
  for (const std::string& base : split_commas(f.base_compat)) {
    if (!is_token(base)) {
      errors.push_back("--compatible-bases: \"" + base + "\" is not a valid name (1 to 64 letters, digits, -, . or _)");
    }
  }
  bool emitido_ok = parse_utc_timestamp(f.emitido_em, emitido);
  bool validade_ok = parse_utc_timestamp(f.validade, validade);
  if (!emitido_ok) errors.push_back("--issued-at: not a valid time (YYYY-MM-DDTHH:MM:SSZ, UTC)");
  if (!validade_ok) errors.push_back("--valid-until: not a valid time (YYYY-MM-DDTHH:MM:SSZ, UTC)");
  // Compared only when both times parsed, since a failed one has no value to judge. Equal times
  // are refused too: the window would be empty.
  if (emitido_ok && validade_ok && emitido >= validade) {
    errors.push_back("--valid-until: the window ends before it starts (" + f.validade + " is not later than " +
                     f.emitido_em + ")");
  }
  if (!is_token(f.key_id)) errors.push_back("invalid key identifier: " + f.key_id);
  return errors;
}

// The three tests are independent, so one window can give several messages. A window ending
// exactly at `now` counts as ended, while a start exactly at the tolerance or a length exactly at
// the maximum still passes. The length runs from the issue time, not from `now`.
std::vector<std::string> check_window(std::int64_t emitido_em, std::int64_t validade, std::int64_t now) {
  std::vector<std::string> errors;
  if (validade <= now) errors.push_back("the validity window has ended already: the applier would refuse the update");
  if (emitido_em > now + clock_skew_tolerance_seconds) {
    errors.push_back("the validity window starts more than a day ahead: the applier would refuse the update until then");
  }
  if (validade - emitido_em > max_validity_window_seconds) {
    errors.push_back("the validity window is longer than " + std::to_string(max_validity_window_days) +
                     " days, the most the applier accepts");
  }
  return errors;
}

std::vector<std::string> check_against_previous(const update_fields& f, std::string_view previous_manifest) {
  manifest_header previous;
  std::vector<manifest_entry> entries(manifest_entry_room);
  const manifest_result parsed = parse_manifest(previous_manifest, previous, entries);
  if (parsed != manifest_result::ok) {
    return {std::string("--previous: not a manifest the applier reads (") + manifest_error_name(parsed) + ")"};
  }
  std::vector<std::string> errors;
  dotted_version offered, before;
  std::uint64_t buildid = 0;
  // Nothing can be compared without parsed numbers, so the list comes back empty here. An empty
  // result is therefore a pass only together with an empty one from check_fields.
  if (!parse_dotted_version(f.versao, offered) || !parse_dotted_version(previous.versao, before) ||
      !parse_decimal(f.buildid, buildid)) {
    return errors;  // check_fields reports a malformed version or build id
  }
  const std::string was = " (the previous release is " + std::string(previous.versao) + ", build " +
                          std::to_string(previous.buildid) + ")";
  // An equal version is accepted; the build id is what has to rise with every release.
  if (offered < before) {
    errors.push_back("--update-version " + f.versao + " is lower than the previous release's; expected " +
                     std::string(previous.versao) + " or higher" + was);
  } else {
    // The first component that rises may at most double and add 100: enough for any numbering
    // that counts up, not for a slipped key or a digit too many.
    for (std::size_t k = 0; k < offered.size(); ++k) {
      if (offered[k] == before[k]) continue;
      // From 10.2.0 the second part may rise to 2 * 2 + 100 = 104, so 10.104.0 passes and 10.105.0
      // is refused. The 2ull makes the product 64 bits wide.
      const std::uint64_t most = 2ull * before[k] + 100;
      if (offered[k] > most) {
        errors.push_back("--update-version " + f.versao + " jumps too far: expected part " + std::to_string(k + 1) +
                         " to be at most " + std::to_string(most) + was);
      }
      // Only the first part that differs is judged. The parts after it may restart or take other
      // values, as in 10.2.9 to 11.0.0.
      break;
    }
  }
  // After build 500 the highest accepted is 2 * 500 + 1000000 = 1001000. The first branch avoids
  // wrapping around: past that threshold the doubled sum would not fit in 64 bits, and the
  // wrapped, small limit would refuse good build ids.
  const std::uint64_t most_build = previous.buildid > (UINT64_MAX - 1000000) / 2 ? UINT64_MAX
                                                                                   : 2 * previous.buildid + 1000000;
  if (buildid <= previous.buildid) {
    errors.push_back("--build-id " + f.buildid + " is not higher than the previous release's; expected " +
                     std::to_string(previous.buildid + 1) + " or higher" + was);
  } else if (buildid > most_build) {
    errors.push_back("--build-id " + f.buildid + " jumps too far: expected at most " + std::to_string(most_build) +
                     ", since no later release could ever follow a build id too high" + was);
  }
  return errors;
}

// Works in three passes: walk the tree and collect names, check every name and size, then hash.
// `files` is cleared but `errors` is only added to, so messages already in it on entry also make
// this return false. On false, `files` may be empty or partly filled and must not be used.
bool list_update_files(const std::string& folder, const update_fields& fields, std::vector<listed_file>& files,
                       std::vector<std::string>& errors, bool removals_only_allowed) {
  files.clear();
  const fs::path root(folder);
  std::error_code ec;
  if (!fs::is_directory(root, ec)) {
    errors.push_back("the folder " + folder + " does not exist");
    return false;
  }
  std::vector<std::pair<fs::path, std::string>> found;
  for (const auto& top : fs::directory_iterator(root, ec)) {
    const std::string name = top.path().filename().string();
    // Results of an earlier run may lie in the same folder, so it can be prepared again without
    // clearing them out.
    if (name == "manifesto.txt" || name == "manifesto.sig" || name == "chaves.txt") continue;
    // is_directory follows links, so a link named app that points to a folder would pass without
    // the is_symlink test.
    if ((name != "app" && name != "drivers") || top.is_symlink() || !top.is_directory()) {
      errors.push_back(name + ": an update folder holds only the folders app and drivers");
      continue;
    }
    // Construction and increment both report through ec, so an unreadable subfolder ends the walk
    // and becomes a message below instead of an exception.
    for (auto it = fs::recursive_directory_iterator(top.path(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      // Named as found, never through the link: the link's own path, not its target's.
      const std::string relative = it->path().lexically_relative(root).generic_string();
      // Has to come before the other tests: is_directory and is_regular_file answer for the link's
      // target.
      if (it->is_symlink()) {
        errors.push_back(relative + ": symbolic links are refused");
        it.disable_recursion_pending();
      } else if (it->is_directory()) {
        continue;
      } else if (!it->is_regular_file()) {
        errors.push_back(relative + ": not a regular file");
      } else {
        found.emplace_back(it->path(), relative);
      }
    }
    if (ec) errors.push_back(name + ": cannot walk the folder (" + ec.message() + ")");
  }
  if (ec) errors.push_back("cannot read the folder " + folder + " (" + ec.message() + ")");

  // Directory order is unspecified; sorting by relative path makes the messages and the resulting
  // list the same on every run.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  // Said only when nothing else is wrong, so a folder refused for a stray entry is not also called
  // empty.
  if (found.empty() && errors.empty() && !removals_only_allowed) errors.push_back("the folder holds no file under app or drivers");
  if (found.size() > manifest_max_entries) {
    errors.push_back("the update holds " + std::to_string(found.size()) + " files; the most is " +
                     std::to_string(manifest_max_entries));
  }
  // Names, sizes and case clashes first: nothing is read while the folder would be refused.
  std::vector<std::uint64_t> sizes(found.size());
  for (std::size_t k = 0; k < found.size(); ++k) {
    const std::string& path = found[k].second;
    if (!check_manifest_path(path)) {
      errors.push_back(path + ": name refused (each part 1 to 120 letters, digits, -, . or _, not ending in a dot, "
                              "no device names such as con, nul, com1, lpt1)");
    }
    // The size is kept for the hashing pass, where hash_file compares it with the bytes actually
    // read. On failure file_size returns the largest possible value, so the limit is tested only
    // when ec is clear.
    sizes[k] = fs::file_size(found[k].first, ec);
    if (ec) {
      errors.push_back(path + ": cannot read its size");
    } else if (sizes[k] > manifest_max_file_size) {
      errors.push_back(path + ": " + std::to_string(sizes[k]) + " bytes; the most for one file is " +
                       std::to_string(manifest_max_file_size) + " (300 MiB)");
    }
    // Looks only at earlier names, so each clashing pair is reported once. Such a pair would be
    // one and the same file on a file system that ignores letter case.
    for (std::size_t j = 0; j < k; ++j) {
      if (same_path_ignoring_case(found[j].second, path)) {
        errors.push_back(path + ": differs from " + found[j].second + " only in letter case");
      }
    }
    // Matched ignoring case first, so that app/versao.txt is caught and refused for its spelling
    // instead of passing as an ordinary file.
    if (same_path_ignoring_case(path, version_file_path)) {
      if (path != version_file_path) {
        errors.push_back(path + ": the version file must be named exactly app/VERSAO.txt");
      } else {
        check_version_file(found[k].first, fields, errors);
      }
    }
  }
  if (!errors.empty()) return false;

  for (std::size_t k = 0; k < found.size(); ++k) {
    listed_file file{found[k].second, sizes[k], {}};
    if (!hash_file(found[k].first, sizes[k], file.hash)) {
      errors.push_back(file.path + ": cannot read the file (or it changed while it was read)");
      return false;
    }
    files.push_back(std::move(file));
  }
  return true;
}

// Adds to `paths` without clearing it, and does not judge the paths: that is left to
// check_removals.
bool read_removal_list(const std::string& file, std::vector<std::string>& paths, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot read the removal list " + file;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    // Binary mode leaves the \r of a Windows line end in place, and it would become part of the
    // path. A line holding just \r becomes empty and is skipped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths.push_back(line);
  }
  if (in.bad()) {
    error = "cannot read the removal list " + file;
    return false;
  }
  return true;
}

bool paths_gone_since(std::string_view earlier_manifest, const std::vector<listed_file>& files,
                      std::vector<std::string>& gone, std::string& error) {
  manifest_header header;
  std::vector<manifest_entry> entries(manifest_entry_room);
  const manifest_result parsed = parse_manifest(earlier_manifest, header, entries);
  if (parsed != manifest_result::ok) {
    error = std::string("not a manifest the applier reads (") + manifest_error_name(parsed) + ")";
    return false;
  }
  for (std::uint32_t k = 0; k < header.entry_count; ++k) {
    const manifest_entry& entry = entries[k];
    // An earlier removal names a file that release did not install, so its absence now is nothing
    // new.
    if (entry.removal || same_path_ignoring_case(entry.path, version_file_path)) continue;
    // If the earlier manifest lists app/a.dll and app/b.dll and the folder now holds app/A.dll,
    // only app/b.dll is gone. Matching by exact case would ask to remove a file the update
    // installs.
    const bool kept = std::any_of(files.begin(), files.end(),
                                  [&](const listed_file& f) { return same_path_ignoring_case(f.path, entry.path); });
    if (!kept) gone.emplace_back(entry.path);
  }
  return true;
}

std::vector<std::string> check_removals(std::vector<std::string>& removed, const std::vector<listed_file>& files) {
  std::vector<std::string> errors;
  std::sort(removed.begin(), removed.end());
  // std::unique drops only neighbours that are equal, so the sort above must come first. The
  // caller's vector is changed, and its new order is the one manifest_text writes.
  removed.erase(std::unique(removed.begin(), removed.end()), removed.end());
  for (std::size_t k = 0; k < removed.size(); ++k) {
    const std::string& path = removed[k];
    if (!check_manifest_path(path)) {
      errors.push_back("remove " + path + ": not a path an update can name (app/... or drivers/..., each part 1 to "
                       "120 letters, digits, -, . or _)");
      // A path that no manifest can name gets this one message; the comparisons below are skipped
      // for it.
      continue;
    }
    if (same_path_ignoring_case(path, version_file_path)) {
      errors.push_back("remove " + path + ": the applier writes the version file; it cannot be removed");
    }
    for (const listed_file& f : files) {
      if (same_path_ignoring_case(f.path, path)) errors.push_back("remove " + path + ": the update installs " + f.path);
    }
    // Exact repeats are gone by now, so a match here differs only in letter case, such as
    // app/A.dll and app/a.dll.
    for (std::size_t j = 0; j < k; ++j) {
      if (same_path_ignoring_case(removed[j], path)) {
        errors.push_back("remove " + path + ": named twice (as " + removed[j] + ")");
      }
    }
  }
  // Installs and removals share one limit because each takes an entry in the manifest;
  // list_update_files has counted the files alone.
  if (files.size() + removed.size() > manifest_max_entries) {
    errors.push_back("the update names " + std::to_string(files.size() + removed.size()) +
                     " files to install or remove; the most is " + std::to_string(manifest_max_entries));
  }
  return errors;
}

// Takes `files` by value, so sorting leaves the caller's list as it was. `removed` is written in
// the order given, which is sorted once check_removals has run.
std::string manifest_text(const update_fields& f, std::vector<listed_file> files,
                          const std::vector<std::string>& removed) {
  std::sort(files.begin(), files.end(), [](const listed_file& a, const listed_file& b) { return a.path < b.path; });
  std::string text;
  text += manifest_header_line;
  // Closes the first line, since manifest_header_line is followed directly by this text. From here
  // on each piece ends its own line, the last one included.
  text += "\nplataforma ";
  text += manifest_platform;
  text += "\nversao " + f.versao + "\nbuildid " + f.buildid + "\nbase_compat " + f.base_compat + "\nemitido_em " +
          f.emitido_em + "\nvalidade " + f.validade + "\nkey_id " + f.key_id + "\n";
  for (const auto& file : files) text += file.hash + " " + std::to_string(file.size) + " " + file.path + "\n";
  for (const auto& path : removed) text += std::string(manifest_removal_word) + " " + path + "\n";
  return text;
}

}  // namespace vortaline::publicar
