// The MP4 track matrix read from hand-made boxes: box sizes of every form, broken boxes, the
// 'moov' limit, both 'tkhd' versions, and the picture track found behind a sound track.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "media/mp4_rotation.h"

namespace vortaline::media {
namespace {

using bytes = std::string;

// Writes the highest byte first, so 512 becomes 00 00 02 00. The braces build the string from four
// separate characters, which keeps zero bytes that a C string would end at.
bytes be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}
bytes be64(std::uint64_t v) { return be32(static_cast<std::uint32_t>(v >> 32)) + be32(static_cast<std::uint32_t>(v)); }

// The size field counts its own 8-byte header, so a payload of 100 bytes is written as 108. `type`
// must have exactly four characters, or the payload shifts.
bytes box(const char* type, const bytes& payload) { return be32(static_cast<std::uint32_t>(8 + payload.size())) + type + payload; }
// A 32-bit size of 1 says that the real size follows the type as 64 bits, which makes the header
// 16 bytes long.
bytes box64(const char* type, const bytes& payload) { return be32(1) + type + be64(16 + payload.size()) + payload; }
// A size of 0 means that the box runs to the end of whatever contains it, so anything appended
// after it becomes part of it.
bytes box_to_end(const char* type, const bytes& payload) { return be32(0) + type + payload; }

// The value 1.0 in 16.16 fixed point, the format of these matrix entries.
constexpr std::int32_t one = 0x10000;
struct matrix {
  std::int32_t a, b, c, d;
};
// The first four are the turns by 0, 90, 180 and 270 degrees. `mirrored` flips one axis, which no
// rotation can do, so the expected answer for it is -1.
constexpr matrix upright{one, 0, 0, one}, quarter{0, one, -one, 0}, half{-one, 0, 0, -one}, three_quarters{0, -one, one, 0},
    mirrored{-one, 0, 0, one};

// A track header: version 0 (84-byte payload) or 1 (96 bytes), the matrix, width and height.
bytes tkhd(int version, matrix m, std::uint32_t width, std::uint32_t height) {
  bytes p(1, static_cast<char>(version));
  p += bytes(3, '\0');
  // Version 1 has 64-bit times and duration, 12 bytes more in all. The payload adds up as 4 + 20 +
  // 16 + 36 + 8 = 84, or 96 with 32 in place of 20.
  p += bytes(version == 1 ? 32 : 20, '\0');  // times, track id, reserved, duration
  p += bytes(16, '\0');                      // reserved, layer, group, volume, reserved
  // Nine entries, row by row. The last one is 1.0 in 2.30 fixed point, unlike the others, which is
  // why it is not `one`.
  for (std::int32_t v : {m.a, m.b, 0, m.c, m.d, 0, 0, 0, 0x40000000}) p += be32(static_cast<std::uint32_t>(v));
  // Sizes are 16.16 fixed point, so whole pixels go into the upper half.
  p += be32(width << 16) + be32(height << 16);
  return box("tkhd", p);
}
bytes picture_trak(matrix m, int version = 0) { return box("trak", tkhd(version, m, 1920, 1080) + box("mdia", bytes(8, 'x'))); }
// A zero size is what sets a sound track apart from a picture track. Its matrix is upright, so
// taking it by mistake would give 0 and not the expected answer.
bytes sound_trak() { return box("trak", tkhd(0, upright, 0, 0) + box("mdia", bytes(8, 'y'))); }
bytes ftyp() { return box("ftyp", "isom" + be32(512) + "isomiso2mp41"); }

// A file in memory whose size may exceed what is stored: the bytes past `stored` read as zeros.
class memory_file final : public input_file {
 public:
  // A `declared` of 0 means the real length. The size is read from `content_`, as the parameter is
  // already moved from, and this relies on `content_` being declared before `size_`.
  explicit memory_file(bytes content, std::uint64_t declared = 0)
      : content_(std::move(content)), size_(declared ? declared : content_.size()) {}
  std::uint64_t size() const override { return size_; }
  // Reads are cut at the declared size and give 0 from there on, as at the end of a real file.
  long long read_at(std::uint64_t offset, std::uint8_t* out, std::size_t length) override {
    if (offset >= size_) return 0;
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - offset));
    for (std::size_t i = 0; i < n; ++i)
      out[i] = offset + i < content_.size() ? static_cast<std::uint8_t>(content_[offset + i]) : 0;
    return static_cast<long long>(n);
  }

 private:
  bytes content_;
  std::uint64_t size_;
};

int rotation_of(const bytes& file, std::uint64_t declared = 0) {
  memory_file f(file, declared);
  return mp4_track_rotation(f);
}

TEST(Mp4TrackRotation, MatricesOfBothHeaderVersions) {
  struct row {
    matrix m;
    int expected;
  };
  for (int version : {0, 1}) {
    // The last matrix halves the width: its a is 0.5, so it is not a pure rotation and gives -1.
    for (const row& r : {row{upright, 0}, row{quarter, 90}, row{half, 180}, row{three_quarters, 270}, row{mirrored, -1},
                         row{{one / 2, 0, 0, one}, -1}}) {
      EXPECT_EQ(rotation_of(ftyp() + box("moov", box("mvhd", bytes(100, '\0')) + picture_trak(r.m, version))), r.expected)
          << "version " << version << " a=" << r.m.a << " b=" << r.m.b;
    }
  }
}

