// The picture commands on a stand-in imaging factory. These stand for the Windows behaviours the
// Wine test machine cannot show: a HEIF decoder that turns the picture itself (the warning line
// and no turning stage), the orientation read through the JPEG and TIFF metadata queries (Wine
// reads none), the flip-rotator stages of each orientation (Wine cannot turn by 90°), and the
// codes of failures that happen while the encoder pulls the pixels.
#include "fake_job_clock.h"
#include "media/image_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/errors.h"
#include "media/job.h"
#include "media/system_texts.h"
#include "formatted_text.h"

namespace vortaline::media {
namespace {

namespace fs = std::filesystem;

// One row's answers for the whole fake imaging chain. The frame, decoder, converter, writer and
// factory all hold a reference to the same script, so a test sets a failure here, runs the command
// and then reads `stages`; the script must outlive them. The defaults are a one-frame 4032x3024
// JPEG with no failing code.
struct script {
  guid container = image_guids::container_jpeg;
  hresult open = s_ok;
  hresult count_hr = s_ok;
  std::uint32_t count = 1;
  std::uint32_t width = 4032, height = 3024;
  std::string orientation_query;  // the query answered
  hresult orientation_hr = s_ok;
  std::uint16_t orientation = 1;
  hresult convert_hr = s_ok;
  hresult rotate_hr = s_ok;
  hresult write_hr = s_ok;
  std::vector<std::string> stages;  // what the command stacked
};

// What a turn or a scale hands on. It carries a size and no pixels, which is enough because the
// fake writer never pulls from its source.
class fake_source : public image_source {
 public:
  fake_source(std::uint32_t w, std::uint32_t h) : w_(w), h_(h) {}
  hresult size(std::uint32_t* w, std::uint32_t* h) override {
    *w = w_;
    *h = h_;
    return s_ok;
  }
  std::uint32_t w_, h_;
};

class fake_frame final : public image_frame {
 public:
  explicit fake_frame(script& s) : s_(s) {}
  hresult size(std::uint32_t* w, std::uint32_t* h) override {
    *w = s_.width;
    *h = s_.height;
    return s_ok;
  }
  // Logs the query before answering it, so `stages` shows where the metadata was read relative to
  // the turns, the scale and the writer. Only the scripted path gets a value.
  hresult metadata_ushort(const char* query, std::uint16_t* value) override {
    s_.stages.push_back(std::string("query ") + query);
    if (query != s_.orientation_query) return wincodec_err_propertynotfound;
    *value = s_.orientation;
    // The value is filled in even when the code is a failure. The row with the unexpected-type
    // code hands over 6 and still expects orientation 1, so the command has to go by the code and
    // not by the value.
    return s_.orientation_hr;
  }
  script& s_;
};

class fake_decoder final : public image_decoder {
 public:
  explicit fake_decoder(script& s) : s_(s) {}
  hresult container_format(guid* g) override {
    *g = s_.container;
    return s_ok;
  }
  hresult frame_count(std::uint32_t* c) override {
    *c = s_.count;
    // The count is written before a failing code is returned. With `count_hr` failing the script
    // still says 1 frame, yet the expected message speaks of 0, so a count that came with a
    // failure must not be used.
    return s_.count_hr;
  }
  // The index is ignored and a frame is always given, so refusing a frame out of range depends on
  // the command comparing it with the count.
  hresult frame(std::uint32_t, std::shared_ptr<image_frame>* f) override {
    *f = std::make_shared<fake_frame>(s_);
    return s_ok;
  }
  script& s_;
};

class fake_converter final : public image_converter {
 public:
  explicit fake_converter(script& s) : s_(s) {}
  // The input is kept even when the scripted code is a failure. size() passes through to it, so it
  // may be called only after this.
  hresult initialize_bgr24(std::shared_ptr<image_source> in) override {
    in_ = std::move(in);
    return s_.convert_hr;
  }
  hresult size(std::uint32_t* w, std::uint32_t* h) override { return in_->size(w, h); }
  script& s_;
  std::shared_ptr<image_source> in_;
};

class fake_writer final : public png_writer {
 public:
  // The output exists, with bytes in it, as soon as the writer is made. A failure in
  // write_source() therefore leaves a real partial file behind, and the failure tests pass only if
  // the command removes it.
  fake_writer(script& s, std::string path) : s_(s), path_(std::move(path)) { std::ofstream(path_) << "partial"; }
  hresult begin(std::uint32_t w, std::uint32_t h) override {
    s_.stages.push_back("png " + std::to_string(w) + "x" + std::to_string(h));
    return s_ok;
  }
  // Here a real encoder would pull the pixels through the whole chain, so `write_hr` can stand for
  // a decoding failure as well as for a writing one.
  hresult write_source(image_source&) override { return s_.write_hr; }
  hresult commit() override { return s_ok; }
  script& s_;
  std::string path_;
};

// Hands out the fakes and logs every turn and scale. The converter is not logged, so the expected
// stage lists have no entry for it.
class fake_factory final : public image_factory {
 public:
  explicit fake_factory(script& s) : s_(s) {}
  hresult open_decoder(const os_string&, std::unique_ptr<image_decoder>* d) override {
    if (failed(s_.open)) return s_.open;
    *d = std::make_unique<fake_decoder>(s_);
    return s_ok;
  }
  hresult create_converter(std::shared_ptr<image_converter>* c) override {
    *c = std::make_shared<fake_converter>(s_);
    return s_ok;
  }
  hresult flip_rotate(std::shared_ptr<image_source> in, image_transform how, std::shared_ptr<image_source>* out) override {
    // Logged before the scripted failure is returned, so a refused turn shows in `stages` too.
    s_.stages.push_back("turn " + std::to_string(static_cast<int>(how)));
    if (failed(s_.rotate_hr)) return s_.rotate_hr;
    std::uint32_t w, h;
    in->size(&w, &h);
    // A quarter turn either way exchanges the sides: 4032x3024 becomes 3024x4032. Any other
    // transform keeps them.
    bool swap = how == image_transform::rotate90 || how == image_transform::rotate270;
    *out = std::make_shared<fake_source>(swap ? h : w, swap ? w : h);
    return s_ok;
  }
  hresult scale_fant(std::shared_ptr<image_source>, std::uint32_t w, std::uint32_t h,
                     std::shared_ptr<image_source>* out) override {
    s_.stages.push_back("scale " + std::to_string(w) + "x" + std::to_string(h));
    *out = std::make_shared<fake_source>(w, h);
    return s_ok;
  }
  hresult create_png_writer(const os_string& path, std::unique_ptr<png_writer>* w) override {
    *w = std::make_unique<fake_writer>(s_, path);
    return s_ok;
  }
  script& s_;
};

// Gives each test its own folder and a reset error state. The commands leave their error in state
// shared by the process, which error_line() reads, so it is reset before and after each test, and
// again between the rows of a table.
class ImageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_error_state_for_tests();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/imagem-XXXXXX";
    dir_ = mkdtemp(pattern);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    reset_error_state_for_tests();
  }
  std::string file(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    // Binary mode and the string's own length keep the NUL bytes of the heads below. The temporary
    // stream closes at the end of this statement, so the file is complete before its path is
    // returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Runs "--imagem" on the script: the exit code, what it printed, the error line.
  int convert(script& s, std::int32_t frame = 0, std::int32_t limit = 0) {
    fake_factory factory(s);
    // The fake factory ignores the path, so the container comes from the script and not from the
    // name or these bytes.
    std::string in = file("in.jpg", "whatever");
    ::testing::internal::CaptureStdout();
    int code = image_to_png(job_, factory, in, dir_ + "/out.png", frame, limit);
    printed_ = ::testing::internal::GetCapturedStdout();
    return code;
  }
  std::string error_line() {
    char buffer[2048];
    return std::string(buffer, format_error_line(current_error(), buffer, sizeof buffer));
  }
  // Declared before `job_`, which is built from it: members are constructed in this order and
  // destroyed in reverse.
  fake_job_clock clock_;
  job_control job_{clock_};
  std::string dir_;
  std::string printed_;
};

// Calls open_image_decoder() directly. The scripted code and the first bytes of the file together
// decide the exit code and the message.
TEST_F(ImageCommands, OpeningFailuresSayWhyForEachKindOfFile) {
  const std::string plain = "\xFF\xD8\xFF\xE0 not really a picture, just bytes";
  // The length 8 keeps the three leading NULs, where a plain C string would end at once. The
  // literal is split after \x18 because the f of "ftyp" is a hex digit and would be read as part
  // of the escape. With the brand and 20 zeros the head is 32 bytes.
  auto ftyp = [](const char* brand) { return std::string("\0\0\0\x18" "ftyp", 8) + brand + std::string(20, '\0'); };
  struct row {
    std::string head;
    hresult hr;
    int code;
    std::string line;
  };
  const system_texts& texts = platform_texts();
  const std::string heic_missing = texts.heic_without_decoder;
  const std::string heic_damaged = texts.heic_not_opened;
  const std::string avif = texts.avif_without_decoder;
  const std::string not_opened = texts.image_not_opened;
  // The AVIF brands end with 11 for both codes tried. The HEIF ones end with 11 for 0x88982F07 and
  // 0x88982F50 but with 7 for 0x80004005, where the file is reported as damaged. The code's own
  // words follow in parentheses; the 0x80004005 rows have none to add.
  const row rows[] = {
      {ftyp("avif"), 0x88982F50, 11, "erro SEM_DECODIFICADOR_IMAGEM 0x88982F50 " + avif + " (não há decodificador para este formato de imagem)"},
      {ftyp("avis"), 0x80004005, 11, "erro SEM_DECODIFICADOR_IMAGEM 0x80004005 " + avif},
      {ftyp("heic"), 0x88982F07, 11, "erro SEM_DECODIFICADOR_IMAGEM 0x88982F07 " + heic_missing + " (formato de imagem desconhecido)"},
      {ftyp("mif1"), 0x88982F50, 11, "erro SEM_DECODIFICADOR_IMAGEM 0x88982F50 " + heic_missing + " (não há decodificador para este formato de imagem)"},
      {ftyp("heix"), 0x80004005, 7, "erro ENTRADA_ILEGIVEL 0x80004005 " + heic_damaged},
      // The message is the error's own words: they are not said twice.
      {ftyp("isom"), 0x88982F50, 11, "erro SEM_DECODIFICADOR_IMAGEM 0x88982F50 não há decodificador para este formato de imagem"},
      {plain, 0x88982F60, 7, "erro ENTRADA_ILEGIVEL 0x88982F60 " + not_opened + " (arquivo de imagem danificado)"},
      {plain, 0x80070002, 7, "erro ENTRADA_ILEGIVEL 0x80070002 " + not_opened + " (arquivo não encontrado)"},
  };
  for (const auto& r : rows) {
    reset_error_state_for_tests();
    script s;
    s.open = r.hr;
    fake_factory factory(s);
    std::unique_ptr<image_decoder> decoder;
    EXPECT_EQ(open_image_decoder(factory, file("x", r.head), &decoder), r.code);
    EXPECT_EQ(error_line(), r.line);
  }
}

// The turns are the numeric values of image_transform as the fake factory logs them: 1 and 3
// exchange the sides, 8 and 16 keep them. Orientation 5 is stacked as 8 and then 3, so 4032x3024
// comes out as 3024x4032.
TEST_F(ImageCommands, OrientationTurnsByTheTableOrIsLeftToTheDecoder) {
  struct row {
    guid container;
    // The one path the fake frame answers: a row that expects an orientation other than 1 passes
    // only if the command asks for exactly this path.
    const char* query;
    std::uint16_t value;
    hresult hr;
    std::vector<std::string> turns;
    std::string out;
  };
  const guid jpeg = image_guids::container_jpeg, tiff = image_guids::container_tiff, heif = image_guids::container_heif;
  // Value 9 lies outside the range 1 to 8 and counts as 1, as does a value read with a failing
  // code. The HEIF row still reports 6 although nothing is turned, and prints its warning line
  // before the ok line.
  const row rows[] = {
      {jpeg, "/app1/ifd/{ushort=274}", 6, s_ok, {"turn 1"}, "ok largura=3024 altura=4032 quadros=1 orientacao=6\n"},
      {jpeg, "/app1/ifd/{ushort=274}", 5, s_ok, {"turn 8", "turn 3"}, "ok largura=3024 altura=4032 quadros=1 orientacao=5\n"},
      {jpeg, "/app1/ifd/{ushort=274}", 7, s_ok, {"turn 8", "turn 1"}, "ok largura=3024 altura=4032 quadros=1 orientacao=7\n"},
      {jpeg, "/app1/ifd/{ushort=274}", 2, s_ok, {"turn 8"}, "ok largura=4032 altura=3024 quadros=1 orientacao=2\n"},
      {jpeg, "/app1/ifd/{ushort=274}", 9, s_ok, {}, "ok largura=4032 altura=3024 quadros=1 orientacao=1\n"},
      {jpeg, "/app1/ifd/{ushort=274}", 6, wincodec_err_unexpectedmetadatatype, {}, "ok largura=4032 altura=3024 quadros=1 orientacao=1\n"},
      {tiff, "/ifd/{ushort=274}", 4, s_ok, {"turn 16"}, "ok largura=4032 altura=3024 quadros=1 orientacao=4\n"},
      {tiff, "/ifd/{ushort=274}", 8, s_ok, {"turn 3"}, "ok largura=3024 altura=4032 quadros=1 orientacao=8\n"},
      {heif, "/ifd/{ushort=274}", 6, s_ok, {},
       "aviso orientacao " + formatted(platform_texts().orientation_left_to_decoder, 6) +
           "\nok largura=4032 altura=3024 quadros=1 orientacao=6\n"},
      {image_guids::container_png, "/app1/ifd/{ushort=274}", 6, s_ok, {}, "ok largura=4032 altura=3024 quadros=1 orientacao=1\n"},
  };
  for (const auto& r : rows) {
    reset_error_state_for_tests();
    script s;
    s.container = r.container;
    s.orientation_query = r.query;
    s.orientation = r.value;
    s.orientation_hr = r.hr;
    EXPECT_EQ(convert(s), 0) << error_line();
    std::vector<std::string> turns;
    // `stages` also holds the queries and the png entry, so only the turns are picked out, in the
    // order they were stacked.
    for (const auto& st : s.stages)
      if (st.rfind("turn", 0) == 0) turns.push_back(st);
    EXPECT_EQ(turns, r.turns) << r.out;
    EXPECT_EQ(printed_, r.out);
    EXPECT_EQ(fs::exists(dir_ + "/out.png"), true);
    EXPECT_FALSE(fs::exists(dir_ + "/out.parcial.png"));
  }
}

// The turn gives 3024x4032, and the limit of 1000 applies to the longer side: 3024 * 1000 / 4032 =
// 750. The final size alone would not prove the order, since scaling first to 1000x750 and then
// turning also ends at 750x1000; the stage list does.
TEST_F(ImageCommands, ReductionComesAfterTheTurnAndUsesTheTurnedSize) {
  script s;
  s.orientation_query = "/app1/ifd/{ushort=274}";
  s.orientation = 6;
  EXPECT_EQ(convert(s, 0, 1000), 0);
  EXPECT_EQ(s.stages, (std::vector<std::string>{"query /app1/ifd/{ushort=274}", "turn 1", "scale 750x1000", "png 750x1000"}));
  EXPECT_EQ(printed_, "ok largura=750 altura=1000 quadros=1 orientacao=6\n");
}

TEST_F(ImageCommands, FailuresAndTheirCodesLeaveNoTemporaryFile) {
  struct row {
    // A plain function pointer is enough because the lambdas of the rows capture nothing.
    void (*set)(script&);
    std::int32_t frame;
    int code;
    std::string line;
  };
  // Failures while writing are sorted by their code: 0x88982F50 ends with 11 and 0x88982F60 or
  // 0xC00D36B2 with 7, all three blaming the picture's pixels, while 0x80070070 and 0x88982F81 end
  // with 8 and blame the output.
  const row rows[] = {
      {[](script& s) { s.count = 1; }, 3, 2, "erro USO 0x00000000 a imagem tem 1 quadro(s); o quadro 3 não existe"},
      {[](script& s) { s.count_hr = 0x80004005; }, 0, 2, "erro USO 0x00000000 a imagem tem 0 quadro(s); o quadro 0 não existe"},
      {[](script& s) { s.convert_hr = 0x88982F80; }, 0, 7, "erro ENTRADA_ILEGIVEL 0x88982F80 " + std::string(platform_texts().colours_not_converted)},
      {[](script& s) {
         // An orientation that needs a turn has to be set as well, because `rotate_hr` is returned
         // only from flip_rotate().
         s.orientation_query = "/app1/ifd/{ushort=274}";
         s.orientation = 6;
         s.rotate_hr = 0x80004001;
       },
       0, 12, "erro INTERNO 0x80004001 " + formatted(platform_texts().orientation_not_applied, 6)},
      {[](script& s) { s.width = 0; }, 0, 7, "erro ENTRADA_ILEGIVEL 0x00000000 a imagem informa tamanho zero"},
      {[](script& s) { s.write_hr = 0x88982F50; }, 0, 11,
       "erro SEM_DECODIFICADOR_IMAGEM 0x88982F50 o sistema não conseguiu decodificar os pixels desta imagem (não há decodificador para este formato de imagem)"},
      {[](script& s) { s.write_hr = 0x88982F60; }, 0, 7,
       "erro ENTRADA_ILEGIVEL 0x88982F60 o sistema não conseguiu decodificar os pixels desta imagem (arquivo de imagem danificado)"},
      {[](script& s) { s.write_hr = 0xC00D36B2; }, 0, 7,
       "erro ENTRADA_ILEGIVEL 0xC00D36B2 o sistema não conseguiu decodificar os pixels desta imagem (arquivo em formato inválido)"},
      {[](script& s) { s.write_hr = 0x80070070; }, 0, 8, "erro SAIDA_NAO_GRAVOU 0x80070070 falha ao gravar o PNG (disco cheio)"},
      {[](script& s) { s.write_hr = 0x88982F81; }, 0, 8, "erro SAIDA_NAO_GRAVOU 0x88982F81 falha ao gravar o PNG"},
  };
  for (const auto& r : rows) {
    reset_error_state_for_tests();
    script s;
    r.set(s);
    EXPECT_EQ(convert(s, r.frame), r.code);
    EXPECT_EQ(error_line(), r.line);
    // In the `write_hr` rows the fake writer has already created a file, so its absence here shows
    // that it was removed and not merely never made.
    EXPECT_FALSE(fs::exists(dir_ + "/out.png")) << r.line;
    EXPECT_FALSE(fs::exists(dir_ + "/out.parcial.png")) << r.line;
    EXPECT_STREQ(job_.cleanup_path(), "");
  }
}

// The memory budget counts every stage from the header's size, before the writer pulls (and so
// decodes) anything: a 0.7 MB PNG of 26700 × 26700 grey pixels is refused for a 256-pixel
// picture; 16384 × 16384 fits, and does not once a turning stage is added.
TEST_F(ImageCommands, APictureBeyondTheMemoryBudgetIsRefusedBeforeDecoding) {
  struct row {
    std::uint32_t width, height;
    std::uint16_t orientation;
    std::int32_t limit;
    bool refused;
  };
  // 16384 x 16384 at 7 bytes a pixel is 1879048192 bytes, and reducing to 256 adds about 12.8
  // million, still under 2147483648. One turn makes it 10 bytes a pixel, 2684354560, which is
  // over.
  const row rows[] = {
      {26700, 26700, 1, 256, true},  {16384, 16384, 1, 256, false}, {16384, 16384, 6, 256, true},
      {16384, 16384, 1, 0, false},   {4032, 3024, 6, 0, false},     {65535, 1, 1, 0, false},
  };
  for (const row& r : rows) {
    reset_error_state_for_tests();
    script s;
    s.width = r.width;
    s.height = r.height;
    s.orientation_query = "/app1/ifd/{ushort=274}";
    s.orientation = r.orientation;
    int code = convert(s, 0, r.limit);
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    if (r.refused) {
      EXPECT_EQ(code, 7) << size;
      // The message names the size after the turn. The only refused row with orientation 6 is
      // square, so both orders read the same there.
      EXPECT_EQ(error_line(), "erro ENTRADA_ILEGIVEL 0x8007000E a imagem de " +
                                  (r.orientation == 6 ? std::to_string(r.height) + "x" + std::to_string(r.width) : size) +
                                  " pixels é grande demais para converter (memória insuficiente)");
      // The writer logs its png entry in begin(), after the other stages, so a writer that had
      // begun would be last in the list. back() needs an entry, and the orientation query supplies
      // one.
      EXPECT_EQ(s.stages.back().rfind("png ", 0), std::string::npos) << size << ": no writer was made";
      EXPECT_FALSE(fs::exists(dir_ + "/out.parcial.png")) << size;
    } else {
      EXPECT_EQ(code, 0) << size << ": " << error_line();
    }
  }
  // The stages' sum, to the byte: 4 + 3 bytes a pixel, 3 for each turn, the scaler's rows and the
  // reduced picture.
  EXPECT_EQ(picture_memory_need(100, 50, 0, 100, 50), 100u * 50 * 7);
  // Two turns: 7 + 2 * 3 = 13 bytes a pixel, 65000 in all.
  EXPECT_EQ(picture_memory_need(100, 50, 2, 100, 50), 100u * 50 * 13);
  // 35000 for the pixels, 1500 for the scaler and 150 for the reduced picture: 36650.
  EXPECT_EQ(picture_memory_need(100, 50, 0, 10, 5), 100u * 50 * 7 + 50 * 10 * 3 + 10 * 5 * 3);
  EXPECT_EQ(picture_memory_budget, std::uint64_t{2147483648});
}

// Orientation 6 is scripted, yet the sides are expected as stored, 4032x3024, not exchanged as the
// conversion would report them.
TEST_F(ImageCommands, InfoReportsTheStoredSizeOfTheFirstFrame) {
  script s;
  s.count = 3;
  s.orientation_query = "/app1/ifd/{ushort=274}";
  s.orientation = 6;
  fake_factory factory(s);
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(image_info(factory, file("a.gif", "x")), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "{\"quadros\":3,\"largura\":4032,\"altura\":3024}\n");
  // The factory holds the script by reference, so the next call on the same factory sees this
  // change.
  s.count = 0;
  EXPECT_EQ(image_info(factory, file("a.gif", "x")), 7);
  EXPECT_EQ(error_line(), "erro ENTRADA_ILEGIVEL 0x00000000 a imagem não tem quadros legíveis");
}

}  // namespace
}  // namespace vortaline::media
