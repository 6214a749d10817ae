// The barriers of the durable writes on Linux, seen in the calls they make: this test program
// defines fsync and rename itself (the executable's definitions come before the C library's for
// every caller), records each call with the path it acted on, and passes it to the C library.
// A file's content must reach the disk before its new name does, and the folder after the rename.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "common/durable_file_linux.h"
#include "fake_job_clock.h"
#include "media/errors.h"
#include "media/job.h"
#include "media/output_file.h"

namespace {

// One recorded call: "fsync <path>" or "rename <from> -> <to>".
struct call {
  std::string what;
  std::string from;
  std::string to;
};

std::mutex record_lock;
std::vector<call>* record = nullptr;

void add(call c) {
  std::lock_guard<std::mutex> lock(record_lock);
  if (record) record->push_back(std::move(c));
}

std::string path_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t n = readlink(link, target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int fsync(int fd) {
  static auto next = real<int (*)(int)>("fsync");
  add({"fsync", path_of(fd), {}});
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
  static auto next = real<int (*)(const char*, const char*) noexcept>("rename");
  add({"rename", from, to});
  return next(from, to);
}

namespace vortaline::testing {
namespace {

namespace fs = std::filesystem;

class DurableWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/duravel-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = fs::canonical(pattern).string();
    std::lock_guard<std::mutex> lock(record_lock);
    record = &calls_;
  }
  void TearDown() override {
    {
      std::lock_guard<std::mutex> lock(record_lock);
      record = nullptr;
    }
    fs::remove_all(dir_);
    media::reset_error_state_for_tests();
  }

  // Index of the first call at or after `from` that `match` accepts, or -1.
  template <typename Match>
  long find(long from, Match match) const {
    for (std::size_t i = static_cast<std::size_t>(from); i < calls_.size(); ++i) {
      if (match(calls_[i])) return static_cast<long>(i);
    }
    return -1;
  }

  // The file's content flushed, then the rename onto the final name, then the folder flushed.
  void expect_barriers(const std::string& temporary, const std::string& final_path) {
    const long flushed = find(0, [&](const call& c) { return c.what == "fsync" && c.from == temporary; });
    ASSERT_GE(flushed, 0) << temporary << " is never flushed";
    const long renamed =
        find(flushed, [&](const call& c) { return c.what == "rename" && c.from == temporary && c.to == final_path; });
    ASSERT_GE(renamed, 0) << temporary << " is not renamed onto " << final_path << " after its flush";
    EXPECT_GE(find(renamed, [&](const call& c) { return c.what == "fsync" && c.from == dir_; }), 0)
        << "the folder is not flushed after the rename";
  }

  std::string dir_;
  std::vector<call> calls_;
  media::fake_job_clock clock_;
  media::job_control job_{clock_};
};

// The converter's commit of an output it wrote itself (the WAV of the audio decoding, the MP4
// that the platform's writer closed): flushed before the move, the folder after.
TEST_F(DurableWrites, TheConvertersCommitFlushesTheOutputBeforeTheMoveAndTheFolderAfter) {
  const std::string partial = dir_ + "/som.parcial.wav";
  const std::string output = dir_ + "/som.wav";
  std::ofstream(partial, std::ios::binary) << std::string(4096, 'w');
  calls_.clear();
  ASSERT_EQ(media::commit_output(job_, partial, output), 0);
  expect_barriers(partial, output);
  EXPECT_EQ(fs::file_size(output), 4096u);
  EXPECT_FALSE(fs::exists(partial));
}

// The whole write (the publisher's files): flushed, renamed, the folder flushed; a write that
// cannot be made leaves no temporary file behind.
TEST_F(DurableWrites, AWholeWriteFlushesBeforeTheRenameAndLeavesNoTemporaryFileWhenItFails) {
  const std::string path = dir_ + "/manifesto.txt";
  const std::string temporary = path + ".parcial";
  ASSERT_EQ(write_file_durably(path.c_str(), temporary.c_str(), "linha\n", 6, 0644), 0);
  expect_barriers(temporary, path);
  EXPECT_EQ(fs::file_size(path), 6u);
  EXPECT_FALSE(fs::exists(temporary));

  fs::create_directory(dir_ + "/pasta");
  const std::string onto_folder = dir_ + "/pasta";
  EXPECT_EQ(write_file_durably(onto_folder.c_str(), temporary.c_str(), "x", 1, 0644), EISDIR);
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_TRUE(fs::is_directory(onto_folder));
}

// A target another program holds (here a lock on it, as such a program takes) is retried on the
// job's clock: waits of 100, 200, 400 and then 800 ms, ten attempts in all within the 8 s budget,
// or fewer when the job's deadline comes first; then SAIDA_NAO_GRAVOU, the temporary file kept
// for the run's end to delete.
TEST_F(DurableWrites, TheCommitsRetriesOnTheJobsClock) {
  const std::string partial = dir_ + "/som.parcial.wav";
  const std::string output = dir_ + "/som.wav";
  std::ofstream(partial, std::ios::binary) << "RIFF";
  std::ofstream(output, std::ios::binary) << "antigo";
  int held = ::open(output.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);
  struct row {
    std::uint64_t deadline_after;  // 0: none
    std::vector<std::uint32_t> waits;
  };
  const row rows[] = {
      {0, {100, 200, 400, 800, 800, 800, 800, 800, 800}},
      {1000, {100, 200, 400, 300}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.deadline_after);
    media::reset_error_state_for_tests();
    media::fake_job_clock clock;
    media::job_control job(clock);
    if (r.deadline_after) job.set_deadline(clock.now + r.deadline_after);
    job.set_cleanup_path(partial);
    EXPECT_EQ(media::commit_output(job, partial, output), media::err_saida_nao_gravou);
    EXPECT_EQ(clock.waits, r.waits);
    EXPECT_EQ(media::current_error().hresult, 0x80070020u) << "the target is held";
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_STREQ(job.cleanup_path(), partial.c_str());
  }
  ::close(held);
  media::reset_error_state_for_tests();
  ASSERT_EQ(media::commit_output(job_, partial, output), 0);
  EXPECT_EQ(fs::file_size(output), 4u);
}

}  // namespace
}  // namespace vortaline::testing
