// The vault on Windows: DPAPI from crypt32.dll, loaded from the system folder when the vault
// runs, so that nothing of it is linked and no crypt32.dll beside the program is ever taken.
#include <windows.h>
#include <wincrypt.h>

#include <utility>

#include "common/secure_zero.h"
#include "common/system_library_win.h"
#include "media/platform/vault.h"

namespace vortaline::media {
namespace {

// DPAPI stores this text inside the sealed blob as its description; unprotect passes null for it
// and so does not get it back.
constexpr wchar_t description[] = L"Vortaline";

// Must be called right after the failing call, since another Windows call in between may overwrite
// the thread's last error.
hresult last_error_hresult() { return hresult_from_win32(GetLastError()); }

// A DATA_BLOB that DPAPI allocated with LocalAlloc.
class local_blob final : public vault_bytes {
 public:
  // Takes over the memory blob points to; no one else may free it.
  explicit local_blob(DATA_BLOB blob) : blob_(blob) {}
  // Clearing has to come before LocalFree, because the memory may not be touched afterwards.
  ~local_blob() override {
    secure_zero(blob_.pbData, blob_.cbData);
    LocalFree(blob_.pbData);
  }
  std::span<const std::uint8_t> bytes() const override { return {blob_.pbData, blob_.cbData}; }

 private:
  DATA_BLOB blob_;
};

// Only a view, with no copy: the span's memory must outlive the DPAPI call. The const_cast is
// needed because DATA_BLOB has no const form, and DPAPI only reads its input blobs.
DATA_BLOB blob_of(std::span<const std::uint8_t> bytes) {
  return DATA_BLOB{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

// Keeps what a call returned (the caller treats an empty result as a refusal).
hresult take_result(BOOL ok, DATA_BLOB out, std::unique_ptr<vault_bytes>* result) {
  // The callers have already reset *result, so it stays empty on this path.
  if (!ok || out.pbData == nullptr) return last_error_hresult();
  *result = std::make_unique<local_blob>(out);
  return s_ok;
}

class dpapi_vault final : public vault_service {
 public:
  explicit dpapi_vault(system_library crypt32) : crypt32_(std::move(crypt32)) {}

  hresult protect(std::span<const std::uint8_t> plain, std::span<const std::uint8_t> entropy,
                  std::unique_ptr<vault_bytes>* sealed) override {
    sealed->reset();
    auto fn = crypt32_.function<decltype(CryptProtectData)>("CryptProtectData");
    if (!fn) return last_error_hresult();
    DATA_BLOB in = blob_of(plain), extra = blob_of(entropy), out{};
    BOOL ok = fn(&in, description, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    return take_result(ok, out, sealed);
  }

  hresult unprotect(std::span<const std::uint8_t> sealed, std::span<const std::uint8_t> entropy,
                    std::unique_ptr<vault_bytes>* plain) override {
    plain->reset();
    auto fn = crypt32_.function<decltype(CryptUnprotectData)>("CryptUnprotectData");
    if (!fn) return last_error_hresult();
    DATA_BLOB in = blob_of(sealed), extra = blob_of(entropy), out{};
    BOOL ok = fn(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out);
    return take_result(ok, out, plain);
  }

 private:
  system_library crypt32_;
};

}  // namespace

hresult load_vault_service(std::unique_ptr<vault_service>* service) {
  service->reset();
  system_library crypt32(L"crypt32.dll");
  if (!crypt32) return last_error_hresult();
  *service = std::make_unique<dpapi_vault>(std::move(crypt32));
  return s_ok;
}

}  // namespace vortaline::media
