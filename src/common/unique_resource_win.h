#pragma once
// The one owner of a Windows resource: it closes what it holds exactly once, on every path, and a
// close never changes the thread's last error, so a caller may close and still report why the call
// before it failed. A kind of resource is a traits type:
//   using value_type = ...;                  the raw value (a handle, a socket, a pointer)
//   static value_type none();                what an empty owner holds
//   static bool valid(value_type);           whether a value is something to close
//   static void close(value_type);           the kind's own close call
// The owners' names (unique_handle, find_handle, unique_socket, com_ptr, ...) are aliases of
// this template, declared beside their kind's headers.
#include <windows.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace vortaline {

template <typename Traits>
class unique_resource {
 public:
  using value_type = typename Traits::value_type;

  unique_resource() = default;
  explicit unique_resource(value_type value) : value_(value) {}
  unique_resource(unique_resource&& o) noexcept : value_(std::exchange(o.value_, Traits::none())) {}
  unique_resource& operator=(unique_resource&& o) noexcept {
    if (this != &o) reset(std::exchange(o.value_, Traits::none()));
    return *this;
  }
  unique_resource(const unique_resource&) = delete;
  unique_resource& operator=(const unique_resource&) = delete;
  ~unique_resource() { reset(); }

  value_type get() const { return value_; }
  bool valid() const { return Traits::valid(value_); }
  explicit operator bool() const { return valid(); }
  value_type release() { return std::exchange(value_, Traits::none()); }

  // Closes what is held, keeping the last error as it was, and takes `value`.
  void reset(value_type value = Traits::none()) {
    if (Traits::valid(value_)) {
      const DWORD error = GetLastError();
      Traits::close(value_);
      SetLastError(error);
    }
    value_ = value;
  }

  // The place for a call's out value; closes what was held before.
  value_type* put() {
    reset();
    return &value_;
  }

  // Owners of pointers (COM objects, arrays a system call allocated) reach through them.
  value_type operator->() const
    requires std::is_pointer_v<value_type>
  {
    return value_;
  }
  decltype(auto) operator[](std::size_t i) const
    requires std::is_pointer_v<value_type> && (!std::is_void_v<std::remove_pointer_t<value_type>>)
  {
    return value_[i];
  }

 private:
  value_type value_ = Traits::none();
};

}  // namespace vortaline
