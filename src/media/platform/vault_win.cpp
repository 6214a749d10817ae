// The account-bound vault on this platform. Not built yet.
#include "media/platform/vault.h"

namespace vortaline::media {

hresult vault_protect(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>*) {
  return e_notimpl;
}

hresult vault_unprotect(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>*) {
  return e_notimpl;
}

}  // namespace vortaline::media
