#pragma once
// The installed version file (app\VERSAO.txt):
//
//   VORTALINE-VERSAO 1
//   versao <dotted version>
//   buildid <decimal>
//   base <token>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/manifest.h"

namespace vortaline::updater {

inline constexpr std::string_view version_header_line = "VORTALINE-VERSAO 1";
// Its path in manifest form; the applier writes it with every update.
inline constexpr std::string_view version_file_path = "app/VERSAO.txt";
// The installed file is read whole only up to this size; a larger one counts as unreadable.
inline constexpr std::size_t version_file_max_bytes = 1024;
// The text written for an update is 1..255 bytes.
inline constexpr std::size_t version_text_capacity = 256;

struct version_info {
  std::string_view versao;
  std::uint64_t buildid = 0;
  std::string_view base;
};

// ok, or invalid for anything but the exact format (this format has no named errors).
enum class version_file_result : int { ok, invalid };

version_file_result parse_version_file(std::string_view bytes, version_info& info);

// The version file that an update writes: the manifest's versao and buildid with the installed
// base carried over. Returns its length, or 0 when it does not fit in the buffer or does not
// pass parse_version_file itself (the update is then refused).
std::size_t build_version_text(const manifest_header& manifest, std::string_view installed_base,
                               char (&buffer)[version_text_capacity]);

}  // namespace vortaline::updater
