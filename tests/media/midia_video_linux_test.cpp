// "--video" run as a process on media made with ffmpeg at test time, and what it wrote checked
// with ffprobe: the codec and profile, the size, the key frames, the rotation, the duration, the
// bit rate and the sound, and the refusals that leave no file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include "ffprobe_view.h"
#include "ffmpeg_fixtures_linux.h"
#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

namespace fs = std::filesystem;

// The "key=value" pairs of the ok line.
std::map<std::string, std::string> ok_fields(const std::string& line) {
  std::map<std::string, std::string> out;
  std::stringstream words(line);
  std::string word;
  while (words >> word) {
    std::size_t eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

class VideoCompression : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files = std::make_unique<ffmpeg_fixtures>("video");
    folder = files->folder();
  }

  // Each file is made the first time a test asks for it, so a test run on its own (as CTest runs
  // them) makes only what it reads.
  static bool make(const std::string& name) {
    const std::string x264 = " -c:v libx264 -preset ultrafast -crf 30 ";
    const std::string stereo48 = " -f lavfi -i sine=frequency=440:sample_rate=48000:duration=";
    // Noise with fixed seeds, so every build encodes the same clips and the bit rates compared
    // below do not move from run to run.
    const std::string noise48 = " -f lavfi -i anoisesrc=sample_rate=48000:amplitude=0.3:seed=11:duration=";
    const std::string moving_noise = " -vf noise=alls=12:allf=t:all_seed=12";
    const std::string out = " " + folder + "/" + name;
    const std::map<std::string, std::vector<std::string>> recipes = {
        // Moving noise, so the encoder has to spend its bit rate on pictures and not on filler.
        {"hd.mp4",
         {"-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=3" + noise48 + "3" + moving_noise + x264 +
          "-pix_fmt yuv420p -c:a aac -ac 2" + out}},
        // Portrait frames with the matrix that turns them 90° clockwise (ffmpeg's "rotate" 270).
        {"retrato.mp4",
         {"-f lavfi -i testsrc2=size=1080x1920:rate=30:duration=1" + x264 + "-pix_fmt yuv420p " + folder +
              "/deitado.mp4",
          "-i " + folder + "/deitado.mp4 -c copy -metadata:s:v:0 rotate=270" + out}},
        // Odd and tiny sizes need 4:4:4 to be encoded at all.
        {"impar.mp4", {"-f lavfi -i testsrc=size=1281x721:rate=30:duration=2" + x264 + "-pix_fmt yuv444p" + out}},
        {"minimo.mp4", {"-f lavfi -i testsrc=size=16x16:rate=30:duration=0.5" + x264 + "-pix_fmt yuv444p" + out}},
        {"estreito.mp4", {"-f lavfi -i testsrc=size=15x20:rate=30:duration=0.5" + x264 + "-pix_fmt yuv444p" + out}},
        // 25 frames per second, mono 44.1 kHz sound.
        {"pal.mp4",
         {"-f lavfi -i testsrc2=size=160x90:rate=25:duration=10.2 -f lavfi "
               "-i anoisesrc=sample_rate=44100:amplitude=0.3:seed=13:duration=10.2" +
          moving_noise + x264 + "-pix_fmt yuv420p -c:a aac" + out}},
        // Sound that stops 2 s and 1 s before the picture.
        {"audio-2s-antes.mp4", {"-f lavfi -i testsrc2=size=160x90:rate=30:duration=4" + stereo48 + "2" + x264 +
                                "-pix_fmt yuv420p -c:a aac -ac 2" + out}},
        {"audio-1s-antes.mp4", {"-f lavfi -i testsrc2=size=160x90:rate=30:duration=4" + stereo48 + "3" + x264 +
                                "-pix_fmt yuv420p -c:a aac -ac 2" + out}},
        // Sound whose packets jump 0.5 s ahead after its first second.
        {"audio-lacuna.mkv", {"-f lavfi -i testsrc2=size=160x90:rate=30:duration=3" + stereo48 + "2" + x264 +
                              "-pix_fmt yuv420p -c:a aac -ac 2 -af \"asetpts='if(gte(T,1),PTS+0.5/TB,PTS)'\"" + out}},
        {"duas-trilhas-audio.mkv",
         {"-f lavfi -i testsrc2=size=160x90:rate=25:duration=1 -f lavfi -i sine=duration=1 -f lavfi -i "
               "sine=frequency=880:duration=1 -map 0 -map 1 -map 2" +
          x264 + "-pix_fmt yuv420p -c:a aac" + out}},
        {"duas-trilhas-video.mkv",
         {"-f lavfi -i testsrc2=size=160x90:rate=25:duration=1 -f lavfi -i testsrc=size=64x64:rate=25:duration=1 "
               "-f lavfi -i sine=duration=1 -map 0 -map 1 -map 2" +
          x264 + "-pix_fmt yuv420p -c:a aac" + out}},
        {"so-audio.m4a", {"-f lavfi -i sine=duration=1 -c:a aac" + out}},
    };
    auto recipe = recipes.find(name);
    if (recipe == recipes.end()) return false;
    for (const std::string& command : recipe->second)
      if (!files->run(command)) return false;
    return true;
  }
  static void TearDownTestSuite() { files.reset(); }
  static std::string at(const std::string& name) {
    auto [entry, fresh] = made.try_emplace(name, false);
    if (fresh) entry->second = make(name);
    if (!entry->second) ADD_FAILURE() << "could not make " << name;
    return folder + "/" + name;
  }

  // Runs the converter into a fresh folder of its own.
  struct run {
    temp_dir dir;
    process_result result;
    std::string output() const { return dir / "saida.mp4"; }
  };
  static std::unique_ptr<run> compress(const std::string& input, std::vector<std::string> options,
                                       const process_options& how = {}) {
    auto r = std::make_unique<run>();
    std::vector<std::string> args = {"--video", at(input), r->output()};
    args.insert(args.end(), options.begin(), options.end());
    r->result = run_process(midia_program(), args, how);
    return r;
  }

  static inline std::unique_ptr<ffmpeg_fixtures> files;
  static inline std::string folder;
  static inline std::map<std::string, bool> made;
};

