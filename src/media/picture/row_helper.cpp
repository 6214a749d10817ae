/*
 * A run is published under the mutex, then the caller and the helpers draw piece numbers from one
 * shared counter until it passes the count. The caller closes the run and waits for the busy
 * helpers to leave. The run's fields exist once, so runs on one object must not overlap.
 */
#include "media/picture/row_helper.h"

#include <system_error>

namespace vortaline::picture {

row_helper::~row_helper() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a helper between testing its condition and sleeping cannot miss
    // the wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::uint32_t i = 0; i < started_; ++i) threads_[i].join();
}

bool row_helper::start() {
  if (start_tried_) return started_ > 0;
  start_tried_ = true;
  for (std::uint32_t i = 0; i < helpers; ++i) {
    try {
      threads_[i] = std::thread(&row_helper::serve, this, i + 1);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: those started share the work
    }
    // Counted after the thread exists, so the destructor joins no empty slot.
    ++started_;
  }
  return started_ > 0;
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
    // The call stands before `&& ok`, so later pieces still run after a failure.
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
    run_open_ = true;
  }
  wake_.notify_all();
  take_pieces(0);
  std::unique_lock<std::mutex> lock(mutex_);
  // Every piece has been taken: a helper that has not joined yet stays out of this run.
  run_open_ = false;
  finished_.wait(lock, [this] { return busy_ == 0; });
  return ok_.load(std::memory_order_relaxed);
}

void row_helper::serve(std::uint32_t worker) {
  std::uint64_t joined = 0;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    // `joined` keeps a helper that finished early from entering the same run twice.
    wake_.wait(lock, [&] { return stopping_ || (run_open_ && run_number_ != joined); });
    if (stopping_) return;
    joined = run_number_;
    ++busy_;
    lock.unlock();
    take_pieces(worker);
    lock.lock();
    if (--busy_ == 0) finished_.notify_one();
  }
}

}  // namespace vortaline::picture
