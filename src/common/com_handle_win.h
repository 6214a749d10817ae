#pragma once
// RAII owners of what COM calls hand back, beside the plain ones of handle_win.h. They need
// ole32 only where they are used.
#include <objbase.h>
#include <propidl.h>

#include <cstddef>
#include <utility>

namespace vortaline {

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
