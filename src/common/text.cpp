/*
 * Converts between UTF-16 and UTF-8 by decoding one code point at a time and encoding it again
 * with append_utf8 or append_utf16. Neither direction can fail: what does not decode is replaced
 * by U+FFFD, and decoding goes on with the next unit or byte. No state is kept between calls.
 */
#include "common/text.h"

namespace vortaline {
namespace {

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC takes this branch: its bits, split 4, 6 and 6, give E2 82 AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // U+1F600 leaves 0xF600 here; the upper ten bits give D83D and the lower ten DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

constexpr char32_t replacement = 0xFFFD;

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    char32_t c = text[k];
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[k + 1] - 0xDC00);
      ++k;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = replacement;
    }
    append_utf8(out, c);
  }
  return out;
}

std::u16string utf8_to_utf16_lossy(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t k = 0;
  while (k < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[k]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      ++k;
      continue;
    }
    std::size_t need = (b >= 0xC2 && b <= 0xDF) ? 1 : (b >= 0xE0 && b <= 0xEF) ? 2 : (b >= 0xF0 && b <= 0xF4) ? 3 : 0;
    // A sequence cut by the end of the text costs one U+FFFD per byte: a final E2 82 gives two,
    // because 82 is then refused as a lead.
    if (need == 0 || k + need >= text.size()) {
      out += static_cast<char16_t>(replacement);
      ++k;
      continue;
    }
    char32_t cp = need == 1 ? (b & 0x1F) : need == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (std::size_t j = 1; j <= need; ++j) {
      unsigned char cb = static_cast<unsigned char>(text[k + j]);
      if ((cb & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cb & 0x3F);
    }
    // Two-byte overlong forms cannot get here, since the leads C0 and C1 already gave need 0.
    bool overlong = (need == 2 && cp < 0x800) || (need == 3 && cp < 0x10000);
    if (!ok || overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += static_cast<char16_t>(replacement);
      // Just the lead is skipped, so valid characters after it survive: E2 41 42 gives U+FFFD, A,
      // B.
      ++k;
      continue;
    }
    append_utf16(out, cp);
    k += need + 1;
  }
  return out;
}

std::u16string ascii_to_utf16(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace vortaline
