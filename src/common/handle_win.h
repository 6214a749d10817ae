#pragma once
// RAII owners of Windows resources. Each closes what it owns exactly once, on every path.
#include <windows.h>
#include <objbase.h>
#include <propidl.h>

#include <cstddef>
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

// COM-side owners: memory a COM call hands back (CoTaskMemAlloc) and a PROPVARIANT. They need
// ole32 only where they are used.

// An array or string that a COM call allocated with CoTaskMemAlloc.
template <typename T>
class unique_cotaskmem {
 public:
  unique_cotaskmem() = default;
  unique_cotaskmem(const unique_cotaskmem&) = delete;
  unique_cotaskmem& operator=(const unique_cotaskmem&) = delete;
  ~unique_cotaskmem() { reset(); }
  T* get() const { return p_; }
  // The place for a call's out pointer; frees what was owned before.
  T** put() {
    reset();
    return &p_;
  }
  T& operator[](std::size_t i) const { return p_[i]; }
  void reset() { CoTaskMemFree(std::exchange(p_, nullptr)); }

 private:
  T* p_ = nullptr;
};

// A PROPVARIANT that a call fills; cleared once, whatever type it came back with.
class unique_propvariant {
 public:
  unique_propvariant() { PropVariantInit(&v_); }
  unique_propvariant(const unique_propvariant&) = delete;
  unique_propvariant& operator=(const unique_propvariant&) = delete;
  ~unique_propvariant() { PropVariantClear(&v_); }
  const PROPVARIANT& get() const { return v_; }
  // The place for a call's out value; clears what was held before.
  PROPVARIANT* put() {
    PropVariantClear(&v_);
    return &v_;
  }

 private:
  PROPVARIANT v_;
};

}  // namespace vortaline
