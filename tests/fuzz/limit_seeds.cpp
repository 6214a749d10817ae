// Writes the fuzz seeds that sit at the parsers' limits, too large to keep in the repository:
//   manifest/   4,096 entries in exactly 1 MiB (accepted), and the same one byte longer (refused by size)
//   journal/    4,097 entries, the most a journal holds (accepted)
//   intent/     the longest intent with valid values, and 4,096 bytes, the most an intent may have
//   picture/    an NV12 and an RGB32 picture laid out as the picture target reads them
// Each seed is checked with the parser it feeds, so a seed that drifts off its limit stops the
// build instead of quietly fuzzing something smaller.
//   limit_seeds <output folder>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "updater/intent.h"
#include "updater/journal.h"
#include "updater/manifest.h"

namespace {

using namespace vortaline::updater;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "limit_seeds: cannot write %s\n", path.string().c_str());
    std::exit(1);
  }
}

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "limit_seeds: %s\n", what);
    std::exit(1);
  }
}

std::string hash_of(std::size_t k) {
  char digits[65];
  for (int d = 0; d < 64; ++d) digits[d] = "0123456789abcdef"[(k * 2654435761u >> (d % 28)) & 15];
  digits[64] = 0;
  return digits;
}

std::string padded(std::size_t k, int width) {
  std::string text = std::to_string(k);
  return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

// 4,096 entries whose paths are lengthened until the whole text is `total` bytes. Each path
// starts with its number: the parser compares every pair of paths, and paths that only differ
// after a long common start make one run take seconds under the sanitizers.
std::string manifest_of_size(std::size_t total) {
  const std::string head =
      "VORTALINE-ATUALIZACAO-WINDOWS 1\nplataforma windows-x64\nversao 10.2.0\nbuildid 1234\n"
      "base_compat base-a,base-b\nemitido_em 2026-01-10T00:00:00Z\nvalidade 2026-03-01T00:00:00Z\n"
      "key_id vortaline-0123456789abcdef\n";
  const std::size_t count = manifest_max_entries;
  // A line: hash, " 0 ", "app/" + 4 digits + "-" + 95 letters + "/" + m letters, LF.
  const std::size_t fixed_line = 64 + 3 + 4 + 4 + 1 + 95 + 1 + 1;
  const std::size_t spread = total - head.size() - count * fixed_line;
  const std::size_t base = spread / count, extra = spread % count;
  require(base + 1 <= 120, "manifest paths would need components over 120 characters");
  std::string text = head;
  for (std::size_t k = 0; k < count; ++k) {
    text += hash_of(k) + " 0 app/" + padded(k, 4) + "-" + std::string(95, 'd') + "/" +
            std::string(base + (k < extra ? 1 : 0), 'x') + "\n";
  }
  require(text.size() == total, "manifest size");
  return text;
}

std::string journal_of(std::size_t count) {
  std::string text = "ESTADO COMPROMETIDO\n";
  for (std::size_t k = 0; k < count; ++k) {
    if (k % 7 == 3) {
      text += "remover drivers/x64/r" + padded(k, 4) + ".sys -\n";
    } else {
      text += "substituir app/lib/f" + padded(k, 4) + ".jar " + hash_of(k) + "\n";
    }
  }
  return text + journal_seal(text);
}

std::string intent_with(const std::string& folder_name, const std::string& tail) {
  return "VORTALINE-INTENCAO 1\nbuildid 123456789012345678\nversao 10.2.0\npreparo C:\\" + folder_name +
         "\\preparo\nresultado C:\\" + folder_name + "\\resultado.json\npendente C:\\" + folder_name +
         "\\pendente.txt\nporta 65535\nsegredo 0123456789abcdef0123456789abcdef\npid_jvm 4294967295\n"
         "pid_x86 4294967295\n" + tail;
}

// Picture target input: 16 header bytes as the target reads them, then the buffer.
std::string picture(bool nv12, std::uint8_t width, std::uint8_t height, std::uint8_t rotation_quarter) {
  std::string in;
  in += static_cast<char>(nv12 ? 0 : 1);                // nv12
  in += static_cast<char>(width - 1);                   // width 1 + n % 80
  in += static_cast<char>(height - 1);                  // height 1 + n % 60
  in += static_cast<char>(20);                          // stride: exactly the minimum pitch
  in += static_cast<char>(0);                           // positive stride
  in += static_cast<char>(0);                           // x0
  in += static_cast<char>(0);                           // y0
  in += static_cast<char>(width);                       // visible width
  in += static_cast<char>(height);                      // visible height
  in += static_cast<char>(1);                           // matrix
  in += static_cast<char>(1);                           // range
  in += static_cast<char>(0);                           // form: plain lock with a length
  in += static_cast<char>(rotation_quarter);            // rotation
  in += static_cast<char>(width / 2 + 3 - 1);           // output width
  in += static_cast<char>(height / 2 + 5 - 1);          // output height
  in += static_cast<char>(0);                           // scan line 0
  const std::size_t pitch = nv12 ? width : width * 4u;
  const std::size_t rows = nv12 ? height + (height + 1u) / 2u : height;
  for (std::size_t k = 0; k < pitch * rows; ++k) in += static_cast<char>((k * 37 + k / pitch * 11) & 0xFF);
  return in;
}

}  // namespace

