// "--decodificar-audio" run as a process on media made with ffmpeg at test time: the WAV it
// writes, its samples against ffmpeg's own decode of the same file, the ranges, the length
// check, and what a failed run leaves behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ffmpeg_fixtures_linux.h"
#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

namespace fs = std::filesystem;

// Media files are made once for the whole suite, and each test then decodes them into a folder of
// its own and examines what is left there. A successful run is checked through the WAV's header,
// its length and its samples; a failed one through its exit code, its error line and the absence
// of output. The fixtures have known durations and sample rates, so the expected sizes can be
// worked out from the header fields instead of being stored.
const std::string midia = VORTALINE_MIDIA;


// Reads four bytes at any offset; memcpy avoids an unaligned load. The bytes are taken in the
// machine's own order, which matches the WAV's on a little-endian host. The caller must know that
// at + 4 lies inside the string, so the tests first assert more than 44 bytes.
std::uint32_t le32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

std::uint16_t le16(const std::string& b, std::size_t at) {
  std::uint16_t v = 0;
  std::memcpy(&v, b.data() + at, 2);
  return v;
}

// Keeps the costly encoded inputs in static members shared by the tests, and the output folder in
// a plain member that is new for each test. `made` carries the result of the shared setup, and a
// test must assert it before it uses an input.
class DecodificarAudio : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files = std::make_unique<ffmpeg_fixtures>("decodificar");
    folder = files->folder();
    // amerge joins two mono tones into one stereo stream, 440 Hz in one channel and 660 Hz in the
    // other. Swapped or wrongly mixed channels therefore change the samples.
    const std::string two_tones = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=5 -f lavfi "
                                  "-i sine=frequency=660:sample_rate=44100:duration=5 -filter_complex amerge=inputs=2 ";
    // The && chain stops at the first file ffmpeg fails to make and leaves `made` false, so the
    // tests fail at their first assertion and not on a missing input.
    made = files->make("musica.m4a", two_tones + "-c:a aac") && files->make("musica.mp3", two_tones + "-c:a libmp3lame") &&
           files->make("video.mp4", "-f lavfi -i testsrc=size=320x180:rate=30:duration=3 -f lavfi "
                                    "-i sine=frequency=300:sample_rate=48000:duration=3 -c:v libx264 -c:a aac -ac 2 -shortest") &&
           files->make("mudo.mp4", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -c:v libx264") &&
           files->make("longa.m4a", "-f lavfi -i sine=frequency=500:sample_rate=44100:duration=30 -c:a aac");
    // Plain PCM in Matroska: the file states its duration up front, and its bytes run evenly
    // through the time, so cutting the file at a fraction cuts the sound at that fraction.
    for (const std::string seconds : {"100", "20"})
      made = made && files->make("pcm" + seconds + ".mkv", "-f lavfi -i sine=frequency=400:sample_rate=8000:duration=" +
                                                             seconds + " -c:a pcm_s16le");
    // Plain text under a video's name, with non-ASCII letters in it: the converter has to refuse
    // the content and also print the path intact.
    std::ofstream(folder + "/ção.mp4") << "isto não é um vídeo\n";
  }
  static void TearDownTestSuite() { files.reset(); }
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so it needs this writable string; its result is copied
    // into `out` before the string goes away.
    std::string pattern = folder + "/saida-XXXXXX";
    out = mkdtemp(pattern.data());
  }
  static process_result decode(const std::string& input, const std::string& output, const std::string& channels,
                               const std::string& rate, process_options options = {}) {
    return run_process(midia, {"--decodificar-audio", input, output, "--canais", channels, "--taxa", rate}, options);
  }
  // Directory order is unspecified, and the names are not sorted. That is enough while the
  // expected lists hold one name or none.
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    return names;
  }
  static inline std::unique_ptr<ffmpeg_fixtures> files;
  static inline std::string folder;
  static inline bool made = false;
  std::string out;
};

TEST_F(DecodificarAudio, WritesAWaveWithTheAskedFormatAndSizes) {
  ASSERT_TRUE(made);
  process_result p = decode(folder + "/musica.m4a", out + "/som.wav", "2", "48000");
  ASSERT_EQ(p.exit_code, 0) << p.out;
  std::vector<std::string> lines = lines_of(p.out);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.front(), "p 0.000");
  EXPECT_EQ(lines[lines.size() - 2], "p 1.000");
  std::string wav = read_file(out + "/som.wav");
  // The expected line is built from the file itself. Two channels of 2 bytes at 48000 Hz make
  // 192000 bytes per second, and the 44 header bytes are not sound.
  EXPECT_EQ(lines.back(), "ok bytes=" + std::to_string(wav.size()) + " duracao=" +
                              [&] {
                                char t[32];
                                std::snprintf(t, sizeof t, "%.3f", (wav.size() - 44) / 192000.0);
                                return std::string(t);
                              }() +
                              " canais=2 taxa=48000");
  // The bound leaves out the last two lines, "p 1.000" and "ok", so 1.000 may appear only once, at
  // the end.
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) ASSERT_EQ(lines[i].rfind("p 0.", 0), 0u) << lines[i];
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own 8-byte tag and length, and the data size below leaves out the
  // whole 44-byte header. Both must match the finished file, although its length is known only
  // after decoding.
  EXPECT_EQ(le32(wav, 4), wav.size() - 8);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(wav, 16), 16u);
  EXPECT_EQ(le16(wav, 20), 1u);
  EXPECT_EQ(le16(wav, 22), 2u);
  EXPECT_EQ(le32(wav, 24), 48000u);
  // Bytes per second is 48000 * 4, where 4 is the frame size in the next field: 2 channels of 16
  // bits.
  EXPECT_EQ(le32(wav, 28), 192000u);
  EXPECT_EQ(le16(wav, 32), 4u);
  EXPECT_EQ(le16(wav, 34), 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(le32(wav, 40), wav.size() - 44);
  EXPECT_NEAR((wav.size() - 44) / 192000.0, 5.0, 0.05);
  EXPECT_EQ(outputs(), std::vector<std::string>{"som.wav"}) << "no temporary file is left";
}

