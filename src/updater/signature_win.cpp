// Signature verification through CNG (bcrypt.dll, loaded from the system folder).
#include <windows.h>
#include <bcrypt.h>

#include "common/system_library_win.h"
#include "common/unique_resource_win.h"
#include "updater/signature.h"

namespace vortaline::updater {
namespace {

// Checks a manifest signature through CNG functions looked up at run time. The manifest check
// passes the built-in key to verify_signature_with_key, which examines the key block and the
// signature length before it touches CNG, then opens an RSA provider, imports the key and verifies
// the digest. The handle wrappers close through the same function table, so it must be complete
// before a handle is opened.
struct cng_functions {
  decltype(&BCryptOpenAlgorithmProvider) open_provider;
  decltype(&BCryptCloseAlgorithmProvider) close_provider;
  decltype(&BCryptImportKeyPair) import_key;
  decltype(&BCryptDestroyKey) destroy_key;
  decltype(&BCryptVerifySignature) verify;
  bool complete() const { return open_provider && close_provider && import_key && destroy_key && verify; }
};

const cng_functions& cng() {
  // Both statics are set up once, on the first call, in this order because the table is filled
  // from the library. Being static, the library object outlives the calls made through its
  // pointers.
  static const system_library bcrypt(L"bcrypt.dll");
  static const cng_functions functions{
      bcrypt.function<decltype(BCryptOpenAlgorithmProvider)>("BCryptOpenAlgorithmProvider"),
      bcrypt.function<decltype(BCryptCloseAlgorithmProvider)>("BCryptCloseAlgorithmProvider"),
      bcrypt.function<decltype(BCryptImportKeyPair)>("BCryptImportKeyPair"),
      bcrypt.function<decltype(BCryptDestroyKey)>("BCryptDestroyKey"),
      bcrypt.function<decltype(BCryptVerifySignature)>("BCryptVerifySignature"),
  };
  return functions;
}

// CNG's handles, closed through the functions loaded above.
struct algorithm_provider_traits {
  using value_type = BCRYPT_ALG_HANDLE;
  static BCRYPT_ALG_HANDLE none() { return nullptr; }
  static bool valid(BCRYPT_ALG_HANDLE h) { return h != nullptr; }
  static void close(BCRYPT_ALG_HANDLE h) { cng().close_provider(h, 0); }
};
using algorithm_provider = unique_resource<algorithm_provider_traits>;

struct key_traits {
  using value_type = BCRYPT_KEY_HANDLE;
  static BCRYPT_KEY_HANDLE none() { return nullptr; }
  static bool valid(BCRYPT_KEY_HANDLE h) { return h != nullptr; }
  static void close(BCRYPT_KEY_HANDLE h) { cng().destroy_key(h); }
};
using key_handle = unique_resource<key_traits>;

}  // namespace

bool verify_signature_with_key(std::span<const std::uint8_t> blob, const sha256_digest& digest,
                               std::span<const std::uint8_t> signature) {
  const std::uint32_t bits = check_public_key_blob(blob);
  // For a 3,072-bit key the signature must be exactly 384 bytes.
  if (bits == 0 || !signature_length_fits(signature.size(), bits)) return false;

  const cng_functions& functions = cng();
  if (!functions.complete()) return false;
  algorithm_provider provider;
  if (functions.open_provider(provider.put(), BCRYPT_RSA_ALGORITHM, nullptr, 0) != 0) return false;
  // Declared after the provider so that it is destroyed first, on early returns too.
  key_handle key;
  if (functions.import_key(provider.get(), nullptr, BCRYPT_RSAPUBLIC_BLOB, key.put(), const_cast<PUCHAR>(blob.data()),
                           static_cast<ULONG>(blob.size()), 0) != 0) {
    return false;
  }
  // The digest is already computed; this names the hash whose identifier the padding must carry.
  BCRYPT_PKCS1_PADDING_INFO padding = {BCRYPT_SHA256_ALGORITHM};
  NTSTATUS status = functions.verify(key.get(), &padding, const_cast<PUCHAR>(digest.data()),
                                     static_cast<ULONG>(digest.size()), const_cast<PUCHAR>(signature.data()),
                                     static_cast<ULONG>(signature.size()), BCRYPT_PAD_PKCS1);
  // Compared with zero and not by sign, because an NTSTATUS can be positive without being plain
  // success.
  return status == 0;
}

bool verify_manifest_signature(const sha256_digest& digest, std::span<const std::uint8_t> signature) {
  return verify_signature_with_key(built_in_public_key(), digest, signature);
}

}  // namespace vortaline::updater
