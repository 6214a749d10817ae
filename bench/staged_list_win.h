#pragma once
// What the copy-and-hash benchmarks share: the list of staged files ("<sha256> <size> <relative
// path>" a line, as a manifest lists them).
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "wall_clock_win.h"

namespace vortaline::bench {

struct staged_entry {
  std::string hash;
  std::uint64_t size = 0;
  std::u16string path;  // relative, with backslashes
};

inline std::vector<staged_entry> read_staged_list(const wchar_t* path) {
  std::vector<staged_entry> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    staged_entry e;
    std::string relative;
    if (!(fields >> e.hash >> e.size >> relative)) continue;
    for (char& c : relative) c = c == '/' ? '\\' : c;
    e.path = ascii_to_utf16(relative);
    out.push_back(std::move(e));
  }
  return out;
}

inline std::uint64_t total_size(const std::vector<staged_entry>& entries) {
  std::uint64_t total = 0;
  for (const staged_entry& e : entries) total += e.size;
  return total;
}

}  // namespace vortaline::bench
