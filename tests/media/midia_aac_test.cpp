// "--aac" run as a process, written once for both builds. The WAV checks come before any
// encoder, so every refusal reads the same on both. Linux encodes with libavcodec's AAC-LC
// encoder into libavformat's MP4 writer, and the files are checked with ffprobe. This Wine has
// no AAC encoder and its Media Foundation cannot create an MP4 writer
// (MFCreateSinkWriterFromURL fails with E_INVALIDARG), so there the command ends with the
// writer's failure and leaves nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "midia_process.h"
#include "wav_builder.h"

namespace vortaline::media::testing {
namespace {

// The tests pair a WAV with the result "--aac" must give, so both the refusals and the accepted
// files are checked from outside the process. Inputs are built chunk by chunk, which lets a row
// break a single header field or size, except for the long noise recording that ffmpeg makes. The
// converter runs in a new temp_dir, and its exit code and protocol lines are compared first. The
// folder's names then show whether an output or a leftover stayed, and on Linux ffprobe reads a
// finished file back so that the converter's own "ok" line is not the only evidence.
const std::string fmt_stereo_48k = wav_chunk("fmt ", wav_fmt(1, 2, 48000, 16));

// The rows share exit code 7 and differ in the message, so a WAV refused by the wrong check still
// fails its row. Several sit just beside a limit: 43 bytes is one short of the 44-byte header, and
// 3 bytes of stereo data is one short of a 4-byte frame (2 channels of 2 bytes). In "data before
// fmt" both chunks are intact and only their order is wrong.
TEST(MidiaAac, EveryRefusedWavHasItsMessageAndLeavesNothing) {
  const std::string pcm = wav_pcm(2, 100);
  struct row {
    const char* name;
    // A real but empty file would be a different case from no file at all, which is why `missing`
    // is a separate flag.
    std::string file;  // not written when empty and `missing`
    std::string line;
    bool missing = false;
  } rows[] = {
      {"missing file", "", "erro ENTRADA_ILEGIVEL 0x80070002 não foi possível abrir o WAV de entrada (arquivo não encontrado)",
       true},
      {"below 44 bytes", pcm_wav(2, 48000, 100).substr(0, 43), "erro ENTRADA_ILEGIVEL 0x00000000 o WAV de entrada está vazio"},
      {"not RIFF", "RIFX" + pcm_wav(2, 48000, 100).substr(4),
       "erro ENTRADA_ILEGIVEL 0x00000000 a entrada não é um arquivo WAV"},
      {"RIFF but not WAVE", "RIFF....AVI " + pcm, "erro ENTRADA_ILEGIVEL 0x00000000 a entrada não é um arquivo WAV"},
      {"an odd chunk that claims more than the file",
       wav_file({fmt_stereo_48k, wav_chunk("LIST", "abc", 70001), wav_chunk("data", pcm)}),
       "erro ENTRADA_ILEGIVEL 0x00000000 o WAV de entrada está truncado ou corrompido (um bloco declara mais do que o "
       "arquivo tem)"},
      {"fmt chunk of 14 bytes", wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 48000, 16).substr(0, 14)), wav_chunk("data", pcm)}),
       "erro ENTRADA_ILEGIVEL 0x00000000 o WAV de entrada está truncado ou corrompido (um bloco declara mais do que o "
       "arquivo tem)"},
      {"44 bytes with an empty data chunk", pcm_wav(2, 48000, 0),
       "erro ENTRADA_ILEGIVEL 0x00000000 o WAV de entrada não tem dados de áudio"},
      {"data before fmt", wav_file({wav_chunk("data", pcm), fmt_stereo_48k}),
       "erro ENTRADA_ILEGIVEL 0x00000000 o WAV de entrada não tem dados de áudio"},
      {"no data chunk", wav_file({fmt_stereo_48k, wav_chunk("LIST", std::string(64, 'x'))}),
       "erro ENTRADA_ILEGIVEL 0x00000000 o WAV de entrada não tem dados de áudio"},
      {"8-bit", wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 48000, 8)), wav_chunk("data", pcm)}),
       "erro ENTRADA_ILEGIVEL 0x00000000 o WAV de entrada precisa ser PCM de 16 bits, mono ou estéreo"},
      {"24-bit", wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 48000, 24)), wav_chunk("data", pcm)}),
       "erro ENTRADA_ILEGIVEL 0x00000000 o WAV de entrada precisa ser PCM de 16 bits, mono ou estéreo"},
      {"float", wav_file({wav_chunk("fmt ", wav_fmt(3, 2, 48000, 32)), wav_chunk("data", pcm)}),
       "erro ENTRADA_ILEGIVEL 0x00000000 o WAV de entrada precisa ser PCM de 16 bits, mono ou estéreo"},
      {"extensible float", wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 48000, 16, 3)), wav_chunk("data", pcm)}),
       "erro ENTRADA_ILEGIVEL 0x00000000 o WAV de entrada precisa ser PCM de 16 bits, mono ou estéreo"},
      {"six channels", wav_file({wav_chunk("fmt ", wav_fmt(1, 6, 48000, 16)), wav_chunk("data", wav_pcm(6, 100))}),
       "erro ENTRADA_ILEGIVEL 0x00000000 o WAV de entrada precisa ser PCM de 16 bits, mono ou estéreo"},
      {"32000 Hz", pcm_wav(2, 32000, 100),
       "erro ENTRADA_ILEGIVEL 0x00000000 " +
           system_text("o codificador AAC do Windows só aceita 44100 ou 48000 Hz (o WAV tem outra taxa)",
                       "o codificador AAC só aceita 44100 ou 48000 Hz (o WAV tem outra taxa)")},
      {"3 bytes of stereo data", wav_file({fmt_stereo_48k, wav_chunk("data", "abc")}),
       "erro ENTRADA_ILEGIVEL 0x00000000 o WAV de entrada não tem uma amostra completa"},
  };
  // The folder is new for each row, so a file left by one refusal cannot satisfy or spoil the name
  // check of the next.
  for (const auto& r : rows) {
    temp_dir dir;
    if (!r.missing) {
      ASSERT_TRUE(write_file(dir / "entrada.wav", r.file)) << r.name;
    }
    process_result p = run_process(midia_program(), {"--aac", dir / "entrada.wav", dir / "saida.m4a", "--kbps", "128"});
    EXPECT_EQ(p.exit_code, 7) << r.name;
    // The whole output is compared, not just its start, so a progress line such as "p 0.000"
    // printed before the refusal would fail the row.
    EXPECT_EQ(p.out, std::string(r.line) + "\n") << r.name;
    // The input must survive and no "saida.m4a" may appear. For the missing row nothing was
    // written, so the folder has to stay empty.
    EXPECT_EQ(dir.names(), r.missing ? std::vector<std::string>{} : std::vector<std::string>{"entrada.wav"}) << r.name;
  }
}

