#pragma once
// Clearing memory that held a secret. A plain memset before the memory goes out of use is a dead
// store the optimiser may remove; secure_zero is never removed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vortaline {

void secure_zero(void* data, std::size_t length);

// A fixed buffer for secret bytes, cleared when it is cleared explicitly and again when it goes
// out of scope, whatever path leaves the scope.
template <std::size_t N>
class secret_array {
 public:
  secret_array() = default;
  secret_array(const secret_array&) = delete;
  secret_array& operator=(const secret_array&) = delete;
  ~secret_array() { clear(); }

  static constexpr std::size_t capacity = N;
  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::span<std::uint8_t> span() { return bytes_; }
  std::span<const std::uint8_t> first(std::size_t length) const { return std::span<const std::uint8_t>(bytes_).first(length); }
  void clear() { secure_zero(bytes_.data(), N); }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

}  // namespace vortaline
