// The vault on Linux: the account-bound counterpart of the Windows data-protection service.
//
// Each user has one key of 32 random bytes in a file only that user can read, in a folder only
// that user can enter: $XDG_DATA_HOME/vortaline/cofre/chave (~/.local/share when XDG_DATA_HOME is
// not set). A blob is a version byte, a random 24-byte nonce and the XChaCha20-Poly1305 sealing
// of the bytes under that key, with the application's entropy as associated data; any change to
// the blob, another key or another entropy fails its authentication. A key file or folder that
// another user owns, or that others may read or write, is refused and never used; so is a key
// below a data home or program folder that another user owns or may write in, or that is a link.
//
// The key is made on the first protection: written under a temporary name and linked to its
// final name, which fails instead of replacing a key that a concurrent first run made meanwhile;
// every run then reads the key that won.
#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/durable_file_linux.h"
#include "common/hex.h"
#include "common/secure_zero.h"
#include "common/unique_fd_linux.h"
#include "media/platform/vault.h"
#include "media/platform/vault_key_linux.h"
#include "media/platform/windows_errors.h"

namespace vortaline::media {
namespace {

constexpr std::uint8_t blob_version = 1;
constexpr std::size_t key_size = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t tag_size = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t header_size = 1 + nonce_size;
constexpr std::size_t blob_overhead = header_size + tag_size;
static_assert(key_size == 32 && nonce_size == 24 && tag_size == 16);

constexpr char program_folder[] = "vortaline";
constexpr char key_folder[] = "cofre";
constexpr char key_name[] = "chave";


// Bytes on the heap, cleared when released.
class heap_bytes final : public vault_bytes {
 public:
  explicit heap_bytes(std::size_t size) : data_(new std::uint8_t[size]()), size_(size) {}
  ~heap_bytes() override { secure_zero(data_.get(), size_); }
  std::span<const std::uint8_t> bytes() const override { return {data_.get(), size_}; }
  std::uint8_t* data() { return data_.get(); }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
};

// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share; empty when neither is known.
std::string data_home() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  std::string home;
  const char* env_home = std::getenv("HOME");
  if (env_home && env_home[0] == '/') {
    home = env_home;
  } else if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') {
    home = pw->pw_dir;
  }
  return home.empty() ? home : home + "/.local/share";
}

// Creates every missing folder of `path` with mode 0700.
void make_folders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0700);
  mkdir(path.c_str(), 0700);
}

// Opens the folder `name` inside `parent` without following a link, making it first if asked.
int open_folder_at(int parent, const char* name, bool create) {
  if (create) mkdirat(parent, name, 0700);
  return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Only the user may own and use the key and its folder.
bool private_to_user(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & 077) == 0; }

