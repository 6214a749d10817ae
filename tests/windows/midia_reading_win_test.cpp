// What this Wine's source reader does with the converter's media fixtures (made with ffmpeg at
// build time): H.264 pictures and a Matroska file with two languages. Windows' own reader does
// more (scaling, RGB32, 2-D buffers, languages); the Linux media suite's SourceReader tests stand
// for that through the same interface.
#include <gtest/gtest.h>

#include "common/text.h"
#include "midia_process.h"
#include "support_win.h"

namespace vortaline::media::testing {
namespace {

std::string fixture(const char* name) {
  std::wstring folder = vortaline::testing::bin_folder() + L"\\midia-amostras\\";
  return vortaline::utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(folder.c_str()), folder.size())) +
         name;
}

// What this Wine's reader does with an H.264 video: NV12 at the video's own size only, and only
// when the asked type does not state the interlace mode (a type stating progressive pictures is
// refused), in one plain buffer per picture. On Windows the reader's video processing also scales
// and converts to RGB32, and decoded pictures have a 2-D buffer; the Linux media suite's
// SourceReader tests stand for those through the same interface.
TEST(MidiaWineReader, DecodesPicturesOnlyAtTheirOwnSize) {
  process_result p = run_process(ensaio_program(), {"--ensaio-imagem", fixture("av.mp4")});
  EXPECT_EQ(p.exit_code, 0) << p.out;
  EXPECT_EQ(p.out,
            "nv12-progressivo c00d5212\n"
            "rgb32 c00d5212\n"
            "nv12-metade c00d5212\n"
            "nv12 00000000\n"
            "quadros 60 primeiro 0.000 tamanho 320x180 2d 0\n");
}

// The Matroska file's tracks are tagged "por" and "eng"; this Wine's source gives no language for
// them, and seeks to the asked time itself.
TEST(MidiaWineReader, NamesNoLanguageForMatroskaTracks) {
  process_result p = run_process(ensaio_program(), {"--ensaio-busca", fixture("duas-linguas.mkv"), "--inicio-ms", "500"});
  EXPECT_EQ(p.exit_code, 0) << p.out;
  EXPECT_EQ(p.out, "amostra 0.500 1\nidioma 00000000 []\n");
}

}  // namespace
}  // namespace vortaline::media::testing
