/*
 * Reads the four-line version text and writes it. build_version_text passes its own output back
 * through parse_version_file, so a text the parser would refuse is never returned as written.
 */
#include "updater/version_file.h"

#include <cstdio>

#include "updater/format_values.h"

namespace vortaline::updater {

version_file_result parse_version_file(std::string_view bytes, version_info& info) {
  info = version_info{};
  if (bytes.empty()) return version_file_result::invalid;
  // Four LFs, one of them the last byte, mean four complete lines, so the lines.next calls below
  // go unchecked.
  if (first_non_plain_byte(bytes) != bytes.size() || count_lf(bytes) != 4 || bytes.back() != '\n') return version_file_result::invalid;
  line_reader lines(bytes);
  std::string_view line, versao, buildid_text, base;
  lines.next(line);
  if (line != version_header_line) return version_file_result::invalid;
  dotted_version version;
  lines.next(line);
  if (!field_value(line, "versao", versao) || !parse_dotted_version(versao, version)) return version_file_result::invalid;
  std::uint64_t buildid = 0;
  lines.next(line);
  if (!field_value(line, "buildid", buildid_text) || !parse_decimal(buildid_text, buildid)) return version_file_result::invalid;
  lines.next(line);
  if (!field_value(line, "base", base) || !is_token(base)) return version_file_result::invalid;
  // info is filled only here, so a refused text leaves it empty with buildid 0.
  info = {versao, buildid, base};
  return version_file_result::ok;
}

std::size_t build_version_text(const manifest_header& manifest, std::string_view installed_base,
                               char (&buffer)[version_text_capacity]) {
  int n = std::snprintf(buffer, sizeof buffer, "VORTALINE-VERSAO 1\nversao %.*s\nbuildid %lld\nbase %.*s\n",
                        static_cast<int>(manifest.versao.size()), manifest.versao.data(),
                        static_cast<long long>(manifest.buildid), static_cast<int>(installed_base.size()),
                        installed_base.data());
  // snprintf returns the length it needed: 255 still fits beside the NUL, 256 means the text was
  // cut.
  if (n < 1 || static_cast<std::size_t>(n) >= sizeof buffer) return 0;
  version_info check;
  // An installed base holding an LF, for instance, would give five LFs and is refused here.
  if (parse_version_file(std::string_view(buffer, static_cast<std::size_t>(n)), check) != version_file_result::ok) {
    return 0;
  }
  return static_cast<std::size_t>(n);
}

}  // namespace vortaline::updater
