#pragma once
// RAII owners of Windows resources, each a kind of the one owner of unique_resource_win.h. The
// plain kernel owners are here; the socket-side ones are in socket_handle_win.h (and
// unique_socket in loopback_win.h), the COM-side ones in com_handle_win.h.
#include <windows.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "common/unique_resource_win.h"

namespace vortaline {

// A kernel handle; both NULL and INVALID_HANDLE_VALUE mean "none".
struct kernel_handle_traits {
  using value_type = HANDLE;
  static HANDLE none() { return nullptr; }
  static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { CloseHandle(h); }
};
using unique_handle = unique_resource<kernel_handle_traits>;

// Memory that Windows allocated with LocalAlloc (CommandLineToArgvW, FormatMessageW).
template <typename T>
struct local_memory_traits {
  using value_type = T;
  static T none() { return nullptr; }
  static bool valid(T p) { return p != nullptr; }
  static void close(T p) { LocalFree(reinterpret_cast<HLOCAL>(p)); }
};
template <typename T>
using unique_local = unique_resource<local_memory_traits<T>>;

// A FindFirstFileW search; INVALID_HANDLE_VALUE means "none".
struct find_traits {
  using value_type = HANDLE;
  static HANDLE none() { return INVALID_HANDLE_VALUE; }
  static bool valid(HANDLE h) { return h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { FindClose(h); }
};
using find_handle = unique_resource<find_traits>;

// A folder-change notification (FindFirstChangeNotificationW), closed with its own call; both
// NULL and INVALID_HANDLE_VALUE mean "none".
struct change_notification_traits {
  using value_type = HANDLE;
  static HANDLE none() { return INVALID_HANDLE_VALUE; }
  static bool valid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void close(HANDLE h) { FindCloseChangeNotification(h); }
};
using change_notification = unique_resource<change_notification_traits>;

// A process-and-thread attribute list holding one attribute: the handles a child may inherit.
class attribute_list {
 public:
  attribute_list() = default;
  attribute_list(const attribute_list&) = delete;
  attribute_list& operator=(const attribute_list&) = delete;
  ~attribute_list() { reset(); }

  bool build(const HANDLE* handles, std::size_t count) {
    reset();
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    if (!InitializeProcThreadAttributeList(get(), 1, 0, &size)) return false;
    initialised_ = true;
    handles_.assign(handles, handles + count);
    return UpdateProcThreadAttribute(get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr) != 0;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }
  void reset() {
    if (initialised_) DeleteProcThreadAttributeList(get());
    initialised_ = false;
  }

 private:
  std::vector<char> storage_;
  std::vector<HANDLE> handles_;  // must outlive the list
  bool initialised_ = false;
};

// Opening a file without keeping anyone else from reading, writing, renaming or deleting it.
inline constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Wide Windows strings and the portable UTF-16 strings are the same units.
inline const char16_t* as_u16(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }
inline const wchar_t* as_wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline const wchar_t* w(const std::u16string& s) { return as_wide(s.c_str()); }

}  // namespace vortaline
