#pragma once
// RAII owners of Windows resources. Each closes what it owns exactly once, on every path.
#include <windows.h>

#include <utility>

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

// Wide Windows strings and the portable UTF-16 strings are the same units.
inline const char16_t* as_u16(const wchar_t* s) { return reinterpret_cast<const char16_t*>(s); }
inline const wchar_t* as_wide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }

}  // namespace vortaline
