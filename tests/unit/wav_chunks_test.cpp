// The WAV chunk walk and the checks of the "--aac" input, on files built chunk by chunk.
#include "media/wav_chunks.h"

#include <gtest/gtest.h>

#include "../media/wav_builder.h"

namespace vortaline::media {
namespace {

using testing::pcm_wav;
using testing::wav_chunk;
using testing::wav_file;
using testing::wav_fmt;
using testing::wav_pcm;

// A std::string carries the file because it keeps NUL bytes and its exact size. The return value
// is the walk's own code, compared with the wav_walk_ values, before the acceptance rules that
// accept() brings in.
int walk(const std::string& file, wav_info* info) {
  return parse_wav_chunks(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), info);
}

// Pointer and size travel as one braced argument. On success the tests read the data length from
// info after it has been cut to whole frames, which walk() alone does not show.
wav_refusal accept(const std::string& file, wav_info* info) {
  return accept_wav({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}, info);
}

TEST(WavChunks, FindsTheFormatAndTheDataPastOtherChunks) {
  // An odd-sized chunk with its pad byte, then a second "fmt " that overrides the first.
  const std::string file = wav_file({wav_chunk("fmt ", wav_fmt(1, 1, 44100, 8)), wav_chunk("LIST", "abc"),
                                     wav_chunk("fmt ", wav_fmt(1, 2, 48000, 16)), wav_chunk("data", wav_pcm(2, 10))});
  wav_info info;
  ASSERT_EQ(walk(file, &info), wav_walk_found);
  EXPECT_EQ(info.format_tag, 1u);
  EXPECT_EQ(info.channels, 2u);
  EXPECT_EQ(info.sample_rate, 48000u);
  EXPECT_EQ(info.bits_per_sample, 16u);
  // The PCM is 10 frames of 2 channels at 2 bytes, 40 bytes in all. As "data" is the last chunk,
  // its content must begin exactly 40 bytes before the end.
  EXPECT_EQ(info.data_offset, file.size() - 40);
  EXPECT_EQ(info.data_length, 40u);
}

TEST(WavChunks, AnExtensibleFormatCountsAsItsSubFormat) {
  wav_info info;
  ASSERT_EQ(walk(wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 48000, 16, 1)), wav_chunk("data", wav_pcm(2, 4))}), &info),
            wav_walk_found);
  EXPECT_EQ(info.format_tag, 1u);
  // The first argument is still 1, so a tag of 3 can only come from the fifth, the SubFormat.
  ASSERT_EQ(walk(wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 48000, 32, 3)), wav_chunk("data", wav_pcm(2, 4))}), &info),
            wav_walk_found);
  EXPECT_EQ(info.format_tag, 3u) << "float SubFormat";
  // Too short to hold a SubFormat: the tag stays the extensible marker.
  std::string short_extensible = wav_fmt(1, 2, 48000, 16, 1).substr(0, 24);
  // The 24 bytes stop just where the SubFormat would start: 16 of basic fields, 2 of extension
  // size, 2 of valid bits and 4 of channel mask.
  ASSERT_EQ(walk(wav_file({wav_chunk("fmt ", short_extensible), wav_chunk("data", wav_pcm(2, 4))}), &info),
            wav_walk_found);
  EXPECT_EQ(info.format_tag, 0xFFFEu);
}

TEST(WavChunks, DataThatRunsPastTheEndIsCutAndEndsTheWalk) {
  // Declares 1000 bytes, holds 40; the bytes after a "data" chunk are never read as chunks.
  std::string file = wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 48000, 16)), wav_chunk("data", wav_pcm(2, 10), 1000)});
  wav_info info;
  ASSERT_EQ(walk(file, &info), wav_walk_found);
  EXPECT_EQ(info.data_length, 40u);
  // The oversized "junk" would make the walk inconsistent if it came before "data"; here it must
  // not matter.
  file = wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 48000, 16)), wav_chunk("data", wav_pcm(2, 10)),
                   wav_chunk("junk", "", 0x7FFFFFFF)});
  ASSERT_EQ(walk(file, &info), wav_walk_found);
  EXPECT_EQ(info.data_length, 40u);
}

