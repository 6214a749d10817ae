#pragma once
// The capability probe behind "--sondar": what this machine's media platform can encode and
// decode, and why not where it cannot, as one JSON line. Every failure becomes a false value and
// a reason text; the probe never fails. What it asks of the machine goes through probe_system, so
// that machines without an encoder, without the media platform or without the picture
// extensions can be stood in for.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "media/json_builder.h"
#include "media/platform/imaging.h"
#include "media/platform/transforms.h"

namespace vortaline::media {

class job_control;

// Reason texts are cut to these many bytes.
constexpr std::size_t probe_media_reason_limit = 479;
constexpr std::size_t probe_picture_reason_limit = 319;
constexpr std::size_t probe_version_limit = 63;

struct probe_result {
  std::string windows;
  bool edicao_n = false;
  bool media_foundation = false;
  bool mp4 = false;
  bool h264_codifica = false;
  bool h264_decodifica = false;
  bool hevc_decodifica = false;
  bool aac_codifica = false;
  bool aac_codifica_mono = false;
  bool aac_decodifica = false;
  bool wic = false;
  bool wic_tiff = false;
  bool wic_heic = false;
  bool wic_heic_pronto = false;
  bool wma_decodifica = false;
  bool wic_webp = false;
  bool quadros_previa = false;
  std::string motivo_media_foundation;
  std::string motivo_h264_codifica;
  std::string motivo_h264_decodifica;
  std::string motivo_hevc;
  std::string motivo_aac_codifica;
  std::string motivo_aac_mono;
  std::string motivo_wic;
  std::string motivo_heic;
  std::string motivo_wma;
};

// The outcome of one test encode.
struct probe_test {
  bool ok = false;
  std::string reason;
};

// What the probe asks of the machine; each call is the real one unless a test stands in for it.
class probe_system {
 public:
  // The real test encodes name their file as `job`'s temporary file and stop as it says.
  explicit probe_system(job_control& job) : job_(job) {}
  virtual ~probe_system() = default;
  virtual std::string windows_version();
  virtual bool n_edition();
  virtual const char* hint();
  // 0 once the media platform is started, otherwise the recorded error's code.
  virtual int start_media_platform();
  virtual bool mp4_writer();
  virtual bool listed(const guid& category, const guid& major, const guid& subtype, transform_match match);
  virtual probe_test h264_test();
  virtual probe_test aac_test(std::uint32_t channels);
  // 0 with a factory, otherwise the recorded error's code.
  virtual int image_factory_for_probe(std::unique_ptr<image_factory>* factory);

 private:
  job_control& job_;
};

// Runs every step of the probe; the errors it records are cleared again.
probe_result run_probe(probe_system& system);

// The JSON line without its "\n".
void probe_json(const probe_result& result, json_builder& json);

// The test encodes in the temporary folder: 30 NV12 pictures of 128 × 96 as H.264 at 200 kbit/s,
// and one second of 16-bit PCM at 44100 Hz as AAC at 96 kbit/s. The test file never survives.
probe_test h264_test_encode(job_control& job);
probe_test aac_test_encode(job_control& job, std::uint32_t channels);

}  // namespace vortaline::media
