#pragma once
// RAII owners of what COM calls hand back, beside the plain ones of handle_win.h (the media
// side's com_ptr is the COM reference's kind). They need ole32 only where they are used.
#include <objbase.h>
#include <propidl.h>

#include <cstddef>
#include <utility>

#include "common/unique_resource_win.h"

namespace vortaline {

// An array or string that a COM call allocated with CoTaskMemAlloc.
template <typename T>
struct cotaskmem_traits {
  using value_type = T*;
  static T* none() { return nullptr; }
  static bool valid(T* p) { return p != nullptr; }
  static void close(T* p) { CoTaskMemFree(p); }
};
template <typename T>
using unique_cotaskmem = unique_resource<cotaskmem_traits<T>>;

// One reference to a COM object, released once.
template <typename T>
struct com_reference_traits {
  using value_type = T*;
  static T* none() { return nullptr; }
  static bool valid(T* p) { return p != nullptr; }
  static void close(T* p) { p->Release(); }
};

// A PROPVARIANT that a call fills; cleared once, whatever type it came back with. It is a value
// held in place, not a handle, so it is no kind of unique_resource.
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
