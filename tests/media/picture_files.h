#pragma once
// Pictures as the picture tests see them, on both builds: 8-bit RGB in memory, a PNG file read
// back (the Windows suite links no zlib, so the inflate is here: stored, fixed and dynamic
// blocks, then the five row filters), the turns of the EXIF orientations, and the mean
// difference of two pictures. The reader takes the non-interlaced 8-bit RGB and RGBA files that
// the converter, the image libraries and the comparison tools write; anything else reads as an
// empty picture.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace vortaline::media::testing {

struct picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // R, G, B
  const std::uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

// The fields of a PNG's header; zeros and -1 when the bytes are not a PNG.
struct png_header {
  std::uint32_t width = 0, height = 0;
  int depth = 0, colour_type = -1, interlace = -1;
};

inline png_header png_header_of(const std::string& png) {
  png_header h;
  if (png.size() < 33 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || png.compare(12, 4, "IHDR") != 0) return h;
  auto at = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
  h.width = at(16) << 24 | at(17) << 16 | at(18) << 8 | at(19);
  h.height = at(20) << 24 | at(21) << 16 | at(22) << 8 | at(23);
  h.depth = static_cast<int>(at(24));
  h.colour_type = static_cast<int>(at(25));
  h.interlace = static_cast<int>(at(28));
  return h;
}

namespace detail {

// A raw deflate stream undone (RFC 1951), after the canonical decoding of the reference
// inflater: codes read bit by bit, counted per length. `failed` is set on any malformed input.
class inflater {
 public:
  inflater(const std::uint8_t* data, std::size_t size) : in_(data), size_(size) {}

  bool run(std::vector<std::uint8_t>& out) {
    out_ = &out;
    int last = 0;
    do {
      last = bits(1);
      int type = bits(2);
      if (type == 0)
        stored();
      else if (type == 1)
        fixed();
      else if (type == 2)
        dynamic();
      else
        failed_ = true;
    } while (!last && !failed_);
    return !failed_;
  }

 private:
  struct huffman {
    std::array<short, 16> count{};
    std::array<short, 320> symbol{};
  };

  int bits(int n) {
    std::uint32_t v = buffer_;
    while (held_ < n) {
      if (at_ >= size_) {
        failed_ = true;
        return 0;
      }
      v |= static_cast<std::uint32_t>(in_[at_++]) << held_;
      held_ += 8;
    }
    buffer_ = v >> n;
    held_ -= n;
    return static_cast<int>(v & ((1u << n) - 1));
  }

  // False when the lengths over-subscribe the code; an incomplete code is allowed (a single
  // distance code is legal).
  static bool build(huffman& h, const short* lengths, int n) {
    h.count.fill(0);
    for (int s = 0; s < n; ++s) ++h.count[lengths[s]];
    if (h.count[0] == n) return true;
    int left = 1;
    for (int len = 1; len < 16; ++len) {
      left = (left << 1) - h.count[len];
      if (left < 0) return false;
    }
    std::array<short, 16> offsets{};
    for (int len = 1; len < 15; ++len) offsets[len + 1] = static_cast<short>(offsets[len] + h.count[len]);
    for (int s = 0; s < n; ++s)
      if (lengths[s] != 0) h.symbol[offsets[lengths[s]]++] = static_cast<short>(s);
    return true;
  }

  int decode(const huffman& h) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      code |= bits(1);
      int count = h.count[len];
      if (code - count < first) return h.symbol[index + (code - first)];
      index += count;
      first = (first + count) << 1;
      code <<= 1;
      if (failed_) return -1;
    }
    failed_ = true;
    return -1;
  }

  void stored() {
    buffer_ = 0;
    held_ = 0;
    if (at_ + 4 > size_) {
      failed_ = true;
      return;
    }
    unsigned length = in_[at_] | in_[at_ + 1] << 8;
    unsigned check = in_[at_ + 2] | in_[at_ + 3] << 8;
    at_ += 4;
    if (length != (~check & 0xFFFF) || at_ + length > size_) {
      failed_ = true;
      return;
    }
    out_->insert(out_->end(), in_ + at_, in_ + at_ + length);
    at_ += length;
  }

  void codes(const huffman& lengths, const huffman& distances) {
    static constexpr short length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                              31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr short length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr short distance_base[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                                33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                                1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr short distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
      int symbol = decode(lengths);
      if (failed_) return;
      if (symbol < 256) {
        out_->push_back(static_cast<std::uint8_t>(symbol));
        continue;
      }
      if (symbol == 256) return;
      symbol -= 257;
      if (symbol >= 29) {
        failed_ = true;
        return;
      }
      std::size_t length = static_cast<std::size_t>(length_base[symbol] + bits(length_extra[symbol]));
      int d = decode(distances);
      if (failed_ || d < 0 || d >= 30) {
        failed_ = true;
        return;
      }
      std::size_t distance = static_cast<std::size_t>(distance_base[d] + bits(distance_extra[d]));
      if (failed_ || distance > out_->size()) {
        failed_ = true;
        return;
      }
      std::size_t from = out_->size() - distance;
      for (std::size_t i = 0; i < length; ++i) out_->push_back((*out_)[from + i]);
    }
  }

  void fixed() {
    short lengths[288 + 30];
    for (int s = 0; s < 144; ++s) lengths[s] = 8;
    for (int s = 144; s < 256; ++s) lengths[s] = 9;
    for (int s = 256; s < 280; ++s) lengths[s] = 7;
    for (int s = 280; s < 288; ++s) lengths[s] = 8;
    for (int s = 288; s < 318; ++s) lengths[s] = 5;
    huffman literal, distance;
    build(literal, lengths, 288);
    build(distance, lengths + 288, 30);
    codes(literal, distance);
  }

  void dynamic() {
    static constexpr short order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    int literals = bits(5) + 257, distances = bits(5) + 1, code_lengths = bits(4) + 4;
    if (failed_ || literals > 286 || distances > 30) {
      failed_ = true;
      return;
    }
    short lengths[320] = {};
    for (int i = 0; i < code_lengths; ++i) lengths[order[i]] = static_cast<short>(bits(3));
    huffman length_code;
    if (failed_ || !build(length_code, lengths, 19)) {
      failed_ = true;
      return;
    }
    int i = 0;
    while (i < literals + distances) {
      int symbol = decode(length_code);
      if (failed_ || symbol < 0) return;
      if (symbol < 16) {
        lengths[i++] = static_cast<short>(symbol);
        continue;
      }
      short value = 0;
      int repeat = 0;
      if (symbol == 16) {
        if (i == 0) {
          failed_ = true;
          return;
        }
        value = lengths[i - 1];
        repeat = 3 + bits(2);
      } else if (symbol == 17) {
        repeat = 3 + bits(3);
      } else {
        repeat = 11 + bits(7);
      }
      if (failed_ || i + repeat > literals + distances) {
        failed_ = true;
        return;
      }
      while (repeat--) lengths[i++] = value;
    }
    huffman literal, distance;
    if (lengths[256] == 0 || !build(literal, lengths, literals) || !build(distance, lengths + literals, distances)) {
      failed_ = true;
      return;
    }
    codes(literal, distance);
  }

  const std::uint8_t* in_;
  std::size_t size_;
  std::size_t at_ = 0;
  std::uint32_t buffer_ = 0;
  int held_ = 0;
  bool failed_ = false;
  std::vector<std::uint8_t>* out_ = nullptr;
};

}  // namespace detail