// The written files of the main cases, each checked against its input with ffprobe.
TEST_F(VideoCompression, WrittenFilesAsFfprobeSeesThem) {
  struct row {
    const char* input;
    std::vector<std::string> options;
    long width, height;
    int rotation;
    long key_frame_interval;
    const char* kbps_audio;  // as the ok line reports it
    long audio_rate;         // 0: no sound track
    int audio_channels;
    // The bit rate is held over the file by a one-second buffer: clips of a second or less end
    // before it settles, so theirs is not compared.
    bool rate_held;
  };
  const row rows[] = {
      {"hd.mp4", {"--lado", "720", "--kbps-video", "1500", "--kbps-audio", "100"}, 1280, 720, 0, 60, "128", 48000, 2, true},
      {"retrato.mp4", {"--lado", "720", "--kbps-video", "1000"}, 720, 1280, 90, 60, "0", 0, 0, false},
      {"impar.mp4", {"--kbps-video", "800"}, 1280, 720, 0, 60, "0", 0, 0, true},
      {"minimo.mp4", {"--kbps-video", "50"}, 16, 16, 0, 60, "0", 0, 0, false},
      {"pal.mp4", {"--kbps-video", "300", "--kbps-audio", "500"}, 160, 90, 0, 50, "192", 44100, 1, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    auto job = compress(r.input, r.options);
    const process_result& p = job->result;
    ASSERT_EQ(p.exit_code, 0) << p.out;
    std::vector<std::string> lines = lines_of(p.out);
    ASSERT_GE(lines.size(), 3u) << p.out;
    EXPECT_EQ(lines.front(), "p 0.000");
    EXPECT_EQ(lines[lines.size() - 2], "p 1.000");
    double last = 0;
    for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
      ASSERT_EQ(lines[i].rfind("p 0.", 0), 0u) << lines[i];
      double progress = std::atof(lines[i].c_str() + 2);
      EXPECT_GE(progress - last, 0.004 - 1e-9) << lines[i];
      last = progress;
    }
    auto ok = ok_fields(lines.back());
    ASSERT_EQ(lines.back().rfind("ok bytes=", 0), 0u) << lines.back();
    EXPECT_EQ(ok["largura"], std::to_string(r.width));
    EXPECT_EQ(ok["altura"], std::to_string(r.height));
    EXPECT_EQ(ok["kbps_audio"], r.kbps_audio);
    EXPECT_EQ(ok["kbps_video"], r.options[r.options.size() - (r.audio_rate ? 3 : 1)]);
    EXPECT_EQ(ok["bytes"], std::to_string(fs::file_size(job->output())));
    EXPECT_EQ(job->dir.names(), std::vector<std::string>{"saida.mp4"});

    ffprobe_file in = ffprobe(at(r.input));
    ffprobe_file out = ffprobe(job->output());
    ASSERT_TRUE(in.read && out.read);
    const ffprobe_stream* video = out.first("video");
    const ffprobe_stream* source = in.first("video");
    ASSERT_TRUE(video && source);
    EXPECT_EQ(video->codec, "h264");
    EXPECT_EQ(video->profile, "Main");
    EXPECT_EQ(video->width, r.width);
    EXPECT_EQ(video->height, r.height);
    EXPECT_EQ(video->rotation, r.rotation);
    EXPECT_EQ(video->rotation, source->rotation);
    EXPECT_EQ(video->packets, source->packets);
    EXPECT_EQ(ok["quadros"], std::to_string(source->packets));
    // Key frames exactly every two seconds of frames, and nowhere else.
    const double frame = 2.0 / r.key_frame_interval;
    std::vector<double> expected_keys;
    for (long k = 0; k < video->packets; k += r.key_frame_interval) expected_keys.push_back(k * frame);
    ASSERT_EQ(video->key_times.size(), expected_keys.size());
    for (std::size_t k = 0; k < expected_keys.size(); ++k) EXPECT_NEAR(video->key_times[k], expected_keys[k], frame / 4);
    // Within one frame of the input, for the picture and for the whole file.
    EXPECT_NEAR(video->duration, source->duration, frame);
    EXPECT_NEAR(out.duration, in.duration, frame);
    EXPECT_NEAR(std::atof(ok["duracao"].c_str()), out.duration, 0.0015);
    // The video bit rate over the whole file, within 10 % of the request.
    const double asked = std::atof(r.options[r.options.size() - (r.audio_rate ? 3 : 1)].c_str()) * 1000;
    if (r.rate_held) {
      EXPECT_NEAR(video->bit_rate(), asked, asked * 0.10);
    }
    const ffprobe_stream* audio = out.first("audio");
    EXPECT_EQ(out.streams.size(), r.audio_rate ? 2u : 1u);
    if (r.audio_rate != 0) {
      ASSERT_TRUE(audio);
      EXPECT_EQ(audio->codec, "aac");
      EXPECT_EQ(audio->profile, "LC");
      EXPECT_EQ(audio->sample_rate, r.audio_rate);
      EXPECT_EQ(audio->channels, r.audio_channels);
      // libavcodec's AAC encoder aims at the rate on average but overshoots noise decoded from
      // AAC by 13 to 16 %, the same with ffmpeg's own command: the sound is held to what ffmpeg
      // gives for the same input at the same rate (the neighbouring steps are 32 kbit/s away).
      const std::string reference = folder + "/referencia-" + r.input + ".m4a";
      ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -i " + at(r.input) +
                             " -vn -c:a aac -b:a " + r.kbps_audio + "k " + reference)
                                .c_str()),
                0);
      ffprobe_file expected = ffprobe(reference);
      const ffprobe_stream* expected_audio = expected.first("audio");
      ASSERT_TRUE(expected_audio);
      EXPECT_NEAR(audio->bit_rate(), expected_audio->bit_rate(), expected_audio->bit_rate() * 0.03);
      const double kbps = std::atof(r.kbps_audio) * 1000;
      EXPECT_NEAR(audio->bit_rate(), kbps, kbps * 0.20);
    }
  }
}

