// "--info" and "--duracao" run as processes on files made with ffmpeg, checked against the
// edge cases that matter to the desktop application and against ffprobe's view of each file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "ffmpeg_fixtures_linux.h"
#include "midia_process.h"

namespace vortaline::media::testing {
namespace {

namespace fs = std::filesystem;


// A flat JSON object as key → raw value (strings without their quotes, escapes kept).
std::map<std::string, std::string> flat_json(const std::string& line) {
  // Text without an opening brace gives an empty map, so a later lookup yields an empty string and
  // the comparison fails with the key in its message. The parser knows only what this converter
  // prints: one level, no spaces between tokens, and no nested objects or arrays.
  std::map<std::string, std::string> out;
  std::size_t i = line.find('{');
  if (i == std::string::npos) return out;
  ++i;
  while (i < line.size() && line[i] == '"') {
    // Keys are taken to hold no escaped quotes. For {"fps":25.000, the key's opening quote is at 1
    // and its closing one at 5, so the value starts at 5 + 2 = 7, on the digit 2.
    std::size_t key_end = line.find('"', i + 1);
    std::string key = line.substr(i + 1, key_end - i - 1);
    i = key_end + 2;  // past the quote and the colon
    std::string value;
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') {
        // The backslash is copied together with the character after it, so an escaped quote inside
        // a value does not end the string early.
        if (line[i] == '\\') value += line[i++];
        value += line[i++];
      }
      ++i;
    } else {
      while (i < line.size() && line[i] != ',' && line[i] != '}') value += line[i++];
    }
    out[key] = value;
    // Only a comma leads on to another key. At the closing brace the index stays put, the loop's
    // test for a quote fails and parsing ends.
    if (i < line.size() && line[i] == ',') ++i;
  }
  return out;
}


// What ffprobe says about a file: the container's duration and every stream.
struct probe_stream {
  // The codec is kept under ffprobe's own name; our_codec_name translates it at the moment of
  // comparison.
  std::string type, codec;
  long width = 0, height = 0;
  // A pixel shape of 1.0 means square pixels and stays in place when ffprobe does not know the
  // ratio.
  double sar = 1.0, fps = 0.0;
  // Kept in the range 0 to 359. An ffprobe angle of -90 becomes 90, and one of 90 becomes (-90 +
  // 360) % 360 = 270.
  int rotation = 0;  // clockwise
};
struct probe {
  double duration = 0.0;  // 0 when N/A
  // In ffprobe's order and without attached pictures. The order matters because the comparison
  // takes the first video and the first audio stream as the ones the converter describes.
  std::vector<probe_stream> streams;
};

// Reads ratios such as "4:3" (1.333) or "30000/1001" (29.970). Text without the separator is read
// as a plain number, so an empty field gives 0, and a zero denominator gives 0 instead of a
// division by zero.
double fraction(const std::string& text, char separator) {
  std::size_t at = text.find(separator);
  if (at == std::string::npos) return std::atof(text.c_str());
  double den = std::atof(text.c_str() + at + 1);
  return den == 0 ? 0.0 : std::atof(text.substr(0, at).c_str()) / den;
}

// Parses ffprobe's compact output, one line per section in the form name|key=value|key=value. The
// exit code is not looked at here: a run that prints nothing gives a probe without streams, which
// the caller asserts against.
probe run_ffprobe(const std::string& file) {
  process_result p = run_process(
      "/usr/bin/ffprobe",
      {"-v", "error", "-show_entries",
       "format=duration:stream=codec_type,codec_name,width,height,sample_aspect_ratio,r_frame_rate:stream_side_data="
       "rotation:stream_disposition=attached_pic",
       "-of", "compact", file});
  probe result;
  for (const std::string& line : lines_of(p.out)) {
    // Fresh for each line, so a field that one stream lacks cannot be inherited from the stream
    // before it.
    std::map<std::string, std::string> fields;
    std::stringstream parts(line);
    std::string part, section;
    std::getline(parts, section, '|');
    while (std::getline(parts, part, '|')) {
      // The split is at the first equals sign, so a value may contain others. Pieces without one
      // are skipped.
      std::size_t eq = part.find('=');
      if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
    }
    if (section == "format") {
      result.duration = fields["duration"] == "N/A" ? 0.0 : std::atof(fields["duration"].c_str());
    } else if (section == "stream") {
      probe_stream s;
      s.type = fields["codec_type"];
      s.codec = fields["codec_name"];
      s.width = std::atol(fields["width"].c_str());
      s.height = std::atol(fields["height"].c_str());
      // Both spellings mean that the ratio is unknown. Reading "0:1" as a fraction would give 0
      // and turn the expected display width into 0.
      if (fields.count("sample_aspect_ratio") && fields["sample_aspect_ratio"] != "0:1" &&
          fields["sample_aspect_ratio"] != "N/A")
        s.sar = fraction(fields["sample_aspect_ratio"], ':');
      s.fps = fraction(fields["r_frame_rate"], '/');
      // ffprobe gives the display matrix's counter-clockwise angle.
      if (fields.count("rotation")) s.rotation = ((-std::atoi(fields["rotation"].c_str())) % 360 + 360) % 360;
      // A song's cover picture is a stream for ffprobe, and none for Windows.
      if (fields["disposition:attached_pic"] == "1") continue;
      result.streams.push_back(s);
    }
  }
  return result;
}

