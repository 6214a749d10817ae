#include "publicar/detached_signature.h"

#include <cstdint>
#include <vector>

#include "common/durable_file_linux.h"
#include "common/sha256.h"
#include "publicar/update_folder.h"

namespace vortaline::publicar {

bool write_detached_signature(EVP_PKEY* key, const std::string& path, std::string& error) {
  // The documents it signs are small (a channel document is at most 4 KiB); a file larger than
  // this is no such document.
  constexpr std::size_t signed_file_limit = 1 << 20;
  std::string bytes;
  if (!read_text_file(path, signed_file_limit, bytes)) {
    error = "cannot read " + path + " (or it is over 1 MiB)";
    return false;
  }
  std::vector<std::uint8_t> signature = sign_digest(key, sha256(bytes), error);
  if (signature.empty()) return false;
  const std::string target = path + ".sig";
  const std::string temporary = target + ".parcial";
  if (write_file_durably(target.c_str(), temporary.c_str(), signature.data(), signature.size(), 0666) != 0) {
    error = "cannot write " + target;
    return false;
  }
  return true;
}

}  // namespace vortaline::publicar
