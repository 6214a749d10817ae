#pragma once
// Both systems report file failures with Windows error codes (named in common/windows_errors.h),
// so that messages and exit codes read the same; on Linux an errno value is first turned into the
// code that stands for it.
#include <cstdint>

#include "common/windows_errors.h"  // the numbers themselves
#include "media/platform/hresult.h"

namespace vortaline::media {

#ifndef _WIN32
// The Windows error code that stands for an errno value.
std::uint32_t windows_error_from_errno(int e);
// The HRESULT of the same code.
inline hresult hresult_from_errno(int e) { return hresult_from_win32(windows_error_from_errno(e)); }
#endif

}  // namespace vortaline::media
