#pragma once
// Whether two paths name one file, the way the launcher and the applier tell this
// installation's runtimes from a copy elsewhere.
#include <string>

namespace vortaline::installation {

// Two paths name the same file: equal ignoring case, or the same volume and file id (the
// 128-bit FileIdInfo when both files give it, else the volume serial and 64-bit file index).
bool same_file(const std::wstring& a, const std::wstring& b);

}  // namespace vortaline::installation
