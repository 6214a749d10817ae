#pragma once
// Windows DLLs that are not known DLLs (bcrypt, iphlpapi...), loaded when first needed and only
// from the system folder. Linking them as imports would let the loader take a copy planted
// beside the executable before the entry has restricted the library search; every import of the
// executables is a known DLL, which Windows never looks for elsewhere.
#include <windows.h>

namespace vortaline {

class system_library {
 public:
  // LOAD_LIBRARY_SEARCH_SYSTEM32: the system folder only, whatever the process's search order.
  explicit system_library(const wchar_t* name) : module_(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {}
  ~system_library() {
    if (module_) FreeLibrary(module_);
  }
  system_library(const system_library&) = delete;
  system_library& operator=(const system_library&) = delete;

  // The named function, or nullptr when the library or the function is missing.
  template <typename Function>
  Function* function(const char* name) const {
    if (!module_) return nullptr;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

}  // namespace vortaline