// Both sides resample with libswresample's defaults, so after the resampler's first filter length
// the samples agree.
TEST_F(DecodificarAudio, SamplesMatchAnIndependentDecodeOfTheSameFile) {
  ASSERT_TRUE(made);
  struct row {
    const char* file;
    int channels, rate;
  };
  const row rows[] = {
      {"musica.m4a", 1, 22050}, {"musica.m4a", 2, 48000}, {"musica.mp3", 1, 16000},
      {"musica.mp3", 2, 44100}, {"video.mp4", 2, 44100},  {"video.mp4", 1, 8000},
  };
  for (const auto& r : rows) {
    std::string label = std::string(r.file) + " " + std::to_string(r.channels) + "/" + std::to_string(r.rate);
    SCOPED_TRACE(label);
    std::string ours = out + "/nosso.wav", theirs = out + "/deles.raw";
    process_result p = decode(folder + "/" + r.file, ours, std::to_string(r.channels), std::to_string(r.rate));
    ASSERT_EQ(p.exit_code, 0) << p.out;
    // ffmpeg writes raw 16-bit samples without a header, so only the converter's file has 44 bytes
    // to drop before the two are compared.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + folder + "/" + r.file + " -ac " +
                           std::to_string(r.channels) + " -ar " + std::to_string(r.rate) + " -f s16le " + theirs)
                              .c_str()),
              0);
    std::string a = read_file(ours).substr(44), b = read_file(theirs);
    EXPECT_EQ(a.size(), b.size());
    // Counted in single samples, not frames or bytes: 48000 Hz stereo gives 2400 * 2 = 4800 values
    // to skip, and the loop's 2 * i turns an index into a byte offset.
    std::size_t skip = static_cast<std::size_t>(r.rate / 20) * r.channels;  // the first 50 ms
    std::size_t count = std::min(a.size(), b.size()) / 2;
    int worst = 0;
    for (std::size_t i = skip; i < count; ++i) {
      std::int16_t x, y;
      std::memcpy(&x, a.data() + 2 * i, 2);
      std::memcpy(&y, b.data() + 2 * i, 2);
      // x - y is computed as int, so even 32767 against -32768 gives 65535 without overflow.
      worst = std::max(worst, std::abs(x - y));
    }
    EXPECT_LE(worst, 2);
  }
}

TEST_F(DecodificarAudio, ChannelsAndRatesOutsideTheRangeAreRefused) {
  ASSERT_TRUE(made);
  struct row {
    const char* channels;
    const char* rate;
    int exit_code;
  };
  // The pairs sit on both sides of each limit: 7999 and 192001 are refused, 8000 and 192000 are
  // accepted, and 3 channels is one too many.
  const row rows[] = {
      {"3", "44100", 2}, {"2", "7999", 2}, {"1", "192001", 2}, {"1", "8000", 0}, {"2", "192000", 0},
  };
  const std::string refused = "erro USO 0x00000000 canais (1 ou 2) ou taxa de amostragem fora do que este conversor grava\n";
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.channels) + "/" + r.rate);
    process_result p = decode(folder + "/musica.mp3", out + "/faixa.wav", r.channels, r.rate);
    EXPECT_EQ(p.exit_code, r.exit_code) << p.out;
    if (r.exit_code == 2) {
      EXPECT_EQ(p.out, refused);
    } else {
      std::string wav = read_file(out + "/faixa.wav");
      ASSERT_GT(wav.size(), 44u);
      EXPECT_EQ(le32(wav, 24), static_cast<std::uint32_t>(std::atoi(r.rate)));
      // Bytes per second is 2 * channels * rate, from 16000 for mono at 8000 Hz to 768000 for
      // stereo at 192000 Hz; both must come to about 5 s.
      EXPECT_NEAR((wav.size() - 44) / (2.0 * std::atoi(r.channels) * std::atoi(r.rate)), 5.0, 0.06);
    }
  }
}

