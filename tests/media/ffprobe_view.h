#pragma once
// What ffprobe, a tool independent of the converter, sees in a written MP4 or M4A file: the
// container's duration, each stream's codec, profile, size, rotation, rate and channels, and from
// the packets each stream's key-frame times and payload bytes. Linux only.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "midia_process.h"

namespace vortaline::media::testing {

struct ffprobe_stream {
  std::string type, codec, profile;
  long width = 0, height = 0;
  int rotation = 0;  // clockwise, as the converter counts it
  long sample_rate = 0, channels = 0;
  double duration = 0;
  double frame_rate = 0;
  long packets = 0;
  std::uint64_t payload_bytes = 0;
  std::vector<double> key_times;  // presentation times of the key frames, seconds
  // Mean bit rate of the payload over the stream's duration.
  double bit_rate() const { return duration > 0 ? static_cast<double>(payload_bytes) * 8 / duration : 0; }
};

struct ffprobe_file {
  bool read = false;
  double duration = 0;
  std::vector<ffprobe_stream> streams;
  const ffprobe_stream* first(const std::string& type) const {
    for (const auto& s : streams)
      if (s.type == type) return &s;
    return nullptr;
  }
};

namespace ffprobe_detail {
// "a|k=v|k=v" lines of ffprobe's compact form.
inline std::vector<std::pair<std::string, std::map<std::string, std::string>>> compact(const std::string& text) {
  std::vector<std::pair<std::string, std::map<std::string, std::string>>> rows;
  for (const std::string& line : lines_of(text)) {
    std::stringstream parts(line);
    std::string section, part;
    std::getline(parts, section, '|');
    std::map<std::string, std::string> fields;
    while (std::getline(parts, part, '|')) {
      std::size_t eq = part.find('=');
      if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
    }
    rows.emplace_back(section, std::move(fields));
  }
  return rows;
}
// The program's path on PATH (the runner starts programs by path).
inline std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':'))
    if (!folder.empty() && file_exists(folder + "/" + name)) return folder + "/" + name;
  return name;
}
inline double fraction(const std::string& text) {
  std::size_t at = text.find('/');
  if (at == std::string::npos) return std::atof(text.c_str());
  double den = std::atof(text.c_str() + at + 1);
  return den == 0 ? 0.0 : std::atof(text.substr(0, at).c_str()) / den;
}
}  // namespace ffprobe_detail

inline ffprobe_file ffprobe(const std::string& path) {
  using namespace ffprobe_detail;
  ffprobe_file file;
  const std::string program = on_path("ffprobe");
  process_result streams = run_process(
      program, {"-v", "error", "-show_entries",
                  "format=duration:stream=index,codec_type,codec_name,profile,width,height,sample_rate,channels,"
                  "duration,avg_frame_rate:stream_side_data=rotation",
                  "-of", "compact", path});
  if (streams.exit_code != 0) return file;
  for (auto& [section, f] : compact(streams.out)) {
    if (section == "format") {
      file.duration = std::atof(f["duration"].c_str());
    } else if (section == "stream") {
      ffprobe_stream s;
      s.type = f["codec_type"];
      s.codec = f["codec_name"];
      s.profile = f["profile"];
      s.width = std::atol(f["width"].c_str());
      s.height = std::atol(f["height"].c_str());
      s.sample_rate = std::atol(f["sample_rate"].c_str());
      s.channels = std::atol(f["channels"].c_str());
      s.duration = std::atof(f["duration"].c_str());
      s.frame_rate = fraction(f["avg_frame_rate"]);
      // ffprobe gives the display matrix's counter-clockwise angle.
      if (f.count("rotation")) s.rotation = ((-std::atoi(f["rotation"].c_str())) % 360 + 360) % 360;
      file.streams.push_back(s);
    }
  }
  process_result packets = run_process(
      program, {"-v", "error", "-show_entries", "packet=stream_index,pts_time,size,flags", "-of", "compact", path});
  for (auto& [section, f] : compact(packets.out)) {
    std::size_t index = static_cast<std::size_t>(std::atol(f["stream_index"].c_str()));
    if (section != "packet" || index >= file.streams.size()) continue;
    ffprobe_stream& s = file.streams[index];
    ++s.packets;
    s.payload_bytes += static_cast<std::uint64_t>(std::atoll(f["size"].c_str()));
    if (!f["flags"].empty() && f["flags"][0] == 'K') s.key_times.push_back(std::atof(f["pts_time"].c_str()));
  }
  file.read = true;
  return file;
}

}  // namespace vortaline::media::testing
