/*
 * Makes, loads and uses an RSA signing key through OpenSSL. A key comes either from
 * generate_key_file, which also writes it encrypted to disk, or from load_signing_key, which
 * accepts it only after the block built by public_key_blob passes the updater's check. The key is
 * then handed to the functions that export, identify or sign with it. Failures come back as an
 * empty result, and openssl_error adds OpenSSL's own reason to many of the messages.
 */
#include "publicar/signing_key.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "common/hex.h"
#include "updater/signature.h"

namespace vortaline::publicar {
namespace {

struct ctx_free {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using unique_ctx = std::unique_ptr<EVP_PKEY_CTX, ctx_free>;
struct bn_free {
  void operator()(BIGNUM* b) const { BN_free(b); }
};
using unique_bn = std::unique_ptr<BIGNUM, bn_free>;
struct file_close {
  void operator()(FILE* f) const { std::fclose(f); }
};
using unique_file = std::unique_ptr<FILE, file_close>;

// Takes the oldest queued error and clears the rest, so that a later failure does not report a
// stale one. An empty queue gives an empty string, which callers can append all the same.
std::string openssl_error() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "";
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  ERR_clear_error();
  return std::string(" (") + text + ")";
}

// The passphrase from its file, or nullptr to let OpenSSL ask on the terminal.
bool read_passphrase(const passphrase_source& source, std::string& passphrase, std::string& error) {
  // Success with an empty passphrase means that no file was named, because an empty first line is
  // refused below. Callers rely on this to choose between the text and a terminal prompt.
  if (source.file.empty()) return true;
  std::ifstream in(source.file, std::ios::binary);
  if (!in || !std::getline(in, passphrase)) {
    error = "não foi possível ler a senha de " + source.file;
    return false;
  }
  // getline drops the line feed, but a line ended by CRLF keeps its carriage return, which would
  // otherwise become part of the passphrase.
  if (!passphrase.empty() && passphrase.back() == '\r') passphrase.pop_back();
  if (passphrase.empty()) {
    error = "a senha em " + source.file + " está vazia";
    return false;
  }
  return true;
}

// Least significant byte first: 3072 (0x0C00) is appended as 00 0C 00 00.
void put_le32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

}  // namespace

unique_pkey generate_key_file(const std::string& path, const passphrase_source& source, std::string& error) {
  std::string passphrase;
  if (!read_passphrase(source, passphrase, error)) return nullptr;
  unique_pkey key(EVP_RSA_gen(signing_key_bits));
  if (!key) {
    error = "não foi possível gerar a chave" + openssl_error();
    return nullptr;
  }
  // O_EXCL makes open fail when the path exists, and mode 0600 applies from creation, before any
  // key bytes are written. It also means that the unlink below removes a file made by this call.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    error = "não foi possível criar " + path + " (o arquivo já existe ou a pasta não permite)";
    return nullptr;
  }
  unique_file out(::fdopen(fd, "w"));
  if (!out) {
    ::close(fd);
    error = "não foi possível escrever " + path;
    return nullptr;
  }
  const bool from_file = !passphrase.empty();
  int ok = PEM_write_PKCS8PrivateKey(out.get(), key.get(), EVP_aes_256_cbc(),
                                     from_file ? passphrase.data() : nullptr, static_cast<int>(passphrase.size()),
                                     nullptr, nullptr);
  OPENSSL_cleanse(passphrase.data(), passphrase.size());
  // The flush forces buffered bytes out, so that a full disk, for example, is noticed here and the
  // partial file removed before the key is reported as saved.
  if (ok != 1 || std::fflush(out.get()) != 0) {
    out.reset();
    ::unlink(path.c_str());
    error = "não foi possível escrever a chave cifrada em " + path + openssl_error();
    return nullptr;
  }
  return key;
}