// The short names the converter gives the codecs of these files.
std::string our_codec_name(const std::string& ffprobe_name) {
  static const std::map<std::string, std::string> names = {
      {"h264", "H264"}, {"hevc", "HEVC"}, {"aac", "AAC"}, {"mp3", "MP3"}, {"pcm_s16le", "PCM"}, {"opus", "OPUS"},
      {"flac", "FLAC"}, {"vorbis", "VORBIS"}, {"theora", "THEORA"}};
  // A codec missing from the table comes back in parentheses, so a failed comparison shows the
  // ffprobe name that needs an entry.
  auto it = names.find(ffprobe_name);
  return it == names.end() ? "(" + ffprobe_name + ")" : it->second;
}

// The media is encoded once for the whole suite and shared through static members, since running
// ffmpeg for each test would be slow. The tests only read the files, and each begins by asserting
// that they were made, because a failure during setup is recorded in a flag and not reported
// there.
class MediaInfo : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    files = std::make_unique<ffmpeg_fixtures>("info");
    // Has to be set before the first call of at(), which the ffmpeg commands below use to build
    // their paths.
    folder = files->folder();
    // Begins with a space because it is appended straight after other arguments. The pixel format
    // is forced because testsrc delivers RGB, which libx264 would otherwise encode without the
    // usual 4:2:0 chroma.
    const std::string x264 = " -c:v libx264 -preset ultrafast -pix_fmt yuv420p";
    // The chain stops at the first command that fails, and its order counts: the portrait file is
    // a stream copy of the landscape one, which must exist by then.
    made =
        // A phone's portrait video: 1920 × 1080 frames and the matrix that turns them 90° clockwise
        // (ffmpeg's "rotate" tag of 270 writes it).
        files->make("deitado.mp4", "-f lavfi -i testsrc=size=1920x1080:rate=30:duration=0.2" + x264) &&
        files->make("retrato.mp4", "-i " + at("deitado.mp4") + " -c copy -metadata:s:v:0 rotate=270") &&
        files->make("anamorfico.mp4", "-f lavfi -i testsrc=size=1440x1080:rate=25:duration=0.2 -vf setsar=4/3" + x264) &&
        files->make("espelhado.mp4", "-f lavfi -i testsrc=size=320x240:rate=25:duration=0.4" + x264) &&
        files->make("so-audio.m4a", "-f lavfi -i sine=frequency=440:duration=3 -c:a aac") &&
        files->make("duas-linguas.mkv",
                    "-f lavfi -i testsrc=size=320x240:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=2 "
                    "-f lavfi -i sine=frequency=880:sample_rate=44100:duration=2 -map 0 -map 1 -map 2" + x264 +
                        " -c:a:0 aac -c:a:1 libopus -metadata:s:a:0 language=por -metadata:s:a:1 language=eng") &&
        files->make("tom.mp3", "-f lavfi -i sine=frequency=440:duration=3 -c:a libmp3lame") &&
        // Songs with a cover picture.
        files->make("capa.mp3", "-f lavfi -i sine=duration=2 -f lavfi -i color=red:size=64x64:duration=1 -map 0 -map 1 "
                                "-frames:v 1 -c:a libmp3lame -c:v mjpeg -disposition:v attached_pic") &&
        files->make("capa.m4a", "-f lavfi -i sine=duration=2 -f lavfi -i color=red:size=64x64:duration=1 -map 0 -map 1 "
                                "-frames:v 1 -c:a aac -c:v png -disposition:v attached_pic") &&
        files->make("tom.wav", "-f lavfi -i sine=frequency=440:duration=1.5 -c:a pcm_s16le") &&
        // WAVs of two ADPCM codecs: the name table lists IMA's wave format tag, not Microsoft's.
        files->make("adpcm-ms.wav", "-f lavfi -i sine=duration=1 -c:a adpcm_ms") &&
        files->make("adpcm-ima.wav", "-f lavfi -i sine=duration=1 -c:a adpcm_ima_wav") &&
        // Codecs without a subtype of their own: Ogg carries no codec tag at all.
        files->make("theora.ogv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=1 -f lavfi -i sine=duration=1 "
                                  "-c:v libtheora -c:a libvorbis") &&
        // Videos whose file stores a four-character code (AVI, Matroska's VFW track), and one
        // Matroska track of a codec ID that stores none.
        files->make("cinepak.avi", "-f lavfi -i testsrc=size=160x120:rate=25:duration=0.2 -c:v cinepak") &&
        files->make("div3.avi", "-f lavfi -i testsrc=size=160x120:rate=25:duration=0.2 -c:v msmpeg4 -tag:v div3") &&
        files->make("cram.avi", "-f lavfi -i testsrc=size=160x120:rate=25:duration=0.2 -c:v msvideo1 -tag:v CRAM") &&
        files->make("vfw.mkv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=0.2 -c:v msvideo1") &&
        files->make("msmpeg4.mkv", "-f lavfi -i testsrc=size=160x120:rate=25:duration=0.2 -c:v msmpeg4") &&
        files->make("inteiro-inicio.mp4", "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 -f lavfi -i sine=duration=4" +
                                              x264 + " -c:a aac -movflags +faststart") &&
        files->make("inteiro-fim.mp4",
                    "-f lavfi -i testsrc=size=320x240:rate=25:duration=4 -f lavfi -i sine=duration=4" + x264 + " -c:a aac") &&
        // Written to a pipe, the Matroska file has no duration to give.
        files->run("-f lavfi -i testsrc=size=320x240:rate=25:duration=1" + x264 + " -f matroska - > " +
                   at("sem-duracao.mkv"));
    // The steps below read and patch files that may be absent after a failure; the tests then fail
    // on their first assertion.
    if (!made) return;
    // Cut in the middle: with the index at the start the file still opens; with it at the end
    // it does not.
    for (const char* name : {"inteiro-inicio", "inteiro-fim"}) {
      std::string whole = read_file(at(std::string(name) + ".mp4"));
      // Skipping 8 characters drops "inteiro-", so "inteiro-inicio" yields "cortado-inicio.mp4".
      write_file(at(std::string("cortado-") + (name + 8) + ".mp4"), whole.substr(0, whole.size() / 2));
    }
    // A mirrored matrix (a = -1, d = 1): not a rotation.
    std::string mirrored = read_file(at("espelhado.mp4"));
    // The file has a single track, so the first match is the video's track header.
    std::size_t tkhd = mirrored.find("tkhd");
    made = tkhd != std::string::npos;
    // Skips the four letters of the box type, then the 40 bytes that precede the matrix in a
    // version 0 header: version and flags, times, track number, duration, layer, group, volume and
    // reserved fields.
    std::size_t matrix = tkhd + 4 + 40;
    // The entry is a big-endian 16.16 fixed-point number, so FF FF 00 00 is -1.0. The explicit
    // length is needed because the literal contains zero bytes, at which the string would
    // otherwise end.
    mirrored.replace(matrix, 4, std::string("\xFF\xFF\x00\x00", 4));
    write_file(at("espelhado.mp4"), mirrored);
    write_file(at("vazio.mp4"), "");
    // An 8SVX head of 13 bytes: its demuxer fails with a bare -1, which is also EPERM's number.
    write_file(at("curto.8svx"), std::string("FORM\0\0\0\x05" "8SVXV", 13));
    write_file(at("texto.mp4"), "isto não é um vídeo\n");
    // Accents and spaces in the name must come back unchanged in the messages that quote the path.
    write_file(at("ação é vídeo.mp4"), "também não\n");
  }
  static void TearDownTestSuite() { files.reset(); }
  // Gives a usable path only after SetUpTestSuite has filled in the folder.
  static std::string at(const std::string& name) { return folder + "/" + name; }
  static inline std::unique_ptr<ffmpeg_fixtures> files;
  static inline std::string folder;
  static inline bool made = false;
};

