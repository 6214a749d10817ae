#include "publicar/detached_signature.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/sha256.h"

namespace vortaline::publicar {

bool write_detached_signature(EVP_PKEY* key, const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  std::vector<std::uint8_t> signature = sign_digest(key, sha256(bytes), error);
  if (signature.empty()) return false;
  const std::filesystem::path target = path + ".sig";
  std::filesystem::path temporary = target;
  temporary += ".parcial";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(signature.data()), static_cast<std::streamsize>(signature.size()));
    if (!out.flush()) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      error = "cannot write " + target.string();
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, target, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    error = "cannot write " + target.string();
    return false;
  }
  return true;
}

}  // namespace vortaline::publicar