// What ffprobe says about the audio stream of a written file.
struct written_audio {
  std::string codec, profile;
  long rate = 0, channels = 0;
  double duration = 0, bit_rate = 0;
};

// Asks ffprobe for bare key=value lines and gathers them in a map. The bit rate comes from the
// audio stream, while the duration is the container's. The exit code is not looked at: a file that
// ffprobe cannot read gives no lines, hence an empty codec and zeros, which the callers'
// comparisons then reject.
written_audio probe_audio(const std::string& file) {
  process_result p = run_process("/usr/bin/ffprobe",
                                 {"-v", "error", "-select_streams", "a", "-show_entries",
                                  "stream=codec_name,profile,sample_rate,channels,bit_rate:format=duration", "-of",
                                  "default=noprint_wrappers=1", file});
  std::map<std::string, std::string> fields;
  for (const std::string& line : lines_of(p.out)) {
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  written_audio a;
  // operator[] gives an empty string for a key that ffprobe did not print, and atol and atof turn
  // that into 0, so an absent field needs no branch of its own.
  a.codec = fields["codec_name"];
  a.profile = fields["profile"];
  a.rate = std::atol(fields["sample_rate"].c_str());
  a.channels = std::atol(fields["channels"].c_str());
  a.duration = std::atof(fields["duration"].c_str());
  a.bit_rate = std::atof(fields["bit_rate"].c_str());
  return a;
}

// The "ok" line's fields by name.
std::map<std::string, std::string> ok_fields(const std::string& line) {
  std::map<std::string, std::string> fields;
  std::stringstream words(line);
  std::string word;
  words >> word;
  // A last line that is an "erro" line yields an empty map. Each field the caller looks up is then
  // "" and fails its comparison with the line printed beside it.
  if (word != "ok") return fields;
  while (words >> word) {
    // The split is at the first '=', so "kbps=96" gives kbps and 96. Words without '=' are
    // skipped, and the order of the fields does not matter.
    std::size_t eq = word.find('=');
    if (eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

// The requested rates cover the rounding: 64 goes up to 96, 129 goes up to 160, 128 is kept, and
// 500 comes down to 192. The durations follow from the frames actually present. The chunk that
// declares 99999999 bytes holds 144000 frames, and 144000 / 48000 is 3.0 s; the stray "z" after
// 44100 frames adds nothing to 1.0 s.
TEST(MidiaAac, EncodesAtTheRoundedRateAndKeepsTheDuration) {
  // The accepted variants ride along: an extensible PCM header, an odd chunk before the data,
  // a data chunk that declares more than the file holds, data that is not whole frames.
  struct row {
    const char* name;
    std::string file;
    const char* kbps;
    unsigned expected_kbps, channels, rate;
    double duration;
  } rows[] = {
      {"stereo 48000, 64 kbit/s", pcm_wav(2, 48000, 96000), "64", 96, 2, 48000, 2.0},
      {"mono 44100, 129 kbit/s, odd chunk first",
       wav_file({wav_chunk("fmt ", wav_fmt(1, 1, 44100, 16)), wav_chunk("LIST", "abc"),
                 wav_chunk("data", wav_pcm(1, 66150))}),
       "129", 160, 1, 44100, 1.5},
      {"extensible stereo 48000, 128 kbit/s, data past the end",
       wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 48000, 16, 1)), wav_chunk("data", wav_pcm(2, 144000), 99999999)}),
       "128", 128, 2, 48000, 3.0},
      {"stereo 44100, 500 kbit/s, a byte past the last frame",
       wav_file({wav_chunk("fmt ", wav_fmt(1, 2, 44100, 16)), wav_chunk("data", wav_pcm(2, 44100) + "z")}), "500", 192, 2,
       44100, 1.0},
  };
  for (const auto& r : rows) {
    temp_dir dir;
    ASSERT_TRUE(write_file(dir / "entrada.wav", r.file));
    process_result p = run_process(midia_program(), {"--aac", dir / "entrada.wav", dir / "saida.m4a", "--kbps", r.kbps});
    // The refusal by the Windows writer is tested as a result of its own, then the row ends, since
    // there is no MP4 to inspect. Only the start of the line is compared, which leaves the text
    // after it free.
    if (on_windows) {
      EXPECT_EQ(p.exit_code, 8) << r.name;
      EXPECT_EQ(p.out.rfind("erro SAIDA_NAO_GRAVOU 0x80070057 não foi possível criar o arquivo de saída (o escritor de "
                            "MP4 do Windows recusou)",
                            0),
                0u)
          << p.out;
      EXPECT_EQ(dir.names(), std::vector<std::string>{"entrada.wav"}) << r.name;
      continue;
    }
    ASSERT_EQ(p.exit_code, 0) << r.name << ": " << p.out;
    std::vector<std::string> lines = lines_of(p.out);
    // This must stop the test before the lines are indexed: front(), back() and size() - 2 need
    // the opening progress line, the closing one and the "ok" line to exist.
    ASSERT_GE(lines.size(), 3u) << p.out;
    EXPECT_EQ(lines.front(), "p 0.000") << r.name;
    EXPECT_EQ(lines[lines.size() - 2], "p 1.000") << r.name;
    // Progress may repeat a value but not go back. The bound leaves out the last line, which is
    // "ok" and has no number, and the + 2 steps over "p " so that atof starts at the digits.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i)
      EXPECT_GE(std::atof(lines[i].c_str() + 2), std::atof(lines[i - 1].c_str() + 2)) << r.name << ": " << p.out;
    std::map<std::string, std::string> ok = ok_fields(lines.back());
    char duration[32];
    // Fields are compared as text, so 2.0 has to be written as "2.000", with three decimals like
    // the converter's own.
    std::snprintf(duration, sizeof duration, "%.3f", r.duration);
    EXPECT_EQ(ok["duracao"], duration) << lines.back();
    EXPECT_EQ(ok["kbps"], std::to_string(r.expected_kbps)) << lines.back();
    EXPECT_EQ(ok["canais"], std::to_string(r.channels)) << lines.back();
    EXPECT_EQ(ok["taxa"], std::to_string(r.rate)) << lines.back();
    // Equality with the size on disk means the count was taken after the MP4 was complete,
    // including what the writer adds when it closes the file.
    EXPECT_EQ(ok["bytes"], std::to_string(read_file(dir / "saida.m4a").size())) << lines.back();
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"entrada.wav", "saida.m4a"})) << r.name;

    written_audio a = probe_audio(dir / "saida.m4a");
    EXPECT_EQ(a.codec, "aac") << r.name;
    EXPECT_EQ(a.profile, "LC") << r.name;
    EXPECT_EQ(a.rate, static_cast<long>(r.rate)) << r.name;
    EXPECT_EQ(a.channels, static_cast<long>(r.channels)) << r.name;
    // An AAC-LC frame holds 1024 samples, so padding can shift the container's duration by about
    // 0.021 s at 48000 Hz and 0.023 s at 44100 Hz.
    EXPECT_LE(std::fabs(a.duration - r.duration), 1024.0 / r.rate) << r.name << ": one AAC frame at most";
  }
}

