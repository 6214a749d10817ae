#pragma once
// Whether a verified manifest applies to this installation now.
#include <cstdint>
#include <string_view>

#include "updater/intent.h"
#include "updater/manifest.h"
#include "updater/version_file.h"

namespace vortaline::updater {

enum class applicability : int {
  not_comparable = -1,
  applicable = 0,
  not_newer = 1,
  base_incompatible = 2,
  not_yet_valid = 3,
  expired = 4,
  window_too_long = 5,  // validade more than max_validity_window_seconds after emitido_em
};

// A manifest issued up to this far in the future by the local clock is still accepted.
inline constexpr std::int64_t clock_skew_tolerance_seconds = 86400;
// The longest validity window a manifest may have: 400 days. A signed update stays applicable for
// at most this long, so an old one replayed on an installation that missed it expires in time.
inline constexpr std::int64_t max_validity_window_days = 400;
inline constexpr std::int64_t max_validity_window_seconds = max_validity_window_days * 86400;

// Versions compare component by component; an equal version with a higher buildid is newer.
// `now` is seconds since 1970 UTC.
applicability check_applicability(const manifest_header& manifest, const version_info& installed, std::int64_t now);

// Windows' system time (100 ns units since 1601) as seconds since 1970.
inline std::int64_t unix_seconds_from_filetime(std::uint64_t filetime) {
  return static_cast<std::int64_t>(filetime / 10000000) - 11644473600;
}

// The intent orders exactly this update: same buildid and the same versao text byte for byte.
bool intent_matches_manifest(const intent& order, const manifest_header& manifest);

}  // namespace vortaline::updater
