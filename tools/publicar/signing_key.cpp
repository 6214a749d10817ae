#include "publicar/signing_key.h"

#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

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

// The passphrase from its source; empty (and true) to let OpenSSL ask on the terminal.
bool read_passphrase(const passphrase_source& source, std::string& passphrase, std::string& error) {
  std::string where;
  switch (source.kind) {
    case passphrase_kind::terminal: return true;
    case passphrase_kind::file: {
      where = source.name;
      std::ifstream in(source.name, std::ios::binary);
      if (!in || !std::getline(in, passphrase)) {
        error = "cannot read the passphrase from " + source.name;
        return false;
      }
      break;
    }
    case passphrase_kind::standard_input:
      where = "standard input";
      if (!std::getline(std::cin, passphrase)) {
        error = "no passphrase on standard input";
        return false;
      }
      break;
    case passphrase_kind::environment: {
      where = "the environment variable " + source.name;
      const char* value = std::getenv(source.name.c_str());
      if (!value) {
        error = "the environment variable " + source.name + " is not set";
        return false;
      }
      passphrase = value;
      break;
    }
  }
  if (!passphrase.empty() && passphrase.back() == '\r') passphrase.pop_back();
  if (passphrase.empty()) {
    error = "the passphrase from " + where + " is empty";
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
    error = "cannot generate the key" + openssl_error();
    return nullptr;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    error = "cannot create " + path + " (the file exists already, or the folder does not allow it)";
    return nullptr;
  }
  unique_file out(::fdopen(fd, "w"));
  if (!out) {
    ::close(fd);
    error = "cannot write " + path;
    return nullptr;
  }
  const bool from_file = !passphrase.empty();
  int ok = PEM_write_PKCS8PrivateKey(out.get(), key.get(), EVP_aes_256_cbc(),
                                     from_file ? passphrase.data() : nullptr, static_cast<int>(passphrase.size()),
                                     nullptr, nullptr);
  OPENSSL_cleanse(passphrase.data(), passphrase.size());
  if (ok != 1 || std::fflush(out.get()) != 0) {
    out.reset();
    ::unlink(path.c_str());
    error = "cannot write the encrypted key to " + path + openssl_error();
    return nullptr;
  }
  return key;
}

unique_pkey load_signing_key(const std::string& path, const passphrase_source& source, std::string& error) {
  std::string passphrase;
  if (!read_passphrase(source, passphrase, error)) return nullptr;
  unique_file in(std::fopen(path.c_str(), "r"));
  if (!in) {
    error = "cannot open the key " + path;
    return nullptr;
  }
  unique_pkey key(PEM_read_PrivateKey(in.get(), nullptr, nullptr, passphrase.empty() ? nullptr : passphrase.data()));
  OPENSSL_cleanse(passphrase.data(), passphrase.size());
  if (!key) {
    error = "cannot read the key " + path + " (wrong file or wrong passphrase)" + openssl_error();
    return nullptr;
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key.get()) != signing_key_bits) {
    error = "the key " + path + " is not an RSA key of 3072 bits";
    return nullptr;
  }
  std::vector<std::uint8_t> blob = public_key_blob(key.get());
  if (blob.size() != updater::public_key_blob_size || updater::check_public_key_blob(blob) != 3072) {
    error = "the key " + path + " does not have the form Vortaline accepts (a 3-byte exponent, a 3072-bit modulus)";
    return nullptr;
  }
  return key;
}