TEST(Mp4TrackRotation, BoxSizesOfEveryForm) {
  const bytes moov_payload = picture_trak(quarter);
  struct row {
    const char* name;
    bytes file;
    int expected;
  };
  // Damage is handled by level. A broken box at the top or directly inside 'moov' ends the search
  // with -1, while a broken 'trak' is passed over and the next track answers. For example, a
  // version 1 'tkhd' of 91 bytes is short of its 96, so the half turn of the following track gives
  // 180.
  const std::vector<row> rows = {
      {"64-bit sizes, top level and inside moov", box64("ftyp", "isom") + box64("moov", box64("trak", tkhd(0, quarter, 2, 2))), 90},
      {"64-bit free box before moov", ftyp() + box64("free", bytes(1000, '\0')) + box("moov", moov_payload), 90},
      {"moov running to the end (size 0)", ftyp() + box_to_end("moov", moov_payload), 90},
      {"trak running to the end of moov", ftyp() + box("moov", box("mvhd", bytes(20, '\0')) + box_to_end("trak", tkhd(0, half, 4, 4))), 180},
      {"mdat of size 0 before moov takes the rest", ftyp() + box_to_end("mdat", box("moov", moov_payload)), -1},
      {"moov after mdat", ftyp() + box("mdat", bytes(5000, 'm')) + box("moov", moov_payload), 90},
      {"a box running past the end", ftyp() + be32(4000) + "mdat" + bytes(100, 'm') + box("moov", moov_payload), -1},
      {"moov running past the end", ftyp() + be32(static_cast<std::uint32_t>(moov_payload.size() + 100)) + "moov" + moov_payload, -1},
      {"a box smaller than its header", ftyp() + be32(7) + "free" + box("moov", moov_payload), -1},
      {"64-bit size smaller than its header", be32(1) + "free" + be64(15) + box("moov", moov_payload), -1},
      {"64-bit size without its 16 bytes", be32(1) + "moov" + bytes(2, '\0'), -1},
      {"empty moov", ftyp() + box("moov", ""), -1},
      {"broken child of moov ends the walk", ftyp() + box("moov", be32(3) + "junk" + moov_payload), -1},
      {"child of trak smaller than 8", ftyp() + box("moov", box("trak", be32(4) + "tkhd" + tkhd(0, quarter, 2, 2)) + picture_trak(half)), 180},
      {"tkhd shorter than its version's size", ftyp() + box("moov", box("trak", box("tkhd", bytes(1, '\1') + bytes(90, '\0'))) + picture_trak(half)), 180},
      {"tkhd of 11 bytes", ftyp() + box("moov", box("trak", box("tkhd", "abc")) + picture_trak(three_quarters)), 270},
      {"trak without tkhd", ftyp() + box("moov", box("trak", box("mdia", bytes(30, 'z'))) + picture_trak(quarter)), 90},
      {"no moov", ftyp() + box("mdat", bytes(64, '\0')), -1},
      {"shorter than 8 bytes", be32(7) + "abc", -1},
      {"text", "isto não é um vídeo, só um texto qualquer\n", -1},
  };
  for (const row& r : rows) EXPECT_EQ(rotation_of(r.file), r.expected) << r.name;
}

TEST(Mp4TrackRotation, ThePictureTrackBehindASoundTrackAndOnlyTheFirstPictureTrack) {
  EXPECT_EQ(rotation_of(ftyp() + box("moov", sound_trak() + picture_trak(quarter))), 90);
  EXPECT_EQ(rotation_of(ftyp() + box("moov", sound_trak() + sound_trak())), -1) << "no picture track";
  // The mirrored matrix gives -1, and the search must not go on to the 90 of the second track.
  EXPECT_EQ(rotation_of(ftyp() + box("moov", picture_trak(mirrored) + picture_trak(quarter))), -1)
      << "the first picture track's matrix is the answer, even when it is not a rotation";
  EXPECT_EQ(rotation_of(ftyp() + box("moov", picture_trak(half) + picture_trak(quarter))), 180);
}

TEST(Mp4TrackRotation, MoovPayloadLimit) {
  // A 'moov' declared with a payload of the limit, or one byte more; the file's bytes past the
  // track read as zeros (a last box of size 0).
  auto rotation_with_moov_payload = [](std::uint64_t payload) {
    // The header is written by hand because box64() would need the whole payload in memory. Only
    // the track is stored, and the rest exists just as a declared size.
    bytes f = ftyp() + be32(1) + "moov" + be64(16 + payload) + picture_trak(quarter);
    // The file ends exactly where the box does, so the -1 for one byte more comes from the limit
    // and not from a box running past the end.
    return rotation_of(f, ftyp().size() + 16 + payload);
  };
  EXPECT_EQ(rotation_with_moov_payload(moov_payload_limit), 90);
  EXPECT_EQ(rotation_with_moov_payload(moov_payload_limit + 1), -1);
}

TEST(Mp4TrackRotation, ReadsAFileByItsPath) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("rotacao-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
  // before the file is read. Binary mode keeps them unchanged.
  std::ofstream(dir / "retrato.mp4", std::ios::binary) << ftyp() + box("moov", sound_trak() + picture_trak(quarter, 1));
  EXPECT_EQ(mp4_track_rotation((dir / "retrato.mp4").string()), 90);
  // A path that cannot be opened gives the same -1 as a file without a usable matrix, so a caller
  // cannot tell the two apart.
  EXPECT_EQ(mp4_track_rotation((dir / "não existe.mp4").string()), -1);
  EXPECT_EQ(mp4_track_rotation(dir.string()), -1) << "a folder";
  // Reached even after a failed check, since EXPECT, unlike ASSERT, does not leave the test.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vortaline::media
