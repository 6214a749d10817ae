#pragma once
// The publisher's RSA key, through OpenSSL: making a key pair, loading it, the public key block
// and identifier that a build of Vortaline is given, and signing a manifest digest.
#include <openssl/evp.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/sha256.h"

namespace vortaline::publicar {

struct pkey_free {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using unique_pkey = std::unique_ptr<EVP_PKEY, pkey_free>;

inline constexpr int signing_key_bits = 3072;

// Where the passphrase comes from: the first line of a file or of standard input, an environment
// variable, or the terminal (asked by OpenSSL). Never the command line.
enum class passphrase_kind { terminal, file, standard_input, environment };
struct passphrase_source {
  passphrase_kind kind = passphrase_kind::terminal;
  std::string name;  // the file or the variable
};

// Creates a new 3,072-bit key pair and writes the private key, encrypted with AES-256 under the
// passphrase, to a new file (never over an existing one) readable by its owner only.
unique_pkey generate_key_file(const std::string& path, const passphrase_source& passphrase, std::string& error);

// Loads a private key (encrypted or not) and checks that it is a key Vortaline can trust:
// RSA, 3,072 bits, a public key block that passes the applier's own check.
unique_pkey load_signing_key(const std::string& path, const passphrase_source& passphrase, std::string& error);

// What a private key file risks: stored in the clear, or a key or passphrase file that other users
// of the machine may read or change. Empty when neither; otherwise one message per risk.
std::vector<std::string> key_file_risks(const std::string& key_path, const passphrase_source& passphrase);

// The 411-byte public key block as built into Vortaline, and the key identifier.
std::vector<std::uint8_t> public_key_blob(EVP_PKEY* key);
std::string key_identifier(EVP_PKEY* key);

// RSASSA-PKCS1-v1_5 with SHA-256 over an already computed digest; empty on failure. The
// signature is verified again before it is returned.
std::vector<std::uint8_t> sign_digest(EVP_PKEY* key, const sha256_digest& digest, std::string& error);
// Whether `signature` is RSASSA-PKCS1-v1_5 with SHA-256 over `digest` under `key`.
bool signature_matches(EVP_PKEY* key, const sha256_digest& digest, std::span<const std::uint8_t> signature);

// The public key file: the block as 822 lowercase hex digits and a line end, the form configure
// and scripts/release take. Its name beside a private key file: "x.pem" gives "x.pub", any other
// name gets ".pub" added.
std::string public_key_file_name(const std::string& private_key_path);
std::string public_key_file_text(EVP_PKEY* key);
// Reads a public key file (or the 822 hex digits themselves given as the text) into a key that
// passes the applier's check of the block. nullptr with a message otherwise.
unique_pkey read_public_key_file(const std::string& path, std::string& error);
// A public key from its block; nullptr unless it is a 3,072-bit block the applier accepts.
unique_pkey public_key_from_blob(std::span<const std::uint8_t> blob);

}  // namespace vortaline::publicar
