#pragma once
// The Windows error codes that the platform and the converter tell apart. Both systems report
// file failures with them, so that messages and exit codes read the same; on Linux an errno
// value is first turned into the code that stands for it.
#include <cstdint>

#include "media/platform/hresult.h"

namespace vortaline::media {

constexpr std::uint32_t error_file_not_found = 2;
constexpr std::uint32_t error_path_not_found = 3;
constexpr std::uint32_t error_access_denied = 5;
constexpr std::uint32_t error_not_enough_memory = 8;
constexpr std::uint32_t error_not_same_device = 17;
constexpr std::uint32_t error_sharing_violation = 32;
constexpr std::uint32_t error_lock_violation = 33;
constexpr std::uint32_t error_disk_full = 112;
constexpr std::uint32_t error_gen_failure = 31;

#ifndef _WIN32
// The Windows error code that stands for an errno value.
std::uint32_t windows_error_from_errno(int e);
// The HRESULT of the same code.
inline hresult hresult_from_errno(int e) { return hresult_from_win32(windows_error_from_errno(e)); }
#endif

}  // namespace vortaline::media
