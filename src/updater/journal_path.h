#pragma once
// The rule every relative path of an update obeys (manifest entries and journal lines):
// components separated by "/", each 1..120 bytes of letters, digits, "-", "." and "_", none
// "." or "..", none ending with ".", none a reserved device name; the first is "app" or
// "drivers"; at least two components.
#include <string_view>

namespace vortaline::updater {

bool is_update_relative_path(std::string_view path);

}  // namespace vortaline::updater
