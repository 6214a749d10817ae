// The capability probe on stand-in machines: each case is a Windows this build cannot be run on
// (no Media Foundation, an N edition, no MPEG-4 writer, no encoders, an encoder that refuses the
// test type, missing picture extensions), checked through the JSON line the application reads.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "media/errors.h"
#include "media/job.h"
#include "media/probe.h"
#include "media/system_texts.h"
#include "formatted_text.h"

namespace vortaline::media {
namespace {

// A picture component with the given decoders, or one whose decoders cannot be listed.
class stand_in_images final : public image_factory {
 public:
  explicit stand_in_images(std::vector<guid> containers, bool listable = true)
      : containers_(std::move(containers)), listable_(listable) {}
  // Of the picture calls only decoder_containers() has an answer here. The others fail with
  // e_notimpl, so a probe that went on to open or convert a picture would get an error and not an
  // invented success.
  hresult open_decoder(const os_string&, std::unique_ptr<image_decoder>*) override { return e_notimpl; }
  hresult create_converter(std::shared_ptr<image_converter>*) override { return e_notimpl; }
  hresult flip_rotate(std::shared_ptr<image_source>, image_transform, std::shared_ptr<image_source>*) override {
    return e_notimpl;
  }
  hresult scale_fant(std::shared_ptr<image_source>, std::uint32_t, std::uint32_t, std::shared_ptr<image_source>*) override {
    return e_notimpl;
  }
  hresult create_png_writer(const os_string&, std::unique_ptr<png_writer>*) override { return e_notimpl; }
  // The list is handed over even when the result is e_fail. The "decoders not listable" row
  // depends on this: HEIF is in the list, yet wicHeic must be false, which shows that the result
  // counts and not the contents.
  hresult decoder_containers(std::vector<guid>* containers) override {
    *containers = containers_;
    return listable_ ? s_ok : e_fail;
  }

 private:
  std::vector<guid> containers_;
  bool listable_;
};

// A machine: what it lists and what its test encodes give. The defaults are a complete Windows.
// The job the real test encodes would use; the stand-in encodes never touch it.
job_control& probe_job() {
  // Built on the first call and shared by each machine of this test program, so the reference
  // passed to probe_system outlives the machines, which are locals of their tests.
  static job_control job(system_job_clock());
  return job;
}

// A test changes the fields first and then passes the machine to run(). The overrides read the
// fields at the moment they are called, so a change made after run() has no effect on that result.
struct machine final : probe_system {
  // The job comes from a function and not from a member because the base class is constructed
  // before the members of machine.
  machine() : probe_system(probe_job()) {}
  std::string version = "10.0.22631";
  bool n = false;
  bool media_starts = true;
  bool mp4 = true;
  // Keyed by the first field of the subtype guid, the part listed() compares. A key that is absent
  // counts the same as one set to false.
  std::map<std::uint32_t, bool> decoders{{media_guids::video_h264.data1, true}, {media_guids::video_hevc.data1, true},
                                         {media_guids::audio_aac.data1, true}, {0x161, true}, {0x162, true}};
  bool h264_encoder = true, aac_encoder = true;
  probe_test h264{true, ""};
  probe_test aac_stereo{true, ""}, aac_mono{true, ""};
  bool images = true;
  std::vector<guid> containers{image_guids::container_tiff, image_guids::container_heif, image_guids::container_webp};
  bool containers_listable = true;
  // The test encodes in the order they were asked for. It shows which ones were skipped, something
  // the JSON line alone cannot tell.
  std::vector<std::string> tests_run;