// A walk that ends without usable data differs from one stopped by a malformed chunk. The missing
// pad byte puts the next position one past the end, which must still count as a normal end. With
// size 0xFFFFFFFF, adding the pad byte in 32 bits would wrap to 0 and let the walk go on to
// "data".
TEST(WavChunks, WalkResults) {
  const std::string fmt = wav_chunk("fmt ", wav_fmt(1, 2, 48000, 16));
  const std::string data = wav_chunk("data", wav_pcm(2, 4));
  struct row {
    const char* name;
    std::string file;
    int expected;
  } rows[] = {
      {"only the header", wav_file({}), wav_walk_no_data},
      {"no data chunk", wav_file({fmt, wav_chunk("LIST", "info")}), wav_walk_no_data},
      {"data before fmt", wav_file({data, fmt}), wav_walk_no_data},
      {"empty data", wav_file({fmt, wav_chunk("data", "")}), wav_walk_no_data},
      {"a chunk before data runs past the end", wav_file({fmt, wav_chunk("LIST", "info", 5000), data}),
       wav_walk_inconsistent},
      {"fmt shorter than 16 bytes", wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 48000, 16).substr(0, 14)), data}),
       wav_walk_inconsistent},
      {"a last odd chunk without its pad byte", wav_file({fmt, wav_chunk("LIST", "abc", -1, false)}),
       wav_walk_no_data},
      {"a chunk header cut short", wav_file({fmt}) + "dat", wav_walk_no_data},
      {"the largest size a chunk can declare", wav_file({fmt, wav_chunk("LIST", "", 0xFFFFFFFF), data}),
       wav_walk_inconsistent},
  };
  for (const auto& r : rows) {
    // A new info for each row keeps one walk's fields out of the next.
    wav_info info;
    EXPECT_EQ(walk(r.file, &info), r.expected) << r.name;
  }
}

TEST(WavChunks, AcceptanceCutsTheDataToWholeFrames) {
  wav_info info;
  // A frame is 2 channels of 2 bytes, so 1001 bytes hold 250 whole frames and the last byte is
  // dropped.
  std::string file = wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 44100, 16)), wav_chunk("data", std::string(1001, 'a'))});
  ASSERT_EQ(accept(file, &info), wav_refusal::none);
  EXPECT_EQ(info.data_length, 1000u);
  // Three bytes are less than one 4-byte frame: nothing is left after the cut, so the file is
  // refused.
  file = wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 44100, 16)), wav_chunk("data", std::string(3, 'a'))});
  EXPECT_EQ(accept(file, &info), wav_refusal::no_whole_frame);
  // One mono frame of 2 bytes is enough to be accepted.
  EXPECT_EQ(accept(pcm_wav(1, 48000, 1), &info), wav_refusal::none);
  EXPECT_EQ(info.data_length, 2u);
}

TEST(WavChunks, SizeLimits) {
  // Both limits are inclusive. The lower one, 44, is the RIFF header (12), a 16-byte "fmt " chunk
  // with its header (24) and the "data" header (8).
  EXPECT_EQ(check_wav_size(43), wav_refusal::empty);
  EXPECT_EQ(check_wav_size(44), wav_refusal::none);
  EXPECT_EQ(check_wav_size(2147483632), wav_refusal::none);
  EXPECT_EQ(check_wav_size(2147483633), wav_refusal::too_large);
  wav_info info;
  // accept() must apply the size limit too, and report it rather than a fault in the cut chunks.
  EXPECT_EQ(accept(pcm_wav(2, 48000, 10).substr(0, 43), &info), wav_refusal::empty);
  std::string file = pcm_wav(2, 48000, 10);
  // Offset 8 holds the first letter of "WAVE", after "RIFF" and its 4-byte size.
  file[8] = 'X';
  EXPECT_EQ(accept(file, &info), wav_refusal::not_wav);
}

}  // namespace
}  // namespace vortaline::media