// Refusals: the code, the line, and nothing written.
TEST_F(VideoCompression, RefusedInputsLeaveNothing) {
  struct row {
    const char* input;
    int code;
    const char* line;
  };
  const row rows[] = {
      {"estreito.mp4", 7, "erro ENTRADA_ILEGIVEL 0x00000000 o vídeo informa um tamanho impossível (15x20)"},
      {"duas-trilhas-audio.mkv", 7,
       "erro ENTRADA_ILEGIVEL 0x00000000 o vídeo tem 2 trilhas de áudio e só a primeira entraria no arquivo "
       "compactado — a fala pode estar nas outras. O vídeo não foi compactado: junte as trilhas de áudio em outro "
       "programa e tente de novo"},
      {"so-audio.m4a", 13, "erro SEM_TRILHA 0x00000000 o arquivo não tem trilha de vídeo"},
      {"audio-2s-antes.mp4", 14,
       "erro SAIDA_REPROVADA 0x00000000 o áudio termina em 2.0 s e o vídeo em 4.0 s: o áudio ficaria cortado, o "
       "vídeo não foi compactado"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.input);
    auto job = compress(r.input, {"--kbps-video", "200"});
    EXPECT_EQ(job->result.exit_code, r.code) << job->result.out;
    ASSERT_FALSE(lines_of(job->result.out).empty());
    EXPECT_EQ(lines_of(job->result.out).back(), r.line);
    EXPECT_EQ(job->dir.names(), std::vector<std::string>{});
  }
}