// The decoded length may fall short of the stated one by 5 % of it, and never less than 2 s.
TEST_F(DecodificarAudio, AFileCutShortPassesWithinTheTolerance) {
  ASSERT_TRUE(made);
  struct row {
    int stated;
    double held;
    int exit_code;
  };
  // For 100 s the margin is 5 s, so 96.4 passes and 94 does not. For 20 s, 5 % would be only 1 s
  // and the 2 s minimum applies, so 18.3 passes and 17.6 does not.
  const row rows[] = {{100, 96.4, 0}, {100, 94, 14}, {20, 18.3, 0}, {20, 17.6, 14}};
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.stated) + " s stated, " + std::to_string(r.held) + " s held");
    std::string whole = read_file(folder + "/pcm" + std::to_string(r.stated) + ".mkv");
    std::string input = out + "/cortada.mkv", output = out + "/inteira.wav";
    std::ofstream(input, std::ios::binary) << whole.substr(0, static_cast<std::size_t>(whole.size() * r.held / r.stated));
    process_result p = decode(input, output, "1", "8000");
    EXPECT_EQ(p.exit_code, r.exit_code) << p.out;
    if (r.exit_code == 14) {
      char stated[64];
      // The decoded length in the middle of the message depends on where the cut fell, so only the
      // text before it and this ending, such as " s e o arquivo 100.0 s", are compared.
      std::snprintf(stated, sizeof stated, " s e o arquivo %d.0 s", r.stated);
      std::string line = lines_of(p.out).back();
      EXPECT_EQ(line.rfind("erro SAIDA_REPROVADA 0x00000000 o áudio decodificado dura ", 0), 0u) << line;
      EXPECT_EQ(line.substr(line.size() - std::strlen(stated)), stated);
      EXPECT_EQ(outputs(), std::vector<std::string>{"cortada.mkv"}) << "neither the output nor its temporary file";
    } else {
      EXPECT_NEAR((fs::file_size(output) - 44) / 16000.0, r.held, 0.2);
      // The next row may expect a failure that leaves only "cortada.mkv", so this good output has
      // to go first.
      fs::remove(output);
    }
  }
}

// The runs aim at the test's own output folder, and the single check at the end covers them all.
// The altered input goes into the shared folder so that it is not counted as a leftover.
TEST_F(DecodificarAudio, FailuresLeaveNoFileBehind) {
  ASSERT_TRUE(made);
  process_result silent = decode(folder + "/mudo.mp4", out + "/x.wav", "2", "44100");
  EXPECT_EQ(silent.exit_code, 13);
  EXPECT_EQ(silent.out, "erro SEM_TRILHA 0x00000000 o arquivo não tem trilha de áudio\n");

  process_result unreadable = decode(folder + "/ção.mp4", out + "/x.wav", "2", "44100");
  EXPECT_EQ(unreadable.exit_code, 7);
  EXPECT_EQ(unreadable.out.rfind("erro ENTRADA_ILEGIVEL 0xC00D36C4 o sistema não abriu «" + folder +
                                     "/ção.mp4» como áudio",
                                 0),
            0u)
      << unreadable.out;

  // A sound codec this build cannot decode: the PCM track renamed.
  std::string pcm = read_file(folder + "/pcm20.mkv");
  std::size_t at = pcm.find("A_PCM/INT/LIT");
  ASSERT_NE(at, std::string::npos);
  // Both names have 13 characters. Matroska stores the length of each element, so a replacement of
  // another length would damage the file's structure and test a different failure.
  pcm.replace(at, 13, "A_VORTALINE/X");
  std::ofstream(folder + "/desconhecido.mkv", std::ios::binary) << pcm;
  process_result no_decoder = decode(folder + "/desconhecido.mkv", out + "/x.wav", "2", "44100");
  EXPECT_EQ(no_decoder.exit_code, 6);
  EXPECT_EQ(no_decoder.out,
            "erro SEM_DECODIFICADOR 0xC00D5212 não há decodificador para o áudio deste arquivo (não há codec instalado "
            "para este formato)\n")
      << "what is missing, and no Windows advice";

  // "falta" does not exist and must not be created either, since the final check would list it.
  process_result no_folder = decode(folder + "/musica.mp3", out + "/falta/x.wav", "2", "44100");
  EXPECT_EQ(no_folder.exit_code, 8);
  EXPECT_NE(no_folder.out.find("não foi possível criar o WAV de saída"), std::string::npos) << no_folder.out;

  // Cancelled by closing standard input: neither the WAV nor its temporary file stays.
  process_options closed;
  closed.stdin_mode = process_options::input::closed_now;
  // The 30 s input leaves decoding still to do when the closed standard input is noticed; a
  // finished run would exit with 0 and keep its WAV.
  process_result cancelled =
      run_process(midia, {"--decodificar-audio", folder + "/longa.m4a", out + "/x.wav", "--canais", "2", "--taxa",
                          "44100", "--cancelar-por-stdin"},
                  closed);
  EXPECT_EQ(cancelled.exit_code, 9);
  EXPECT_EQ(lines_of(cancelled.out).back(), "erro CANCELADO 0x00000000 cancelado");
  EXPECT_TRUE(outputs().empty());
}

}  // namespace
}  // namespace vortaline::media::testing
