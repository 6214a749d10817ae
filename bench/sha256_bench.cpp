// Throughput of the project's SHA-256 (each path this processor can run) and OpenSSL's on the
// same 16 MiB buffer. Prints the machine line, then one line per path:
//   sha256 path=<name> ours_mbps=<x> openssl_mbps=<y>
// Each figure is the median of several runs, in MB/s (10^6 bytes per second of the hashing
// thread's processor time); the two sides take turns, so that a machine busy with other work
// disturbs both alike.
//
// OpenSSL is held to the instruction sets of the path it is compared with, so that every line is
// like for like whatever the processor: its SHA-extensions code masked for the AVX2 path, AVX and
// AVX2 masked as well for the portable path. OpenSSL reads OPENSSL_ia32cap once, when it is
// loaded, so each path is measured by this program started again with that variable set
// (`bench_sha256 --path <name>`).
#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "bench_machine_linux.h"
#include "common/sha256.h"

extern char** environ;

namespace {

using vortaline::sha256_path;

constexpr std::size_t buffer_size = 16u << 20;
constexpr int runs = 15;
constexpr sha256_path paths[] = {sha256_path::portable, sha256_path::avx2, sha256_path::sha_extensions};

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename F>
double mbps_of(F&& hash) {
  const double start = thread_seconds();
  hash();
  return buffer_size / (thread_seconds() - start) / 1e6;
}

// OpenSSL's capability mask for the instruction sets of each path; nullptr: unrestricted. The
// first number masks CPUID leaf 1 (EDX in the low half, ECX in the high: AVX is ECX bit 28), the
// second CPUID leaf 7 (EBX in the low half: AVX2 is bit 5, SHA bit 29).
const char* openssl_mask(sha256_path path) {
  switch (path) {
    case sha256_path::sha_extensions: return nullptr;
    case sha256_path::avx2: return ":~0x20000000";
    case sha256_path::portable: break;
  }
  return "~0x1000000000000000:~0x20000020";
}

// One path against OpenSSL as this process's OPENSSL_ia32cap allows; prints the line.
int measure(sha256_path path) {
  std::vector<std::uint8_t> data(buffer_size);
  std::mt19937_64 random(1);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());

  vortaline::sha256_digest ours_digest{};
  unsigned char openssl_digest[EVP_MAX_MD_SIZE];
  unsigned int openssl_length = 0;
  std::vector<double> ours_runs, openssl_runs;
  for (int k = 0; k < runs; ++k) {
    ours_runs.push_back(mbps_of([&] { ours_digest = vortaline::sha256(std::span<const std::uint8_t>(data), path); }));
    openssl_runs.push_back(mbps_of([&] {
      EVP_Digest(data.data(), data.size(), openssl_digest, &openssl_length, EVP_sha256(), nullptr);
    }));
  }
  const double ours = vortaline::bench::median(ours_runs), openssl = vortaline::bench::median(openssl_runs);
  const char* name = vortaline::sha256_path_name(path);
  std::printf("sha256 path=%s ours_mbps=%.0f openssl_mbps=%.0f\n", name, ours, openssl);
  if (openssl_length != ours_digest.size() || !std::equal(ours_digest.begin(), ours_digest.end(), openssl_digest)) {
    std::fprintf(stderr, "sha256 path=%s: digest differs from OpenSSL's\n", name);
    return 1;
  }
  return 0;
}

// This program again for one path, under the path's mask (and without any mask the caller's
// environment had); true when it measured and the digests agreed.
bool measure_in_child(sha256_path path) {
  std::vector<std::string> variables;
  for (char** v = environ; *v; ++v) {
    if (std::strncmp(*v, "OPENSSL_ia32cap=", 16) != 0) variables.emplace_back(*v);
  }
  if (const char* mask = openssl_mask(path)) variables.push_back(std::string("OPENSSL_ia32cap=") + mask);
  std::vector<char*> envp;
  for (auto& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", option = "--path", name = vortaline::sha256_path_name(path);
  char* argv[] = {self.data(), option.data(), name.data(), nullptr};

  std::fflush(stdout);
  pid_t child = 0;
  if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return false;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--path") == 0) {
    for (sha256_path path : paths) {
      if (std::strcmp(argv[2], vortaline::sha256_path_name(path)) == 0) return measure(path);
    }
    return 2;
  }
  vortaline::bench::print_machine();
  int status = 0;
  for (sha256_path path : paths) {
    if (!vortaline::sha256_path_available(path)) continue;
    if (!measure_in_child(path)) {
      std::fprintf(stderr, "sha256 path=%s: not measured, or the digests differ\n", vortaline::sha256_path_name(path));
      status = 1;
    }
  }
  return status;
}
