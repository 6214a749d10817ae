// Thumbnails and frames of a video read through a pipe, which cannot seek (Linux only: the test
// feeds a FIFO). A pipe's MP4 with its index in front still states its duration.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "midia_frames_support.h"

namespace vortaline::media::testing {
namespace {

// A FIFO that a thread fills with `bytes` once the converter opens it. The thread waits for a
// reader without blocking, and its writes fail (rather than raise SIGPIPE) once the reader is gone.
class fed_pipe {
 public:
  fed_pipe(const temp_dir& dir, std::string bytes) : path_(dir / "entrada.mp4") {
    if (mkfifo(path_.c_str(), 0600) != 0) return;
    feeder_ = std::thread([this, b = std::move(bytes)] {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      int fd = -1;
      while (!stop_ && (fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) usleep(2000);
      if (fd < 0) return;
      fcntl(fd, F_SETFL, 0);
      std::size_t at = 0;
      while (at < b.size()) {
        ssize_t n = write(fd, b.data() + at, b.size() - at);
        if (n <= 0) break;  // the converter stopped reading
        at += static_cast<std::size_t>(n);
      }
      close(fd);
    });
  }
  ~fed_pipe() {
    stop_ = true;
    if (feeder_.joinable()) feeder_.join();
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread feeder_;
};

std::string front_indexed_minute(const temp_dir& dir) {
  std::string out = dir / "minuto-rapido.mp4";
  std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y -i '" + media_sample("minuto.mp4") +
                        "' -c copy -movflags +faststart '" + out + "'";
  return std::system(command.c_str()) == 0 ? read_file(out) : std::string();
}

TEST(FramesThroughAPipe, ThumbnailsAreEmptyRecordsAtTheirTimes) {
  temp_dir dir;
  std::string video = front_indexed_minute(dir);
  ASSERT_FALSE(video.empty());
  fed_pipe pipe(dir, video);
  process_result p = run_process(midia_program(), {"--miniaturas", pipe.path(), "--quantas", "3", "--altura", "120"});
  EXPECT_EQ(p.exit_code, 0) << p.err;
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.out.size(), 3u * 16) << "headers only";
  std::vector<frame_record> records = frame_records(p.out);
  ASSERT_EQ(records.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(records[i].width, 0u);
    EXPECT_EQ(records[i].height, 0u);
    EXPECT_DOUBLE_EQ(records[i].seconds, 10.0 + 20.0 * i);
  }
}

// Without a seek, frames from 5 s are found by decoding from the start within the limit.
TEST(FramesThroughAPipe, FramesFromAStartTimeAreDecodedFromTheBeginning) {
  temp_dir dir;
  std::string video = front_indexed_minute(dir);
  ASSERT_FALSE(video.empty());
  fed_pipe pipe(dir, video);
  process_result p = run_process(midia_program(), {"--quadros", pipe.path(), "--inicio-ms", "5000", "--largura", "160"});
  ASSERT_EQ(p.exit_code, 0) << p.err;
  std::vector<frame_record> records = frame_records(p.out);
  ASSERT_EQ(records.size(), 550u);
  EXPECT_DOUBLE_EQ(records[0].seconds, 5.0);
  channel_difference d = mean_difference(records[0].pixels, read_file(media_sample("minuto-5s-160x90.bgra")));
  EXPECT_LE(d.largest(), 2.0) << "B " << d.b << " G " << d.g << " R " << d.r;
}

}  // namespace
}  // namespace vortaline::media::testing