std::vector<std::string> key_file_risks(const std::string& key_path, const passphrase_source& passphrase) {
  std::vector<std::string> risks;
  auto shared = [&](const std::string& path, const char* what) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
      risks.push_back(std::string(what) + " " + path + " may be read or changed by other users (mode " +
                      [&] {
                        char mode[8];
                        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
                        return std::string(mode);
                      }() +
                      "); chmod 600 it");
    }
  };
  shared(key_path, "the key");
  if (passphrase.kind == passphrase_kind::file) shared(passphrase.name, "the passphrase file");
  // An encrypted key is PKCS#8 "ENCRYPTED PRIVATE KEY", or a legacy PEM with an encryption header.
  std::ifstream in(key_path, std::ios::binary);
  if (!in) return risks;  // loading it says why
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  if (head.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") == std::string::npos &&
      head.find("Proc-Type: 4,ENCRYPTED") == std::string::npos) {
    risks.push_back("the key " + key_path + " is stored unencrypted: anyone who copies the file can sign updates");
  }
  return risks;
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
  if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_CTX_set_signature_md(ctx.get(), EVP_sha256()) != 1 ||
      EVP_PKEY_sign(ctx.get(), nullptr, &length, digest.data(), digest.size()) != 1) {
    error = "cannot sign" + openssl_error();
    return {};
  }
  std::vector<std::uint8_t> signature(length);
  if (EVP_PKEY_sign(ctx.get(), signature.data(), &length, digest.data(), digest.size()) != 1) {
    error = "cannot sign" + openssl_error();
    return {};
  }
  signature.resize(length);
  if (!signature_matches(key, digest, signature)) {
    error = "the signature made does not verify under the key" + openssl_error();
    return {};
  }
  return signature;
}

bool signature_matches(EVP_PKEY* key, const sha256_digest& digest, std::span<const std::uint8_t> signature) {
  unique_ctx check(EVP_PKEY_CTX_new(key, nullptr));
  const bool ok = check && EVP_PKEY_verify_init(check.get()) == 1 &&
                  EVP_PKEY_CTX_set_rsa_padding(check.get(), RSA_PKCS1_PADDING) == 1 &&
                  EVP_PKEY_CTX_set_signature_md(check.get(), EVP_sha256()) == 1 &&
                  EVP_PKEY_verify(check.get(), signature.data(), signature.size(), digest.data(), digest.size()) == 1;
  ERR_clear_error();
  return ok;
}

std::string public_key_file_name(const std::string& private_key_path) {
  const std::string pem = ".pem";
  if (private_key_path.size() > pem.size() &&
      private_key_path.compare(private_key_path.size() - pem.size(), pem.size(), pem) == 0) {
    return private_key_path.substr(0, private_key_path.size() - pem.size()) + ".pub";
  }
  return private_key_path + ".pub";
}

std::string public_key_file_text(EVP_PKEY* key) { return hex_lower(public_key_blob(key)) + "\n"; }

unique_pkey read_public_key_file(const std::string& path, std::string& error) {
  std::string text;
  if (path.size() == 2 * updater::public_key_blob_size && path.find('/') == std::string::npos &&
      !std::ifstream(path)) {
    text = path;  // the digits themselves
  } else {
    std::ifstream in(path, std::ios::binary);
    char buffer[4096];
    in.read(buffer, sizeof buffer);
    if (in.gcount() <= 0) {
      error = "cannot read the public key file " + path;
      return nullptr;
    }
    text.assign(buffer, static_cast<std::size_t>(in.gcount()));
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  std::vector<std::uint8_t> blob;
  unique_pkey key;
  if (text.size() != 2 * updater::public_key_blob_size || !bytes_from_hex(text, blob) ||
      !(key = public_key_from_blob(blob))) {
    error = path + ": not a public key block (822 hex digits of a 3,072-bit key, as --generate-key writes it)";
    return nullptr;
  }
  return key;
}

unique_pkey public_key_from_blob(std::span<const std::uint8_t> blob) {
  if (updater::check_public_key_blob(blob) != signing_key_bits) return nullptr;
  const std::size_t exponent_length = blob[8];
  unique_bn e(BN_bin2bn(&blob[24], static_cast<int>(exponent_length), nullptr));
  unique_bn n(BN_bin2bn(&blob[24 + exponent_length], static_cast<int>(blob.size() - 24 - exponent_length), nullptr));
  struct build_free {
    void operator()(OSSL_PARAM_BLD* b) const { OSSL_PARAM_BLD_free(b); }
  };
  struct params_free {
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
  };
  std::unique_ptr<OSSL_PARAM_BLD, build_free> build(OSSL_PARAM_BLD_new());
  if (!n || !e || !build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, params_free> params(OSSL_PARAM_BLD_to_param(build.get()));
  unique_ctx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return unique_pkey(raw);
}

}  // namespace vortaline::publicar
