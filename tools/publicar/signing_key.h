#pragma once
// The publisher's RSA key, through OpenSSL: making a key pair, loading it, the public key block
// and identifier that a build of Vortaline is given, and signing a manifest digest.
#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

#include "common/sha256.h"

namespace vortaline::publicar {

struct pkey_free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using unique_pkey = std::unique_ptr<EVP_PKEY, pkey_free>;

inline constexpr int signing_key_bits = 3072;

// A passphrase read from a file (its first line), or asked on the terminal when the file name
// is empty.
struct passphrase_source {
  std::string file;
};

// Creates a new 3,072-bit key pair and writes the private key, encrypted with AES-256 under the
// passphrase, to a new file (never over an existing one) readable by its owner only.
unique_pkey generate_key_file(const std::string& path, const passphrase_source& passphrase, std::string& error);

// Loads a private key (encrypted or not) and checks that it is a key Vortaline can trust:
// RSA, 3,072 bits, a public key block that passes the applier's own check.
unique_pkey load_signing_key(const std::string& path, const passphrase_source& passphrase, std::string& error);

// The 411-byte public key block as built into Vortaline, and the key identifier.
std::vector<std::uint8_t> public_key_blob(EVP_PKEY* key);
std::string key_identifier(EVP_PKEY* key);

// RSASSA-PKCS1-v1_5 with SHA-256 over an already computed digest; empty on failure. The
// signature is verified again before it is returned.
std::vector<std::uint8_t> sign_digest(EVP_PKEY* key, const sha256_digest& digest, std::string& error);

}  // namespace vortaline::publicar