TEST(MidiaAac, TheBitRateHoldsOverALongerRecording) {
  if (on_windows) GTEST_SKIP() << "this Wine writes no MP4 (see the top of this file)";
  temp_dir dir;
  // Noise keeps the encoder busy at its full rate, where silence or a plain tone could be coded in
  // far fewer bits and miss the target. The fixed seed makes the samples repeatable, and 20 s lets
  // the average settle.
  ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                         "anoisesrc=color=pink:sample_rate=48000:amplitude=0.3:seed=14:duration=20 -ac 2 -c:a pcm_s16le " +
                         (dir / "entrada.wav"))
                            .c_str()),
            0);
  // Both runs write to the same name, so the second must also replace the file the first one left.
  for (const char* kbps : {"96", "192"}) {
    process_result p = run_process(midia_program(), {"--aac", dir / "entrada.wav", dir / "saida.m4a", "--kbps", kbps});
    ASSERT_EQ(p.exit_code, 0) << p.out;
    written_audio a = probe_audio(dir / "saida.m4a");
    // ffprobe reports bits per second. With 10 % allowed, a request for 96 accepts 86.4 to 105.6
    // kbit/s and one for 192 accepts 172.8 to 211.2.
    EXPECT_NEAR(a.bit_rate / 1000.0, std::atof(kbps), std::atof(kbps) * 0.1) << kbps;
  }
}

TEST(MidiaAac, ACancelledJobLeavesNothing) {
  temp_dir dir;
  // Thirty seconds of sound leave work to interrupt; a job that ended before it noticed the closed
  // input would exit with 0 instead of 9.
  ASSERT_TRUE(write_file(dir / "entrada.wav", pcm_wav(2, 48000, 48000 * 30)));
  process_options closed;
  closed.stdin_mode = process_options::input::closed_now;
  process_result p = run_process(
      midia_program(), {"--aac", dir / "entrada.wav", dir / "saida.m4a", "--kbps", "128", "--cancelar-por-stdin"}, closed);
  if (on_windows) {
    // The writer fails before the first sample, where the cancellation would be seen.
    EXPECT_EQ(p.exit_code, 8) << p.out;
  } else {
    EXPECT_EQ(p.exit_code, 9) << p.out;
    EXPECT_EQ(lines_of(p.out).back(), "erro CANCELADO 0x00000000 cancelado");
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"entrada.wav"});
}

}  // namespace
}  // namespace vortaline::media::testing
