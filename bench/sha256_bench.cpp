// Throughput of the project's SHA-256 (each path this processor can run) and OpenSSL's on the
// same 64 MiB buffer. Prints one line per path:
//   sha256 path=<name> ours_mbps=<x> openssl_mbps=<y>
// Each figure is the best of several runs, in MB/s (10^6 bytes per second).
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "common/sha256.h"

namespace {

constexpr std::size_t buffer_size = 64u << 20;
constexpr int runs = 5;

template <typename F>
double best_mbps(F&& hash) {
  double best = 0;
  for (int k = 0; k < runs; ++k) {
    auto start = std::chrono::steady_clock::now();
    hash();
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    double mbps = buffer_size / took.count() / 1e6;
    if (mbps > best) best = mbps;
  }
  return best;
}

}  // namespace

int main() {
  std::vector<unsigned char> data(buffer_size);
  std::mt19937_64 random(1);
  for (auto& b : data) b = static_cast<unsigned char>(random());

  unsigned char reference[EVP_MAX_MD_SIZE];
  unsigned int reference_length = 0;
  double openssl = best_mbps([&] { EVP_Digest(data.data(), data.size(), reference, &reference_length, EVP_sha256(), nullptr); });

  int status = 0;
  for (auto path : {vortaline::sha256_path::portable, vortaline::sha256_path::sha_extensions}) {
    if (!vortaline::sha256_path_available(path)) continue;
    vortaline::sha256_digest digest{};
    double ours = best_mbps([&] { digest = vortaline::sha256(std::span<const std::uint8_t>(data), path); });
    bool same = reference_length == digest.size() && std::equal(digest.begin(), digest.end(), reference);
    std::printf("sha256 path=%s ours_mbps=%.0f openssl_mbps=%.0f\n", vortaline::sha256_path_name(path), ours,
                openssl);
    if (!same) {
      std::fprintf(stderr, "sha256 path=%s: digest differs from OpenSSL's\n", vortaline::sha256_path_name(path));
      status = 1;
    }
  }
  return status;
}
