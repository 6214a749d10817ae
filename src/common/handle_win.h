#pragma once
// RAII owners of Windows resources. Each closes what it owns exactly once, on every path.
// The plain kernel owners are here; the socket-side ones are in socket_handle_win.h (and
// unique_socket in loopback_win.h), the COM-side ones in com_handle_win.h.
#include <windows.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vortaline {

// A kernel handle; both NULL and INVALID_HANDLE_VALUE mean "none".
class unique_handle {
 public:
  unique_handle() = default;
  explicit unique_handle(HANDLE h) : h_(h) {}
  unique_handle(unique_handle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  unique_handle& operator=(unique_handle&& o) noexcept {
    if (this != &o) reset(std::exchange(o.h_, nullptr));
    return *this;
  }
  unique_handle(const unique_handle&) = delete;
  unique_handle& operator=(const unique_handle&) = delete;
  ~unique_handle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  explicit operator bool() const { return valid(); }
  HANDLE release() { return std::exchange(h_, nullptr); }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

// Memory that Windows allocated with LocalAlloc (CommandLineToArgvW, FormatMessageW).
template <typename T>
class unique_local {
 public:
  unique_local() = default;
  explicit unique_local(T p) : p_(p) {}
  unique_local(const unique_local&) = delete;
  unique_local& operator=(const unique_local&) = delete;
  ~unique_local() { reset(); }
  T get() const { return p_; }
  void reset(T p = nullptr) {
    if (p_) LocalFree(reinterpret_cast<HLOCAL>(p_));
    p_ = p;
  }

 private:
  T p_ = nullptr;
};

// A FindFirstFileW search; INVALID_HANDLE_VALUE means "none".
class find_handle {
 public:
  find_handle() = default;
  explicit find_handle(HANDLE h) : h_(h) {}
  find_handle(const find_handle&) = delete;
  find_handle& operator=(const find_handle&) = delete;
  ~find_handle() {
    if (valid()) FindClose(h_);
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

// A folder-change notification (FindFirstChangeNotificationW), closed with its own call; both
// NULL and INVALID_HANDLE_VALUE mean "none".
class change_notification {
 public:
  change_notification() = default;
  explicit change_notification(HANDLE h) : h_(h) {}
  change_notification(const change_notification&) = delete;
  change_notification& operator=(const change_notification&) = delete;
  ~change_notification() { reset(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) FindCloseChangeNotification(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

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
