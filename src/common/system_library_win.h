#pragma once
// Windows DLLs that are not known DLLs (bcrypt, iphlpapi...), loaded when first needed and only
// from the system folder. Linking them as imports would let the loader take a copy planted
// beside the executable before the entry has restricted the library search; every import of the
// executables is a known DLL, which Windows never looks for elsewhere.
#include <windows.h>

#include "common/unique_resource_win.h"

namespace vortaline {

struct library_traits {
  using value_type = HMODULE;
  static HMODULE none() { return nullptr; }
  static bool valid(HMODULE m) { return m != nullptr; }
  static void close(HMODULE m) { FreeLibrary(m); }
};

class system_library : public unique_resource<library_traits> {
 public:
  system_library() = default;
  // LOAD_LIBRARY_SEARCH_SYSTEM32: the system folder only, whatever the process's search order.
  explicit system_library(const wchar_t* name)
      : unique_resource(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}

  // The named function, or nullptr when the library or the function is missing.
  template <typename Function>
  Function* function(const char* name) const {
    if (!valid()) return nullptr;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(get(), name)));
  }
};

}  // namespace vortaline