unique_pkey load_signing_key(const std::string& path, const passphrase_source& source, std::string& error) {
  std::string passphrase;
  if (!read_passphrase(source, passphrase, error)) return nullptr;
  unique_file in(std::fopen(path.c_str(), "r"));
  if (!in) {
    error = "não foi possível abrir a chave " + path;
    return nullptr;
  }
  unique_pkey key(PEM_read_PrivateKey(in.get(), nullptr, nullptr, passphrase.empty() ? nullptr : passphrase.data()));
  OPENSSL_cleanse(passphrase.data(), passphrase.size());
  if (!key) {
    error = "a chave " + path + " não pôde ser lida (arquivo ou senha errados)" + openssl_error();
    return nullptr;
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key.get()) != signing_key_bits) {
    error = "a chave " + path + " não é uma chave RSA de 3072 bits";
    return nullptr;
  }
  std::vector<std::uint8_t> blob = public_key_blob(key.get());
  // An exponent of 3 takes one byte, giving 24 + 1 + 384 = 409 bytes instead of 411, and is
  // refused here. The empty blob of a failed parameter read fails the same test.
  if (blob.size() != updater::public_key_blob_size || updater::check_public_key_blob(blob) != 3072) {
    error = "a chave " + path + " não tem a forma aceita pelo Vortaline (expoente de 3 bytes, módulo de 3072 bits)";
    return nullptr;
  }
  return key;
}

// Builds a 24-byte header (four letters and five little-endian numbers), then the exponent and the
// modulus, both big-endian. A 3072-bit key with exponent 65537 gives 24 + 3 + 384 = 411 bytes.
std::vector<std::uint8_t> public_key_blob(EVP_PKEY* key) {
  BIGNUM* n_raw = nullptr;
  BIGNUM* e_raw = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n_raw);
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e_raw);
  unique_bn n(n_raw), e(e_raw);
  if (!n || !e) return {};
  const int bits = BN_num_bits(n.get());
  const int modulus_length = (bits + 7) / 8;
  const int exponent_length = BN_num_bytes(e.get());
  std::vector<std::uint8_t> blob{'R', 'S', 'A', '1'};
  put_le32(blob, static_cast<std::uint32_t>(bits));
  put_le32(blob, static_cast<std::uint32_t>(exponent_length));
  put_le32(blob, static_cast<std::uint32_t>(modulus_length));
  put_le32(blob, 0);
  put_le32(blob, 0);
  std::size_t at = blob.size();
  blob.resize(at + static_cast<std::size_t>(exponent_length + modulus_length));
  BN_bn2binpad(e.get(), &blob[at], exponent_length);
  BN_bn2binpad(n.get(), &blob[at + static_cast<std::size_t>(exponent_length)], modulus_length);
  return blob;
}

std::string key_identifier(EVP_PKEY* key) {
  // The first 16 hexadecimal digits of the SHA-256 of the DER SubjectPublicKeyInfo.
  unsigned char* der = nullptr;
  // With der null, i2d_PUBKEY allocates the buffer, which must be released with OPENSSL_free. Each
  // digest byte gives two digits, hence the halved count below.
  int length = i2d_PUBKEY(key, &der);
  if (length <= 0) return {};
  sha256_digest digest = sha256(std::span<const std::uint8_t>(der, static_cast<std::size_t>(length)));
  OPENSSL_free(der);
  return std::string(updater::key_id_prefix) +
         hex_lower(std::span<const std::uint8_t>(digest.data(), updater::key_id_digits / 2));
}

std::vector<std::uint8_t> sign_digest(EVP_PKEY* key, const sha256_digest& digest, std::string& error) {
  unique_ctx ctx(EVP_PKEY_CTX_new(key, nullptr));
  std::size_t length = 0;
  // Setting the digest type makes OpenSSL wrap the hash in a SHA-256 DigestInfo before padding.
  // The last call, with a null buffer, only asks for the room needed: 384 bytes for a 3072-bit
  // key.
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) != 1) {
    error = "não foi possível assinar" + openssl_error();
    return {};
  }
  std::vector<std::uint8_t> signature(length);
  if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size()) != 1) {
    error = "não foi possível assinar" + openssl_error();
    return {};
  }
  signature.resize(length);
  unique_ctx check(EVP_PKEY_CTX_new(key, nullptr));
  // A mismatch returns 0 and other errors can be negative, so only exactly 1 counts as verified.
  if (!check || EVP_PKEY_verify_init(check.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(check.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(check.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_verify(check.get(), signature.data(), signature.size(), digest.data(), digest.size()) != 1) {
    error = "a assinatura feita não confere com a chave" + openssl_error();
    return {};
  }
  return signature;
}

}  // namespace vortaline::publicar
