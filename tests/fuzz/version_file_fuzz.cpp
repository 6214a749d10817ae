// parse_version_file on arbitrary bytes: an accepted file is exactly the text the applier
// would write for the values read from it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "updater/version_file.h"

using namespace vortaline::updater;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  version_info info;
  if (parse_version_file(text, info) != version_file_result::ok) return 0;
  manifest_header header;
  header.versao = info.versao;
  header.buildid = info.buildid;
  char rebuilt[version_text_capacity];
  std::size_t n = build_version_text(header, info.base, rebuilt);
  // A text longer than the buffer cannot be rebuilt; every shorter one must come back the same.
  if (size < version_text_capacity && std::string_view(rebuilt, n) != text) std::abort();
  if (size >= version_text_capacity && n != 0) std::abort();
  return 0;
}
