#pragma once
// Helper threads that share the rows of a large picture with the thread converting it. The work
// is cut into numbered pieces and each thread takes the next piece until none is left, so a
// helper that the system keeps waiting costs nothing: the others then do its pieces, and the
// caller waits only for pieces already begun.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vortaline::picture {

class row_helper {
 public:
  static constexpr std::uint32_t helpers = 2;

  // One piece of work; `worker` is 0 on the calling thread and 1 … helpers on the helper threads,
  // so that each thread can use memory of its own. False when the piece could not be done.
  using piece_function = bool (*)(void* context, std::uint32_t piece, std::uint32_t worker);

  row_helper() = default;
  ~row_helper();
  row_helper(const row_helper&) = delete;
  row_helper& operator=(const row_helper&) = delete;

  // Runs work(context, piece, worker) once for every piece in 0 … count − 1 and returns when all
  // are done: true when every piece returned true. The helper threads start with the first run;
  // when none can be started every piece runs on the calling thread.
  bool run(std::uint32_t count, piece_function work, void* context);

 private:
  bool start();
  void serve(std::uint32_t worker);
  void take_pieces(std::uint32_t worker);

  std::mutex mutex_;
  std::condition_variable wake_;      // the helpers: a new run, or the end
  std::condition_variable finished_;  // the caller: the last helper has left the run
  std::thread threads_[helpers];
  std::uint32_t started_ = 0;
  bool start_tried_ = false;
  bool stopping_ = false;
  bool run_open_ = false;  // helpers may still join the current run
  std::uint32_t busy_ = 0;  // helpers working on the current run
  std::uint64_t run_number_ = 0;
  std::uint32_t count_ = 0;
  piece_function work_ = nullptr;
  void* context_ = nullptr;
  std::atomic<std::uint32_t> next_{0};
  std::atomic<bool> ok_{true};
};

}  // namespace vortaline::picture
