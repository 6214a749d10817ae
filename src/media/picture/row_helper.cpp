#include "media/picture/row_helper.h"

#include <system_error>

namespace vortaline::picture {

row_helper::~row_helper() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

bool row_helper::start() {
  if (started_ || start_failed_) return started_;
  try {
    thread_ = std::thread(&row_helper::serve, this);
    started_ = true;
  } catch (const std::system_error&) {
    start_failed_ = true;  // no thread to be had: the caller does all the work
  }
  return started_;
}

void row_helper::take_pieces(std::uint32_t worker) {
  for (;;) {
    std::uint32_t piece = next_.fetch_add(1, std::memory_order_relaxed);
    if (piece >= count_) return;
    if (!work_(context_, piece, worker)) ok_.store(false, std::memory_order_relaxed);
  }
}

bool row_helper::run(std::uint32_t count, piece_function work, void* context) {
  if (count == 0) return true;
  if (count == 1 || !start()) {
    bool ok = true;
    for (std::uint32_t piece = 0; piece < count; ++piece) ok = work(context, piece, 0) && ok;
    return ok;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = count;
    work_ = work;
    context_ = context;
    next_.store(0, std::memory_order_relaxed);
    ok_.store(true, std::memory_order_relaxed);
    ++run_number_;
  }
  wake_.notify_one();
  take_pieces(0);
  std::unique_lock<std::mutex> lock(mutex_);
  // A helper that has not joined yet is kept out of this run: every piece has been taken.
  helper_run_ = run_number_;
  finished_.wait(lock, [this] { return !helper_busy_; });
  return ok_.load(std::memory_order_relaxed);
}

void row_helper::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || helper_run_ != run_number_; });
    if (stopping_) return;
    helper_run_ = run_number_;
    helper_busy_ = true;
    lock.unlock();
    take_pieces(1);
    lock.lock();
    helper_busy_ = false;
    finished_.notify_one();
  }
}

}  // namespace vortaline::picture
