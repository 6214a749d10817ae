#pragma once
// Owner of one COM reference, released exactly once on every path: the COM reference's kind of
// the one Windows owner (common/com_handle_win.h).
#include <unknwn.h>

#include "common/com_handle_win.h"

namespace vortaline::media {

template <typename T>
using com_ptr = unique_resource<com_reference_traits<T>>;

}  // namespace vortaline::media
