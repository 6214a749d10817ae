// bench_apply_floor.exe <list> <staging folder> <copy folder> <rounds>
// The floor of the copy-and-hash pass on this machine and this system: per file of the list (as
// bench_apply.exe reads it), only what the pass must do, one file after the other on one thread:
// open the staged file, read it in 65,536-byte pieces, add each piece to the project's SHA-256,
// create the copy as a new file, write the piece, then flush and close the copy and compare the
// digest. The copies' folders are made as they are first needed. Prints "floor_mbps=<x>" for the
// best round, as bench_apply.exe prints its own figure; each round copies into a new folder
// "<copy folder>\<round>", which the caller removes.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/handle_win.h"
#include "common/hex.h"
#include "common/sha256.h"
#include "common/text.h"
#include "staged_list_win.h"

using namespace vortaline;
using namespace vortaline::bench;

namespace {

const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

bool copy_one(const std::u16string& source, const std::u16string& copy, const std::string& hash,
              std::vector<char>& piece) {
  unique_handle in(CreateFileW(wide(source), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return false;
  unique_handle out(CreateFileW(wide(copy), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return false;
  sha256_state state;
  sha256_start(state);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), piece.data(), static_cast<DWORD>(piece.size()), &got, nullptr)) return false;
    if (got == 0) break;
    sha256_add(state, piece.data(), got);
    DWORD written = 0;
    if (!WriteFile(out.get(), piece.data(), got, &written, nullptr) || written != got) return false;
  }
  if (!FlushFileBuffers(out.get())) return false;
  out.reset();
  const sha256_digest digest = sha256_finish(state);
  return hex_lower(digest) == hash;
}

// Makes the folders of `path` (inside `root`, which exists) that are missing.
void make_parents(const std::u16string& root, const std::u16string& path) {
  for (std::size_t at = path.find(u'\\', root.size() + 1); at != std::u16string::npos;
       at = path.find(u'\\', at + 1)) {
    CreateDirectoryW(wide(path.substr(0, at)), nullptr);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) return 2;
  const std::vector<staged_entry> entries = read_staged_list(argv[1]);
  const std::u16string staging = reinterpret_cast<const char16_t*>(argv[2]);
  const std::u16string copies = reinterpret_cast<const char16_t*>(argv[3]);
  const int rounds = std::max(1, _wtoi(argv[4]));
  if (entries.empty()) return 3;
  const std::uint64_t total = total_size(entries);
  std::vector<char> piece(65536);

  double best = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::u16string target = copies + u"\\" + ascii_to_utf16(std::to_string(round));
    CreateDirectoryW(wide(target), nullptr);
    const double start = seconds_now();
    std::u16string made;  // the last copy's folder, made already
    for (const staged_entry& e : entries) {
      const std::u16string copy = target + u"\\" + e.path;
      const std::u16string folder = copy.substr(0, copy.rfind(u'\\'));
      if (folder != made) {
        make_parents(target, copy);
        made = folder;
      }
      if (!copy_one(staging + u"\\" + e.path, copy, e.hash, piece)) {
        std::fprintf(stderr, "bench_apply_floor: copy failed (%lu)\n", GetLastError());
        return 4;
      }
    }
    const double seconds = seconds_now() - start;
    best = std::max(best, static_cast<double>(total) / seconds / 1e6);
  }
  std::printf("floor_mbps=%.1f\n", best);
  return 0;
}
