#include <sys/stat.h>

#include "media/output_target.h"

namespace vortaline::media {

// The target a link names counts: a link to a device is the device to the user.
bool output_is_not_a_file(const os_string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode);
}

}  // namespace vortaline::media
