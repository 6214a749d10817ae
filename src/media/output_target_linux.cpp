#include <sys/stat.h>

#include "media/output_target.h"

namespace vortaline::media {

// Examined as the move will treat it: rename replaces a link itself, never what it names, so a
// link (to a file, a device or nothing) is not a file to write over.
bool output_is_not_a_file(const os_string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode);
}

}  // namespace vortaline::media