// A writer that cannot create its file: on Linux a missing folder; it stands for Windows' MP4
// writer refusing the file, as this Wine's refuses every one (its E_INVALIDARG).
TEST_F(VideoCompression, AWriterThatCannotCreateTheFile) {
  temp_dir dir;
  process_result p =
      run_process(midia_program(), {"--video", at("pal.mp4"), dir / "falta/saida.mp4", "--kbps-video", "300"});
  EXPECT_EQ(p.exit_code, 8) << p.out;
  EXPECT_EQ(p.out,
            "erro SAIDA_NAO_GRAVOU 0x80070003 não foi possível criar o arquivo de saída (o escritor de MP4 recusou) "
            "(pasta não encontrada)\n");
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

TEST_F(VideoCompression, SoundEndingOneSecondEarlyIsKept) {
  auto job = compress("audio-1s-antes.mp4", {"--kbps-video", "200"});
  ASSERT_EQ(job->result.exit_code, 0) << job->result.out;
  ffprobe_file out = ffprobe(job->output());
  ASSERT_TRUE(out.first("audio") && out.first("video"));
  EXPECT_NEAR(out.first("audio")->duration, 3.0, 0.05);
  EXPECT_NEAR(out.first("video")->duration, 4.0, 1.0 / 30);
}

TEST_F(VideoCompression, ASecondVideoTrackIsLeftOutWithAWarning) {
  auto job = compress("duas-trilhas-video.mkv", {"--kbps-video", "200"});
  ASSERT_EQ(job->result.exit_code, 0) << job->result.out;
  std::vector<std::string> lines = lines_of(job->result.out);
  EXPECT_EQ(lines.front(), "aviso trilhas o arquivo tem 2 trilhas de vídeo; só a primeira entrou no arquivo compactado");
  EXPECT_EQ(lines[1], "p 0.000");
  ffprobe_file out = ffprobe(job->output());
  ASSERT_EQ(out.streams.size(), 2u);
  ASSERT_TRUE(out.first("audio") && out.first("video"));
  EXPECT_EQ(out.first("video")->width, 160) << "the first track";
}

// The sound's packets follow one another without a hole, from the time of its first sample.
TEST_F(VideoCompression, GapsInTheSoundAreClosed) {
  // Every sound packet is a key packet, so their times are all listed.
  ffprobe_file in = ffprobe(at("audio-lacuna.mkv"));
  ASSERT_TRUE(in.first("audio"));
  const std::vector<double>& before = in.first("audio")->key_times;
  ASSERT_GT(before.size(), 10u);
  double widest = 0;
  for (std::size_t i = 1; i < before.size(); ++i) widest = std::max(widest, before[i] - before[i - 1]);
  ASSERT_GT(widest, 0.4) << "the input has its hole";
  auto job = compress("audio-lacuna.mkv", {"--kbps-video", "200"});
  ASSERT_EQ(job->result.exit_code, 0) << job->result.out;
  ffprobe_file out = ffprobe(job->output());
  ASSERT_TRUE(out.first("audio"));
  const std::vector<double>& after = out.first("audio")->key_times;
  ASSERT_GT(after.size(), 10u);
  for (std::size_t i = 1; i < after.size(); ++i)
    ASSERT_NEAR(after[i] - after[i - 1], 1024.0 / 48000, 1e-4) << "packet " << i;
  // Two seconds of sound stay two seconds long.
  EXPECT_NEAR(out.first("audio")->duration, 2.0, 0.05);
}

TEST_F(VideoCompression, ACancelLeavesNothing) {
  process_options how;
  how.stdin_mode = process_options::input::closed_now;
  // A small picture: its set-up is quick even on a busy machine, so the cancel is seen by the
  // job's own loop (which deletes its file) and never by the watchdog's forced end (which would
  // leave it), and ten seconds of it take long enough to be cancelled halfway.
  auto job = compress("pal.mp4", {"--kbps-video", "300", "--cancelar-por-stdin"}, how);
  EXPECT_EQ(job->result.exit_code, 9) << job->result.out;
  EXPECT_EQ(lines_of(job->result.out).back(), "erro CANCELADO 0x00000000 cancelado");
  EXPECT_EQ(job->dir.names(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vortaline::media::testing
