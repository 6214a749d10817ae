#pragma once
// A second thread that shares the rows of a large picture with the thread converting it. The
// work is cut into numbered pieces and each thread takes the next piece until none is left, so
// a helper that the system keeps waiting costs nothing: the caller then does the pieces itself
// and waits only for a piece the helper has already begun.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace vortaline::picture {

class row_helper {
 public:
  // One piece of work; `worker` is 0 on the calling thread and 1 on the helper, so that each
  // thread can use memory of its own. False when the piece could not be done.
  using piece_function = bool (*)(void* context, std::uint32_t piece, std::uint32_t worker);

  row_helper() = default;
  ~row_helper();
  row_helper(const row_helper&) = delete;
  row_helper& operator=(const row_helper&) = delete;

  // Runs work(context, piece, worker) once for every piece in 0 … count − 1 and returns when all
  // are done: true when every piece returned true. The helper thread starts with the first run;
  // when it cannot be started every piece runs on the calling thread.
  bool run(std::uint32_t count, piece_function work, void* context);

 private:
  bool start();
  void serve();
  void take_pieces(std::uint32_t worker);

  std::mutex mutex_;
  std::condition_variable wake_;      // the helper: a new run, or the end
  std::condition_variable finished_;  // the caller: the helper has left the run
  std::thread thread_;
  bool started_ = false;
  bool start_failed_ = false;
  bool stopping_ = false;
  bool helper_busy_ = false;
  std::uint64_t run_number_ = 0;
  std::uint64_t helper_run_ = 0;  // the last run the helper joined, or was kept out of
  std::uint32_t count_ = 0;
  piece_function work_ = nullptr;
  void* context_ = nullptr;
  std::atomic<std::uint32_t> next_{0};
  std::atomic<bool> ok_{true};
};

}  // namespace vortaline::picture