// Each row names only the fields its file is there to test. Sizes are those shown on screen: 1920
// × 1080 turned by 90° gives 1080 × 1920, and 1440 wide pixels of 4:3 give 1920.
TEST_F(MediaInfo, DisplaySizeRotationAndCodecsOfTheEdgeCases) {
  ASSERT_TRUE(made);
  struct row {
    const char* file;
    // Compared as text, so the number of decimals counts: "25.000" matches and "25" would not.
    std::map<std::string, std::string> expected;
  };
  const std::vector<row> rows = {
      {"retrato.mp4", {{"largura", "1080"}, {"altura", "1920"}, {"rotacao", "90"}, {"codecVideo", "H264"}, {"audio", "false"}}},
      {"deitado.mp4", {{"largura", "1920"}, {"altura", "1080"}, {"rotacao", "0"}}},
      {"anamorfico.mp4", {{"largura", "1920"}, {"altura", "1080"}, {"rotacao", "0"}, {"fps", "25.000"}}},
      {"espelhado.mp4", {{"largura", "320"}, {"altura", "240"}, {"rotacao", "0"}}},
      {"so-audio.m4a",
       {{"legivel", "true"}, {"video", "false"}, {"audio", "true"}, {"largura", "0"}, {"altura", "0"}, {"fps", "0.000"},
        {"codecVideo", ""}, {"codecAudio", "AAC"}, {"trilhasVideo", "0"}, {"decodifica", "true"}, {"motivo", ""}}},
      {"duas-linguas.mkv", {{"trilhasVideo", "1"}, {"trilhasAudio", "2"}, {"codecAudio", "AAC"}}},
      {"tom.mp3", {{"codecAudio", "MP3"}, {"video", "false"}, {"duracao", "3.030"}}},
      {"capa.mp3", {{"video", "false"}, {"trilhasVideo", "0"}, {"largura", "0"}, {"fps", "0.000"}, {"codecAudio", "MP3"}}},
      {"capa.m4a", {{"video", "false"}, {"trilhasVideo", "0"}, {"codecVideo", ""}, {"codecAudio", "AAC"}}},
      {"tom.wav", {{"codecAudio", "PCM"}, {"duracao", "1.500"}}},
      {"adpcm-ms.wav", {{"codecAudio", "ADPCM_M"}}},  // the decoder's name, cut to the field
      {"adpcm-ima.wav", {{"codecAudio", "ADPCM"}}},
      {"theora.ogv", {{"codecVideo", "THEORA"}, {"codecAudio", "VORBIS"}}},
      // The stored code, as the file spells it; the decoder's name only where the file stores none.
      {"cinepak.avi", {{"codecVideo", "cvid"}}},
      {"div3.avi", {{"codecVideo", "div3"}}},
      {"cram.avi", {{"codecVideo", "CRAM"}}},
      {"vfw.mkv", {{"codecVideo", "MSVC"}}},
      {"msmpeg4.mkv", {{"codecVideo", "MSMPEG4"}}},
      {"cortado-inicio.mp4", {{"legivel", "true"}, {"duracao", "4.000"}, {"codecVideo", "H264"}}},
      {"sem-duracao.mkv", {{"legivel", "true"}, {"duracao", "0.000"}, {"fps", "25.000"}}},
  };
  for (const row& r : rows) {
    process_result p = run_process(midia_program(), {"--info", at(r.file)});
    EXPECT_EQ(p.exit_code, 0) << r.file << ": " << p.out;
    // Asserted before parsing, because flat_json would read the first object and ignore further
    // lines.
    ASSERT_EQ(lines_of(p.out).size(), 1u) << r.file << ": " << p.out;
    EXPECT_EQ(p.err, "") << r.file;
    std::map<std::string, std::string> info = flat_json(p.out);
    // Must come before the loop below: looking up a missing key with the index operator inserts it
    // as an empty string, which would change the count and let an expected empty value pass.
    EXPECT_EQ(info.size(), 14u) << p.out;
    for (const auto& [key, value] : r.expected) EXPECT_EQ(info[key], value) << r.file << " " << key << ": " << p.out;
  }
}

