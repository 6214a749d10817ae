#pragma once
// The folder a publisher prepares: app/ and drivers/ with the new files. Turned into the text of
// manifesto.txt after every check that the applier would make on it.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vortaline::publicar {

struct update_fields {
  std::string versao;
  std::string buildid;
  std::string base_compat;
  std::string emitido_em;
  std::string validade;
  std::string key_id;
};

struct listed_file {
  std::string path;  // relative, "/"-separated
  std::uint64_t size = 0;
  std::string hash;  // 64 lowercase hex digits
};

// The SHA-256 of a file as 64 lowercase hex digits; false when it cannot be read or is not
// `expected_size` bytes long.
bool hash_file(const std::filesystem::path& file, std::uint64_t expected_size, std::string& hash);
// A whole file of at most `limit` bytes.
bool read_text_file(const std::string& path, std::size_t limit, std::string& text);

// Checks the fields (versao, buildid, base_compat, timestamps, key_id). Empty when they pass,
// otherwise one message per fault.
std::vector<std::string> check_fields(const update_fields& fields);

// The validity window against the clock `now` (seconds since 1970 UTC), as the applier will judge
// it: not ended, issued at most a day ahead, at most 400 days long. Empty when it passes,
// otherwise one message per fault. The timestamps must already be valid.
std::vector<std::string> check_window(std::int64_t emitido_em, std::int64_t validade, std::int64_t now);

// The version and build id against the previous release's manifest: newer (the applier's own
// order: the version not lower, the build id higher), and not implausibly far ahead, since a
// number too high locks out every later release. Each message says what was expected.
std::vector<std::string> check_against_previous(const update_fields& fields, std::string_view previous_manifest);

// Lists the regular files under app/ and drivers/ of `folder`, checks every path, name and size
// before reading anything, then hashes each file. Any other entry at the top of the folder
// (except an earlier manifesto.txt, manifesto.sig or chaves.txt), a link or a special file is refused.
// An empty folder is refused unless `removals_only_allowed`. Returns false with messages in
// `errors`.
bool list_update_files(const std::string& folder, const update_fields& fields, std::vector<listed_file>& files,
                       std::vector<std::string>& errors, bool removals_only_allowed = false);

// The paths a removal list names: one a line, empty lines skipped. False when the file cannot
// be read.
bool read_removal_list(const std::string& file, std::vector<std::string>& paths, std::string& error);
// The files an earlier manifest lists that `files` no longer holds (compared ignoring letter
// case), except app/VERSAO.txt, which the applier writes. False with a message when the text is
// not a manifest the applier would parse.
bool paths_gone_since(std::string_view earlier_manifest, const std::vector<listed_file>& files,
                      std::vector<std::string>& gone, std::string& error);
// Checks the paths to remove against the rules of a manifest path and against the update's files
// (a path cannot be both installed and removed, nor named twice); sorts them and drops repeats
// that are byte for byte the same. Empty when they pass, otherwise one message per fault.
std::vector<std::string> check_removals(std::vector<std::string>& removed, const std::vector<listed_file>& files);

// The manifest text: header fields, then the files sorted by path bytes, then one "remover" line
// per removed path.
std::string manifest_text(const update_fields& fields, std::vector<listed_file> files,
                          const std::vector<std::string>& removed = {});

}  // namespace vortaline::publicar
