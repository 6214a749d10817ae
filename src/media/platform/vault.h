#pragma once
// The account-bound vault: bytes sealed so that only the same user account can open them.
#include <cstdint>
#include <vector>

#include "media/platform/hresult.h"

namespace vortaline::media {

// The account-bound vault: bytes protected for the current user account, with entropy.
hresult vault_protect(const std::vector<std::uint8_t>& plain, const std::vector<std::uint8_t>& entropy,
                      std::vector<std::uint8_t>* sealed);
hresult vault_unprotect(const std::vector<std::uint8_t>& sealed, const std::vector<std::uint8_t>& entropy,
                        std::vector<std::uint8_t>* plain);

}  // namespace vortaline::media