// Compares the whole line as text, since flat_json loses what is checked here: its map sorts the
// keys, and strings lose their quotes.
TEST_F(MediaInfo, TheOrderAndFormOfTheDetailedLine) {
  ASSERT_TRUE(made);
  process_result p = run_process(midia_program(), {"--info", at("so-audio.m4a")});
  EXPECT_EQ(p.out,
            "{\"legivel\":true,\"duracao\":3.000,\"largura\":0,\"altura\":0,\"fps\":0.000,\"video\":false,"
            "\"audio\":true,\"codecVideo\":\"\",\"codecAudio\":\"AAC\",\"trilhasVideo\":0,\"trilhasAudio\":1,"
            "\"rotacao\":0,\"decodifica\":true,\"motivo\":\"\"}\n");
}

// Derives the expected fields from ffprobe's streams instead of fixed numbers. The printed table
// is only for reading; the expectations decide the result.
TEST_F(MediaInfo, AgreesWithFfprobe) {
  ASSERT_TRUE(made);
  std::printf("%-20s | %-9s %-9s | %-11s %-11s | %-7s %-7s | %-5s %-5s | %-10s %-10s\n", "file", "ours s", "ffprobe s",
              "ours size", "ffprobe", "ours fps", "ffprobe", "ours", "ffpr.", "ours", "ffprobe");
  for (const char* file : {"retrato.mp4", "deitado.mp4", "anamorfico.mp4", "espelhado.mp4", "so-audio.m4a",
                           "duas-linguas.mkv", "tom.mp3", "capa.mp3", "capa.m4a", "tom.wav", "cortado-inicio.mp4",
                           "sem-duracao.mkv"}) {
    std::map<std::string, std::string> info = flat_json(run_process(midia_program(), {"--info", at(file)}).out);
    probe theirs = run_ffprobe(at(file));
    ASSERT_FALSE(theirs.streams.empty()) << file;
    const probe_stream* video = nullptr;
    const probe_stream* audio = nullptr;
    int videos = 0, audios = 0;
    for (const auto& s : theirs.streams) {
      if (s.type == "video") {
        // Counts every stream of the type but keeps the first. For the two-language file this
        // gives two audio streams, with the AAC one compared by name.
        if (!videos++) video = &s;
      } else if (s.type == "audio") {
        if (!audios++) audio = &s;
      }
    }
    double ours_duration = std::atof(info["duracao"].c_str());
    // The converter prints three decimals and ffprobe more, so rounding alone can differ by
    // 0.0005.
    EXPECT_LE(std::fabs(ours_duration - theirs.duration), 0.001) << file;
    // Stay at zero for files without video, which is what the converter must report for them.
    long width = 0, height = 0;
    if (video) {
      // Rounded, not truncated, because 1440 times 4/3 in floating point may land just below 1920.
      long display_width = std::lround(video->width * video->sar);
      // The pixel shape stretches the stored width, so it is applied before the sides are swapped.
      bool turned = video->rotation == 90 || video->rotation == 270;
      width = turned ? video->height : display_width;
      height = turned ? display_width : video->height;
    }
    // The mirrored matrix is no rotation for the converter; ffprobe reports it as 180° with a flip.
    EXPECT_EQ(info["largura"], std::to_string(width)) << file;
    EXPECT_EQ(info["altura"], std::to_string(height)) << file;
    double fps = video ? video->fps : 0.0;
    EXPECT_LE(std::fabs(std::atof(info["fps"].c_str()) - fps), 0.0005) << file;
    EXPECT_EQ(info["trilhasVideo"], std::to_string(videos)) << file;
    EXPECT_EQ(info["trilhasAudio"], std::to_string(audios)) << file;
    EXPECT_EQ(info["codecVideo"], video ? our_codec_name(video->codec) : "") << file;
    EXPECT_EQ(info["codecAudio"], audio ? our_codec_name(audio->codec) : "") << file;
    char theirs_duration[32], theirs_fps[32];
    std::snprintf(theirs_duration, sizeof theirs_duration, "%.6f", theirs.duration);
    std::snprintf(theirs_fps, sizeof theirs_fps, "%.3f", fps);
    std::string codecs = info["codecVideo"] + "/" + info["codecAudio"];
    std::string their_codecs = (video ? video->codec : "") + "/" + (audio ? audio->codec : "");
    std::printf("%-20s | %-9s %-9s | %-11s %-11s | %-7s %-7s | %d+%-3s %d+%-3d | %-10s %-10s\n", file,
                info["duracao"].c_str(), theirs_duration, (info["largura"] + "x" + info["altura"]).c_str(),
                (std::to_string(width) + "x" + std::to_string(height)).c_str(), info["fps"].c_str(), theirs_fps,
                std::atoi(info["trilhasVideo"].c_str()), info["trilhasAudio"].c_str(), videos, audios, codecs.c_str(),
                their_codecs.c_str());
  }
}