int main(int argc, char** argv) {
  require(argc == 2, "usage: limit_seeds <output folder>");
  const fs::path out = argv[1];

  static std::vector<manifest_entry> entries(manifest_entry_room);
  manifest_header header;
  const std::string full = manifest_of_size(manifest_max_bytes);
  require(parse_manifest(full, header, entries) == manifest_result::ok && header.entry_count == manifest_max_entries,
          "the 4,096-entry manifest of 1 MiB is not accepted");
  const std::string over = manifest_of_size(manifest_max_bytes + 1);
  require(parse_manifest(over, header, entries) == manifest_result::tamanho, "the manifest over 1 MiB is not refused by size");
  write(out / "manifest" / "limit-4096-entries-1mib.txt", full);
  write(out / "manifest" / "limit-over-1mib.txt", over);

  const std::string journal = journal_of(journal_entry_capacity);
  journal_state state = journal_state::none;
  std::vector<journal_entry> journal_entries;
  require(parse_journal(journal, journal_entry_capacity, state, journal_entries) &&
              journal_entries.size() == journal_entry_capacity,
          "the journal of 4,097 entries is not accepted");
  write(out / "journal" / "limit-4097-entries.txt", journal);

  // Path values are limited in UTF-16 units: 3-byte characters make the longest valid text.
  std::string longest_name;
  for (int k = 0; k < 200; ++k) longest_name += "\xE2\x82\xAC";  // €
  const std::string longest = intent_with(longest_name, "");
  intent order;
  require(parse_intent(longest, order) == intent_result::ok, "the longest intent is not accepted");
  std::string at_limit = intent_with(longest_name, "");
  at_limit.pop_back();
  at_limit += std::string(intent_max_bytes - at_limit.size() - 1, ' ') + "\n";
  require(at_limit.size() == intent_max_bytes && parse_intent(at_limit, order) != intent_result::tamanho,
          "the intent of 4,096 bytes is refused by size");
  require(parse_intent(at_limit + "\n", order) == intent_result::tamanho, "an intent of 4,097 bytes is not refused by size");
  write(out / "intent" / "longest-valid.txt", longest);
  write(out / "intent" / "limit-4096-bytes.txt", at_limit);

  write(out / "picture" / "nv12-62x46.bin", picture(true, 62, 46, 0));
  write(out / "picture" / "rgb32-33x21-rot90.bin", picture(false, 33, 21, 1));
  write(out / "picture" / "nv12-80x60-rot270.bin", picture(true, 80, 60, 3));
  return 0;
}