// A folder above the key's (the data home, the program's folder): the user's own, and no one else
// may write in it. Whoever could would rename the key's folder away, and the next protection would
// quietly make a new key that opens none of the earlier blobs.
bool safe_above_key(int folder) {
  struct stat st {};
  return fstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// A folder opened without following a link fails with ELOOP, or with ENOTDIR when it was asked
// for as a folder, where a link stands.
bool link_refused(int e) { return e == ELOOP || e == ENOTDIR; }

// Opens the key's folder; ENOENT when it does not exist and `create` is false.
hresult open_key_folder(bool create, unique_fd* folder) {
  std::string home = data_home();
  if (home.empty()) return hresult_from_errno(ENOENT);
  if (create) make_folders(home);
  // Every folder from the data home down is opened without following a link and checked.
  unique_fd data(open(home.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!data.valid()) return hresult_from_errno(link_refused(errno) ? EACCES : errno);
  if (!safe_above_key(data.get())) return e_access_denied;
  unique_fd program(open_folder_at(data.get(), program_folder, create));
  if (!program.valid()) return hresult_from_errno(link_refused(errno) ? EACCES : errno);
  if (!safe_above_key(program.get())) return e_access_denied;
  int fd = open_folder_at(program.get(), key_folder, create);
  if (fd < 0) return hresult_from_errno(errno == ELOOP ? EACCES : errno);
  folder->reset(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0) return hresult_from_errno(errno);
  if (!S_ISDIR(st.st_mode) || !private_to_user(st)) return e_access_denied;
  return s_ok;
}

bool read_exactly(int fd, std::uint8_t* data, std::size_t length) {
  while (length > 0) {
    ssize_t n = read(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads the key; `*missing` tells a key that does not exist yet from one that cannot be used.
hresult read_key(int folder, secret_array<key_size>& key, bool* missing) {
  *missing = false;
  unique_fd file(openat(folder, key_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) {
    if (errno == ENOENT) {
      *missing = true;
      return hresult_from_errno(ENOENT);
    }
    return errno == ELOOP ? e_access_denied : hresult_from_errno(errno);
  }
  struct stat st {};
  if (fstat(file.get(), &st) != 0) return hresult_from_errno(errno);
  if (!S_ISREG(st.st_mode) || !private_to_user(st)) return e_access_denied;
  if (st.st_size != static_cast<off_t>(key_size) || !read_exactly(file.get(), key.data(), key_size)) {
    key.clear();
    return e_invalid_data;
  }
  return s_ok;
}

}  // namespace

hresult create_vault_key(int folder) {
  std::uint8_t suffix[8];
  randombytes_buf(suffix, sizeof suffix);
  std::string temporary = std::string(key_name) + "." + hex_lower(suffix) + ".tmp";
  secret_array<key_size> key;
  randombytes_buf(key.data(), key_size);
  {
    unique_fd file(openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return hresult_from_errno(errno);
    int error = write_all(file.get(), key.data(), key_size);
    if (!error) error = flush_to_disk(file.get());
    key.clear();
    if (error) {
      unlinkat(folder, temporary.c_str(), 0);
      return hresult_from_errno(error);
    }
  }
  // link(2) never replaces an existing name. File systems without hard links get the rename
  // that refuses to replace.
  int result = linkat(folder, temporary.c_str(), folder, key_name, 0);
  int e = result == 0 ? 0 : errno;
  if (result != 0 && (e == EPERM || e == EOPNOTSUPP || e == ENOSYS)) {
    result = renameat2(folder, temporary.c_str(), folder, key_name, RENAME_NOREPLACE);
    e = result == 0 ? 0 : errno;
  }
  unlinkat(folder, temporary.c_str(), 0);
  flush_to_disk(folder);
  if (result != 0 && e != EEXIST) return hresult_from_errno(e);
  return s_ok;
}

namespace {

// The account's key; made when `create` is set and there is none yet.
hresult account_key(bool create, secret_array<key_size>& key) {
  unique_fd folder;
  hresult hr = open_key_folder(create, &folder);
  if (failed(hr)) return !create && hr == hresult_from_errno(ENOENT) ? e_invalid_data : hr;
  bool missing = false;
  hr = read_key(folder.get(), key, &missing);
  if (!missing) return hr;
  // Without a key this account has never protected anything, so no blob can be opened.
  if (!create) return e_invalid_data;
  hr = create_vault_key(folder.get());
  if (failed(hr)) return hr;
  return read_key(folder.get(), key, &missing);
}

class sodium_vault final : public vault_service {
 public:
  hresult protect(std::span<const std::uint8_t> plain, std::span<const std::uint8_t> entropy,
                  std::unique_ptr<vault_bytes>* sealed) override {
    sealed->reset();
    secret_array<key_size> key;
    hresult hr = account_key(true, key);
    if (failed(hr)) return hr;
    auto out = std::make_unique<heap_bytes>(plain.size() + blob_overhead);
    std::uint8_t* blob = out->data();
    blob[0] = blob_version;
    randombytes_buf(blob + 1, nonce_size);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(blob + header_size, &length, plain.data(), plain.size(), entropy.data(),
                                               entropy.size(), nullptr, blob + 1, key.data());
    *sealed = std::move(out);
    return s_ok;
  }

  hresult unprotect(std::span<const std::uint8_t> sealed, std::span<const std::uint8_t> entropy,
                    std::unique_ptr<vault_bytes>* plain) override {
    plain->reset();
    if (sealed.size() < blob_overhead || sealed[0] != blob_version) return e_invalid_data;
    secret_array<key_size> key;
    hresult hr = account_key(false, key);
    if (failed(hr)) return hr;
    auto out = std::make_unique<heap_bytes>(sealed.size() - blob_overhead);
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out->data(), &length, nullptr, sealed.data() + header_size,
                                                   sealed.size() - header_size, entropy.data(), entropy.size(),
                                                   sealed.data() + 1, key.data()) != 0)
      return e_invalid_data;
    *plain = std::move(out);
    return s_ok;
  }
};

}  // namespace

hresult load_vault_service(std::unique_ptr<vault_service>* service) {
  service->reset();
  if (sodium_init() < 0) return e_fail;
  *service = std::make_unique<sodium_vault>();
  return s_ok;
}

}  // namespace vortaline::media