// The same reason is expected from both commands, but --info reports it as a normal result with
// exit code 0, while --duracao fails with 7 and adds the error number.
TEST_F(MediaInfo, UnreadableFilesAreAnAnswerForInfoAndAnErrorForDuracao) {
  ASSERT_TRUE(made);
  const std::string unsupported = " como vídeo (formato de arquivo não suportado)";
  struct row {
    std::string file;
    std::string hresult;
    std::string reason;
  };
  const std::vector<row> rows = {
      {at("vazio.mp4"), "0xC00D36C4", "o sistema não abriu «" + at("vazio.mp4") + "»" + unsupported},
      {at("texto.mp4"), "0xC00D36C4", "o sistema não abriu «" + at("texto.mp4") + "»" + unsupported},
      {at("cortado-fim.mp4"), "0xC00D36C4", "o sistema não abriu «" + at("cortado-fim.mp4") + "»" + unsupported},
      {at("ação é vídeo.mp4"), "0xC00D36C4", "o sistema não abriu «" + at("ação é vídeo.mp4") + "»" + unsupported},
      {at("curto.8svx"), "0xC00D36C4", "o sistema não abriu «" + at("curto.8svx") + "»" + unsupported},
      {at("não existe.mp4"), "0x80070002",
       "o sistema não abriu «" + at("não existe.mp4") + "» como vídeo (arquivo não encontrado)"},
  };
  for (const row& r : rows) {
    process_result info = run_process(midia_program(), {"--info", r.file});
    EXPECT_EQ(info.exit_code, 0) << r.file;
    // The reason is placed in the JSON unescaped, so the paths in the rows must not contain a
    // quote or a backslash.
    EXPECT_EQ(info.out, "{\"legivel\":false,\"motivo\":\"" + r.reason + "\"}\n");
    EXPECT_EQ(info.err, "") << "the libraries say nothing of their own";
    process_result duration = run_process(midia_program(), {"--duracao", r.file});
    EXPECT_EQ(duration.exit_code, 7) << r.file;
    EXPECT_EQ(duration.out, "erro ENTRADA_ILEGIVEL " + r.hresult + " " + r.reason + "\n");
  }
}

// The file without a duration separates the two commands: --info prints 0.000 for it and succeeds,
// while --duracao must fail so that zero is not taken for a real length.
TEST_F(MediaInfo, DuracaoPrintsSecondsOrSaysTheFileGivesNone) {
  ASSERT_TRUE(made);
  struct row {
    const char* file;
    int exit_code;
    const char* out;
  };
  for (const row& r : {row{"tom.wav", 0, "duracao 1.500\n"}, row{"so-audio.m4a", 0, "duracao 3.000\n"},
                       row{"cortado-inicio.mp4", 0, "duracao 4.000\n"},
                       row{"sem-duracao.mkv", 7, "erro ENTRADA_ILEGIVEL 0x00000000 o arquivo não informa a duração\n"}}) {
    process_result p = run_process(midia_program(), {"--duracao", at(r.file)});
    EXPECT_EQ(p.exit_code, r.exit_code) << r.file;
    EXPECT_EQ(p.out, r.out) << r.file;
  }
}

}  // namespace
}  // namespace vortaline::media::testing