// The pixels of a PNG file's bytes as 8-bit RGB (an alpha channel dropped); empty when the file
// is not one this reader takes or is damaged.
inline picture decode_png(const std::string& png) {
  png_header h = png_header_of(png);
  if (h.depth != 8 || (h.colour_type != 2 && h.colour_type != 6) || h.interlace != 0 || h.width == 0 ||
      h.height == 0 || h.width > 100000 || h.height > 100000)
    return {};
  std::vector<std::uint8_t> compressed;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(png[i])); };
    std::size_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (at + 12 + length > png.size()) return {};
    std::string type = png.substr(at + 4, 4);
    if (type == "IDAT") compressed.insert(compressed.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
    if (type == "IEND") break;
    at += 12 + length;
  }
  // A zlib stream: two header bytes (deflate), the blocks, an Adler-32 this reader leaves alone.
  if (compressed.size() < 6 || (compressed[0] & 0x0F) != 8 || (compressed[0] << 8 | compressed[1]) % 31 != 0) return {};
  std::vector<std::uint8_t> raw;
  if (!detail::inflater(compressed.data() + 2, compressed.size() - 2).run(raw)) return {};
  const std::size_t channels = h.colour_type == 6 ? 4 : 3;
  const std::size_t row = h.width * channels;
  if (raw.size() < h.height * (row + 1)) return {};
  picture p{static_cast<int>(h.width), static_cast<int>(h.height), {}};
  p.rgb.reserve(static_cast<std::size_t>(h.width) * h.height * 3);
  std::vector<std::uint8_t> previous(row, 0), current(row);
  for (std::uint32_t y = 0; y < h.height; ++y) {
    const std::uint8_t* line = raw.data() + y * (row + 1);
    int filter = line[0];
    for (std::size_t i = 0; i < row; ++i) {
      int a = i >= channels ? current[i - channels] : 0, b = previous[i], c = i >= channels ? previous[i - channels] : 0;
      int predictor = 0;
      switch (filter) {
        case 0: break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
          predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: return {};
      }
      current[i] = static_cast<std::uint8_t>(line[1 + i] + predictor);
    }
    for (std::size_t x = 0; x < h.width; ++x) p.rgb.insert(p.rgb.end(), &current[x * channels], &current[x * channels] + 3);
    previous.swap(current);
  }
  return p;
}

// Output pixel (x, y) of a picture shown upright shows stored pixel source(x, y), for each EXIF
// orientation as its definition states it (where the stored first row and column belong).
inline picture upright(const picture& s, int orientation) {
  bool sideways = orientation >= 5;
  picture out{sideways ? s.height : s.width, sideways ? s.width : s.height, {}};
  out.rgb.resize(s.rgb.size());
  int w = s.width, h = s.height;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;                  // transposed
        case 6: sx = y; sy = h - 1 - x; break;          // stored top row on the right
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;  // transversed
        case 8: sx = w - 1 - y; sy = x; break;          // stored top row on the left
      }
      std::memcpy(out.rgb.data() + (static_cast<std::size_t>(y) * out.width + x) * 3, s.at(sx, sy), 3);
    }
  return out;
}

// The mean absolute difference over every channel of two pictures of one size; huge otherwise.
inline double mean_difference(const picture& a, const picture& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 1e9;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return sum / static_cast<double>(a.rgb.size());
}

}  // namespace vortaline::media::testing
