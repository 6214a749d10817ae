// A platform sample reached by picture conversion through sample_view: each lock form a buffer
// may offer, and where an NV12 picture's chroma is found with each. The stand-in buffer holds a
// 16 × 20 red picture; its chroma lies after the luma padded to 32 rows when the buffer is exactly
// that long (as decoders pad to a multiple of 16), after 20 rows otherwise; grey chroma sits at
// the other place, so a wrong guess shows.
#include <gtest/gtest.h>

#include <vector>

#include "media/picture/picture.h"
#include "media/sample_view.h"

namespace vortaline::media {
namespace {

constexpr std::uint32_t width = 16, height = 20, padded = 32;
constexpr std::int32_t pitch = 32;

class form_buffer final : public media_buffer {
 public:
  enum class form { rows_with_length, rows, plain } offered;
  std::vector<std::uint8_t> bytes;
  int held = 0;

  form_buffer(form f, bool padded_luma) : offered(f) {
    std::uint32_t rows = padded_luma ? padded + padded / 2 : height + height / 2;
    bytes.assign(static_cast<std::size_t>(pitch) * rows, 128);
    std::fill(bytes.begin(), bytes.begin() + pitch * height, std::uint8_t{81});
    std::size_t chroma = static_cast<std::size_t>(pitch) * (padded_luma ? padded : height);
    for (std::size_t i = chroma; i < chroma + static_cast<std::size_t>(pitch) * height / 2; i += 2) {
      bytes[i] = 90;       // U
      bytes[i + 1] = 240;  // V
    }
  }
  hresult lock(std::uint8_t** data, std::uint32_t* max, std::uint32_t* current) override {
    if (offered != form::plain) return e_fail;
    ++held;
    *data = bytes.data();
    if (max) *max = static_cast<std::uint32_t>(bytes.size());
    if (current) *current = static_cast<std::uint32_t>(bytes.size());
    return s_ok;
  }
  hresult unlock() override { return --held, s_ok; }
  hresult lock_2d(std::uint8_t** scan0, std::int32_t* p) override {
    if (offered == form::plain) return e_nointerface;
    ++held;
    *scan0 = bytes.data();
    *p = pitch;
    return s_ok;
  }
  hresult unlock_2d() override { return --held, s_ok; }
  hresult lock_2d_size(std::uint8_t** scan0, std::int32_t* p, std::uint8_t** start, std::uint32_t* length) override {
    if (offered != form::rows_with_length) return e_nointerface;
    if (hresult hr = lock_2d(scan0, p); failed(hr)) return hr;
    *start = bytes.data();
    *length = static_cast<std::uint32_t>(bytes.size());
    return s_ok;
  }
  hresult set_current_length(std::uint32_t) override { return e_notimpl; }
  std::uint32_t current_length() const override { return static_cast<std::uint32_t>(bytes.size()); }
};

TEST(SampleView, EachLockFormFindsTheChroma) {
  struct row {
    const char* what;
    form_buffer::form form;
    bool padded_luma;
  };
  const row rows[] = {
      {"2-D lock with the length, luma padded to 32 rows", form_buffer::form::rows_with_length, true},
      {"2-D lock with the length, no padding", form_buffer::form::rows_with_length, false},
      {"2-D lock without the length: chroma after the rows", form_buffer::form::rows, false},
      {"plain lock, luma padded to 32 rows", form_buffer::form::plain, true},
  };
  for (const row& r : rows) {
    auto buffer = std::make_shared<form_buffer>(r.form, r.padded_luma);
    std::unique_ptr<media_sample> sample;
    ASSERT_EQ(create_sample(&sample), s_ok);
    sample->add_buffer(buffer);
    sample_view view;
    ASSERT_TRUE(view.attach(*sample)) << r.what;

    picture::delivered_frame frame;
    frame.width = frame.visible_width = width;
    frame.height = frame.visible_height = height;
    frame.stride = pitch;
    frame.nv12 = true;
    frame.matrix = picture::matrix_bt601;
    frame.range = picture::range_limited;
    picture::frame_converter converter;
    converter.out_width = width;
    converter.out_height = height;
    ASSERT_TRUE(converter.pixels.reserve(width * height * 4));
    picture::colour_coefficients(converter, frame);
    ASSERT_TRUE(picture::convert_picture(&view, frame, converter)) << r.what;
    const std::uint8_t* p = converter.pixels.data() + (width * height / 2 + 3) * 4;
    EXPECT_LT(p[0], 40) << r.what;   // blue
    EXPECT_LT(p[1], 40) << r.what;   // green
    EXPECT_GT(p[2], 200) << r.what;  // red
    EXPECT_EQ(p[3], 255) << r.what;
    EXPECT_EQ(buffer->held, 0) << r.what << ": every lock undone";
    view.detach();
  }
}

}  // namespace
}  // namespace vortaline::media
