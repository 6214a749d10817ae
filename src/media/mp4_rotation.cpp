#include "media/mp4_rotation.h"

#include <vector>

namespace vortaline::media {
namespace {

constexpr std::uint32_t box_type(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8 | static_cast<unsigned char>(d);
}
constexpr std::uint32_t moov = box_type('m', 'o', 'o', 'v');
constexpr std::uint32_t trak = box_type('t', 'r', 'a', 'k');
constexpr std::uint32_t tkhd = box_type('t', 'k', 'h', 'd');

// No answer, or a 'tkhd' that is not a picture track's: the caller moves on.
constexpr int no_answer = -1;

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint64_t be64(const std::uint8_t* p) { return static_cast<std::uint64_t>(be32(p)) << 32 | be32(p + 4); }

// A box header read from `available` bytes at the start of `remaining` bytes: its whole size
// and its header length. False when the header cannot be used: smaller than itself, or longer
// than what remains.
struct box_header {
  std::uint32_t type = 0;
  std::uint64_t size = 0;
  std::uint64_t header = 8;
};
bool read_box_header(const std::uint8_t* bytes, std::size_t available, std::uint64_t remaining, box_header& box) {
  if (available < 8) return false;
  std::uint32_t size32 = be32(bytes);
  box.type = be32(bytes + 4);
  box.header = 8;
  if (size32 == 1) {
    if (available < 16) return false;
    box.size = be64(bytes + 8);
    box.header = 16;
  } else if (size32 == 0) {
    box.size = remaining;  // runs to the end of its container
  } else {
    box.size = size32;
  }
  return box.size >= box.header && box.size <= remaining;
}

constexpr std::int32_t fixed_one = 0x10000;
constexpr std::int32_t fixed_minus_one = -0x10000;

struct rotation_matrix {
  std::int32_t a, b, c, d;
  int degrees;
};
constexpr rotation_matrix rotations[] = {
    {fixed_one, 0, 0, fixed_one, 0},
    {0, fixed_one, fixed_minus_one, 0, 90},
    {fixed_minus_one, 0, 0, fixed_minus_one, 180},
    {0, fixed_minus_one, fixed_one, 0, 270},
};

// A 'tkhd' (its payload after the 8-byte header): whether it belongs to a picture track, and
// the rotation its matrix gives.
bool picture_track_rotation(const std::uint8_t* payload, std::uint64_t length, int& degrees) {
  if (length < 4) return false;
  bool version1 = payload[0] == 1;
  std::uint64_t needed = version1 ? 96 : 84;
  if (length < needed) return false;
  const std::uint8_t* matrix = payload + (version1 ? 52 : 40);
  const std::uint8_t* size = matrix + 36;
  if (be32(size) == 0 || be32(size + 4) == 0) return false;
  auto word = [&](int i) { return static_cast<std::int32_t>(be32(matrix + 4 * i)); };
  degrees = no_answer;
  for (const auto& r : rotations)
    if (word(0) == r.a && word(1) == r.b && word(3) == r.c && word(4) == r.d) degrees = r.degrees;
  return true;
}

// The first 'tkhd' among a 'trak''s children (8-byte headers only); -1 for none, else whether
// it counts (its rotation in `degrees`).
bool trak_rotation(const std::uint8_t* payload, std::uint64_t length, int& degrees) {
  std::uint64_t at = 0;
  while (length - at >= 8) {
    std::uint32_t size = be32(payload + at);
    if (size < 8 || size > length - at) return false;
    if (be32(payload + at + 4) == tkhd) {
      if (size < 12) return false;
      return picture_track_rotation(payload + at + 8, size - 8, degrees);
    }
    at += size;
  }
  return false;
}

}  // namespace

int moov_track_rotation(std::span<const std::uint8_t> payload) {
  std::uint64_t at = 0;
  const std::uint64_t length = payload.size();
  while (length - at >= 8) {
    box_header box;
    std::uint64_t remaining = length - at;
    if (!read_box_header(payload.data() + at, remaining < 16 ? remaining : 16, remaining, box)) return no_answer;
    if (box.type == trak && box.size - box.header >= 8) {
      int degrees = no_answer;
      if (trak_rotation(payload.data() + at + box.header, box.size - box.header, degrees)) return degrees;
    }
    at += box.size;
  }
  return no_answer;
}

int mp4_track_rotation(input_file& file) {
  const std::uint64_t file_size = file.size();
  if (file_size < 8) return no_answer;
  std::uint64_t at = 0;
  while (file_size - at >= 8) {
    std::uint8_t bytes[16];
    std::uint64_t remaining = file_size - at;
    long long got = file.read_at(at, bytes, remaining < 16 ? static_cast<std::size_t>(remaining) : 16);
    if (got < 8) return no_answer;
    box_header box;
    if (!read_box_header(bytes, static_cast<std::size_t>(got), remaining, box)) return no_answer;
    if (box.type == moov) {
      std::uint64_t payload_length = box.size - box.header;
      if (payload_length < 1 || payload_length > moov_payload_limit) return no_answer;
      std::vector<std::uint8_t> payload(static_cast<std::size_t>(payload_length));
      if (file.read_at(at + box.header, payload.data(), payload.size()) != static_cast<long long>(payload.size()))
        return no_answer;
      return moov_track_rotation(payload);
    }
    at += box.size;
  }
  return no_answer;
}

int mp4_track_rotation(const os_string& path) {
  std::unique_ptr<input_file> file = open_input_file(path);
  if (!file) return no_answer;
  return mp4_track_rotation(*file);
}

}  // namespace vortaline::media
