/*
 * Folds errno values into a smaller set of Windows codes, so different causes can share one
 * answer: EROFS and EISDIR both become access denied, and unlisted values become
 * error_gen_failure.
 */
#include <cerrno>

#include "media/platform/windows_errors.h"

namespace vortaline::media {

std::uint32_t windows_error_from_errno(int e) {
  switch (e) {
    case ENOENT: return error_file_not_found;
    case ENOTDIR: return error_path_not_found;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return error_access_denied;
    case EBUSY:
    case ETXTBSY: return error_sharing_violation;
    case ENOMEM: return error_not_enough_memory;
    case EXDEV: return error_not_same_device;
    case ENOSPC:
    case EDQUOT: return error_disk_full;
    default: return error_gen_failure;
  }
}

}  // namespace vortaline::media
