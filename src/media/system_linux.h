#pragma once
// Linux errors told in the Windows error codes that the converter's messages and HRESULTs use.
#include <cstdint>

namespace vortaline::media {

// The Windows error code for an errno value (ERROR_GEN_FAILURE for those without a counterpart).
std::uint32_t windows_error_from_errno(int e);

}  // namespace vortaline::media