  std::string windows_version() override { return version; }
  bool n_edition() override { return n; }
  const char* hint() override { return n ? n_edition_hint : update_hint; }
  // Returns 0 on success. Otherwise it records the error, with the edition's hint at the end of
  // the message, and returns what record_error gives; run() then checks that the probe left no
  // error pending.
  int start_media_platform() override {
    if (media_starts) return 0;
    return record_error(err_sem_media_foundation, 0x8007007E, "o Media Foundation (mfplat.dll) não existe neste Windows. %s",
                        hint());
  }
  bool mp4_writer() override { return mp4; }
  // The category is decided first: for the two encoder categories the subtype is ignored and one
  // flag answers. Any other category is treated as a decoder query and looked up by subtype.
  bool listed(const guid& category, const guid&, const guid& subtype, transform_match) override {
    if (category == media_guids::transform_video_encoder) return h264_encoder;
    if (category == media_guids::transform_audio_encoder) return aac_encoder;
    auto it = decoders.find(subtype.data1);
    return it != decoders.end() && it->second;
  }
  probe_test h264_test() override {
    tests_run.push_back("h264");
    return h264;
  }
  probe_test aac_test(std::uint32_t channels) override {
    tests_run.push_back(channels == 2 ? "aac2" : "aac1");
    return channels == 2 ? aac_stereo : aac_mono;
  }
  // When it fails, *factory is left untouched and the error is recorded, as in
  // start_media_platform().
  int image_factory_for_probe(std::unique_ptr<image_factory>* factory) override {
    if (!images) return record_error(err_sem_decodificador_imagem, 0x80040154, "o Windows não iniciou o componente de imagens (WIC)");
    *factory = std::make_unique<stand_in_images>(containers, containers_listable);
    return 0;
  }
};

// The JSON line's members, in order: key and raw value.
std::vector<std::pair<std::string, std::string>> members(const std::string& json) {
  std::vector<std::pair<std::string, std::string>> out;
  // Starts after the opening brace. In {"a":1,"b":2} the first key opens at 1 and closes at 3, its
  // value is at 5, the comma at 6 ends it, and the next round starts at 7. This works for a flat,
  // well-formed line without spaces; nested values or escaped keys would be split wrongly.
  std::size_t at = 1;
  while (at < json.size() && json[at] == '"') {
    std::size_t key_end = json.find('"', at + 1);
    std::string key = json.substr(at + 1, key_end - at - 1);
    std::size_t value_start = key_end + 2, value_end = value_start;
    if (json[value_start] == '"') {
      // A backslash makes the scan jump over the character after it, so an escaped quote does not
      // end the value. The escapes stay as written, and the surrounding quotes are kept too, which
      // is why tests compare text through quoted().
      for (value_end = value_start + 1; json[value_end] != '"'; ++value_end)
        if (json[value_end] == '\\') ++value_end;
      ++value_end;
    } else {
      while (json[value_end] != ',' && json[value_end] != '}') ++value_end;
    }
    out.emplace_back(key, json.substr(value_start, value_end - value_start));
    // Steps over the comma, or over the closing brace after the last member, which puts the
    // position at the end of the line and stops the loop.
    at = value_end + 1;
  }
  return out;
}

class Probe : public ::testing::Test {
 protected:
  // The error state is not part of the fixture, so it is reset on both sides of a test: an error
  // left by one must not show up as pending in another.
  void SetUp() override { reset_error_state_for_tests(); }
  void TearDown() override { reset_error_state_for_tests(); }
  // Runs the probe, turns its result into the JSON line and splits that into a map of raw values.
  // Looking up a member that is missing yields an empty string, which differs from both "false"
  // and a quoted empty reason, so such a comparison fails.
  std::map<std::string, std::string> run(machine& m) {
    probe_result r = run_probe(m);
    EXPECT_FALSE(error_pending()) << "the probe clears every error it records";
    json_builder json;
    probe_json(r, json);
    // Kept whole in the fixture because the map loses the order of the members.
    line = json.text();
    std::map<std::string, std::string> values;
    for (auto& [k, v] : members(line)) values[k] = v;
    return values;
  }
  // Adds the quotes but escapes nothing, so it suits only text that JSON carries unchanged.
  static std::string quoted(const std::string& text) { return "\"" + text + "\""; }
  std::string line;
};

TEST_F(Probe, ACompleteWindowsInTheLinesOrder) {
  machine m;
  run(m);
  // Compares the complete text, so adding, renaming or moving a member fails here. The version
  // macro is joined to its neighbours as a string literal.
  EXPECT_EQ(line,
            "{\"protocolo\":1,\"versao\":\"" VORTALINE_VERSION_TEXT "\",\"windows\":\"10.0.22631\",\"edicaoN\":false,"
            "\"mediaFoundation\":true,\"mp4\":true,\"h264Codifica\":true,\"h264Decodifica\":true,\"hevcDecodifica\":true,"
            "\"aacCodifica\":true,\"aacCodificaMono\":true,\"aacDecodifica\":true,\"wic\":true,\"wicTiff\":true,"
            "\"wicHeic\":true,\"wicHeicPronto\":true,\"wmaDecodifica\":true,\"wicWebp\":true,\"quadrosPrevia\":true,"
            "\"motivoMediaFoundation\":\"\",\"motivoH264Codifica\":\"\",\"motivoH264Decodifica\":\"\",\"motivoHevc\":\"\","
            "\"motivoAacCodifica\":\"\",\"motivoAacMono\":\"\",\"motivoWic\":\"\",\"motivoHeic\":\"\",\"motivoWma\":\"\","
            "\"fim\":true}");
  EXPECT_EQ(m.tests_run, (std::vector<std::string>{"h264", "aac2", "aac1"}));
}

TEST_F(Probe, WithoutMediaFoundationEveryMediaFlagIsFalseAndPicturesAreStillProbed) {
  machine m;
  // The decoder table stays full, HEVC included. The false flags below therefore have to come from
  // the failed start and not from missing decoders.
  m.media_starts = false;
  auto v = run(m);
  for (const char* key : {"mediaFoundation", "mp4", "h264Codifica", "h264Decodifica", "hevcDecodifica", "aacCodifica",
                          "aacCodificaMono", "aacDecodifica", "wmaDecodifica", "quadrosPrevia", "wicHeicPronto"})
    EXPECT_EQ(v[key], "false") << key;
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the reason and leaves the hint after it open.
  EXPECT_EQ(v["motivoMediaFoundation"].rfind("\"o Media Foundation (mfplat.dll) não existe neste Windows. ", 0), 0u);
  for (const char* key : {"motivoH264Codifica", "motivoH264Decodifica", "motivoHevc", "motivoAacCodifica",
                          "motivoAacMono", "motivoWma"})
    EXPECT_EQ(v[key], "\"\"") << key;
  EXPECT_EQ(v["wic"], "true");
  EXPECT_EQ(v["wicHeic"], "true");
  EXPECT_EQ(v["motivoHeic"], quoted(platform_texts().probe_heif_without_hevc))
      << "HEVC counts as missing";
  EXPECT_TRUE(m.tests_run.empty());
}

TEST_F(Probe, AnNEditionWithoutDecodersOrWriterEndsEveryMediaReasonWithItsHint) {
  machine m;
  m.n = true;
  m.mp4 = false;
  m.decoders.clear();
  auto v = run(m);
  EXPECT_EQ(v["edicaoN"], "true");
  const system_texts& texts = platform_texts();
  // Both encoders are still listed on this machine; the missing writer alone must supply the
  // reason for H.264 and for AAC.
  const std::string mp4_reason = quoted(formatted(texts.probe_no_mp4_writer, n_edition_hint));
  EXPECT_EQ(v["motivoH264Codifica"], mp4_reason);
  EXPECT_EQ(v["motivoAacCodifica"], mp4_reason);
  EXPECT_EQ(v["motivoH264Decodifica"], quoted(formatted(texts.probe_no_h264_decoder, n_edition_hint)));
  EXPECT_EQ(v["motivoWma"], quoted(formatted(texts.probe_no_wma_decoder, n_edition_hint)));
  EXPECT_TRUE(m.tests_run.empty()) << "no test encode without the MPEG-4 writer";
  for (const char* key : {"h264Codifica", "aacCodifica", "aacCodificaMono", "quadrosPrevia"}) EXPECT_EQ(v[key], "false");
}

TEST_F(Probe, EncodersThatAreNotListedOrThatFail) {
  {
    machine m;  // Wine's Media Foundation: decoders, no encoders
    m.h264_encoder = m.aac_encoder = false;
    auto v = run(m);
    // The writer is present here, so the reason names the encoder instead.
    EXPECT_EQ(v["motivoH264Codifica"], quoted(formatted(platform_texts().probe_no_h264_encoder, update_hint)));
    EXPECT_EQ(v["motivoAacCodifica"], quoted(formatted(platform_texts().probe_no_aac_encoder, update_hint)));
    EXPECT_TRUE(m.tests_run.empty());
  }
  {
    machine m;  // an H.264 encoder that refuses the 128 × 96 test type, and a failing stereo AAC test
    m.h264 = {false, "este Windows não trouxe o codificador H.264 (prova: ligar a entrada). x [HRESULT 0xC00D36B4]"};
    m.aac_stereo = {false, "o codificador AAC recusou os dados (ao gravar o áudio)"};
    auto v = run(m);
    EXPECT_EQ(v["h264Codifica"], "false");
    EXPECT_EQ(v["motivoH264Codifica"], quoted(m.h264.reason));
    EXPECT_EQ(v["aacCodifica"], "false");
    EXPECT_EQ(v["motivoAacCodifica"], quoted(m.aac_stereo.reason));
    EXPECT_EQ(v["aacCodificaMono"], "false");
    // Mono is reported as false without a reason of its own; the stereo reason above already tells
    // why.
    EXPECT_EQ(v["motivoAacMono"], "\"\"");
    EXPECT_EQ(m.tests_run, (std::vector<std::string>{"h264", "aac2"})) << "no mono test after a failed stereo one";
  }
}

TEST_F(Probe, PictureExtensions) {
  const std::string no_heif = quoted(platform_texts().probe_no_heif);
  struct row {
    const char* what;
    bool images, listable;
    std::vector<guid> containers;
    bool hevc;
    const char *wic, *tiff, *heic, *webp, *ready;
    // Already quoted, unlike the bare true and false of the columns before it, because it is
    // compared with the raw value.
    std::string motivo_heic;
  } rows[] = {
      {"HEIF without HEVC", true, true, {image_guids::container_heif}, false, "true", "false", "true", "false", "false",
       quoted(platform_texts().probe_heif_without_hevc)},
      {"only the built-in decoders", true, true, {image_guids::container_tiff, image_guids::container_png}, true, "true",
       "true", "false", "false", "false", no_heif},
      {"decoders not listable", true, false, {image_guids::container_heif}, true, "true", "false", "false", "false",
       "false", no_heif},
      {"no imaging component", false, true, {}, true, "false", "false", "false", "false", "false", "\"\""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    machine m;
    m.images = r.images;
    m.containers_listable = r.listable;
    m.containers = r.containers;
    // wicHeicPronto needs the HEIF container and the HEVC decoder together. The first row lacks
    // HEVC and the second lacks HEIF, so both give false; the complete Windows test covers true.
    m.decoders[media_guids::video_hevc.data1] = r.hevc;
    auto v = run(m);
    EXPECT_EQ(v["wic"], r.wic);
    EXPECT_EQ(v["wicTiff"], r.tiff);
    EXPECT_EQ(v["wicHeic"], r.heic);
    EXPECT_EQ(v["wicWebp"], r.webp);
    EXPECT_EQ(v["wicHeicPronto"], r.ready);
    EXPECT_EQ(v["motivoHeic"], r.motivo_heic);
    if (!r.images) EXPECT_EQ(v["motivoWic"], quoted("o Windows não iniciou o componente de imagens (WIC)"));
  }
}

TEST_F(Probe, ReasonsAreEscapedAndCut) {
  machine m;
  m.h264 = {false, "aspas \" barra \\ linha\nfim"};
  m.aac_stereo = {false, std::string(600, 'x')};
  auto v = run(m);
  EXPECT_EQ(v["motivoH264Codifica"], "\"aspas \\\" barra \\\\ linha\\u000afim\"");
  // Of the 600 characters 479 remain; with its two quotes the raw value is 481 long.
  EXPECT_EQ(v["motivoAacCodifica"], quoted(std::string(479, 'x')));
}

}  // namespace
}  // namespace vortaline::media
