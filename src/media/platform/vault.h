#pragma once
// The account-bound vault: bytes protected so that only the current user account can open them
// again, bound to the application by a fixed entropy. On Windows the data-protection service
// (DPAPI, from crypt32.dll loaded out of the system folder); on Linux a per-user key kept in the
// user's data folder and an authenticated cipher (vault_linux.cpp).
#include <cstdint>
#include <memory>
#include <span>

#include "media/platform/hresult.h"

namespace vortaline::media {

// The bytes a protection call returned. The owner clears them and gives them back to whoever
// allocated them when it is destroyed.
class vault_bytes {
 public:
  virtual ~vault_bytes() = default;
  virtual std::span<const std::uint8_t> bytes() const = 0;
};

class vault_service {
 public:
  virtual ~vault_service() = default;
  // Protects `plain` for the current account. On failure `*sealed` stays empty and the result
  // is the HRESULT of the service's error (which may be 0 when the service gave none).
  virtual hresult protect(std::span<const std::uint8_t> plain, std::span<const std::uint8_t> entropy,
                          std::unique_ptr<vault_bytes>* sealed) = 0;
  // Opens a blob made by protect with the same entropy, under the same account.
  virtual hresult unprotect(std::span<const std::uint8_t> sealed, std::span<const std::uint8_t> entropy,
                            std::unique_ptr<vault_bytes>* plain) = 0;
};

// Loads the protection service. A failure returns its HRESULT and leaves `*service` empty.
hresult load_vault_service(std::unique_ptr<vault_service>* service);

}  // namespace vortaline::media
