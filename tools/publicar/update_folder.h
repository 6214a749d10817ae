#pragma once
// The folder a publisher prepares: app/ and drivers/ with the new files. Turned into the text of
// manifesto.txt after every check that the applier would make on it.
#include <cstdint>
#include <string>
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

// Checks the fields (versao, buildid, base_compat, timestamps, key_id). Empty when they pass,
// otherwise one message per fault.
std::vector<std::string> check_fields(const update_fields& fields);

// Lists the regular files under app/ and drivers/ of `folder`, checks every path, name and size
// before reading anything, then hashes each file. Any other entry at the top of the folder
// (except an earlier manifesto.txt / manifesto.sig), a link or a special file is refused.
// Returns false with messages in `errors`.
bool list_update_files(const std::string& folder, const update_fields& fields, std::vector<listed_file>& files,
                       std::vector<std::string>& errors);

// The manifest text: header fields, then the files sorted by path bytes.
std::string manifest_text(const update_fields& fields, std::vector<listed_file> files);

}  // namespace vortaline::publicar
