#pragma once
// Media files made with the ffmpeg program at test time, for the Linux suite's tests on media of
// every kind. Each suite keeps its files in a temporary folder of its own, removed with it; the
// program's quiet options are given here once, so a suite's list says only what each file is.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vortaline::media::testing {

class ffmpeg_fixtures {
 public:
  // A new folder under the temporary folder, its name starting with `prefix`.
  explicit ffmpeg_fixtures(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data())) folder_ = pattern;
  }
  ~ffmpeg_fixtures() {
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
  }
  ffmpeg_fixtures(const ffmpeg_fixtures&) = delete;
  ffmpeg_fixtures& operator=(const ffmpeg_fixtures&) = delete;

  const std::string& folder() const { return folder_; }
  std::string at(const std::string& name) const { return folder_ + "/" + name; }

  // ffmpeg with `arguments`, writing the file `name` of the folder; true when it made it.
  bool make(const std::string& name, const std::string& arguments) const {
    return run(arguments + " '" + at(name) + "'");
  }
  // ffmpeg with `arguments` as a shell reads them (an output sent through a pipe, two outputs).
  bool run(const std::string& arguments) const {
    if (folder_.empty()) return false;
    return std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments).c_str()) == 0;
  }

 private:
  std::string folder_;
};

}  // namespace vortaline::media::testing
