// The Linux sink writer's own thread: the caller decodes the next picture while this one is
// encoded, as Windows' writer does.
#include "media/platform/writer_streams_linux.h"

namespace vortaline::media {
namespace {

// Samples queued for the writer's thread: enough to smooth the encoders' uneven pace, few enough
// that the pictures held stay a small part of what x264 holds itself.
constexpr std::size_t queue_limit = 6;

}  // namespace

bool writer_queue::start() {
  running_ = pthread_create(&thread_, nullptr, &writer_queue::thread_main, this) == 0;
  return running_;
}

hresult writer_queue::push(queued_sample item) {
  std::unique_lock<std::mutex> lock(mutex_);
  room_.wait(lock, [&] { return queue_.size() < queue_limit || failed(failure_); });
  if (failed(failure_)) {
    hresult hr = failure_;
    lock.unlock();
    stop(false);
    return hr;
  }
  queue_.push_back(std::move(item));
  lock.unlock();
  work_.notify_one();
  return s_ok;
}

void* writer_queue::thread_main(void* self) {
  static_cast<writer_queue*>(self)->work();
  return nullptr;
}

// The queue in order until the thread is told to stop; after a failure the rest is dropped.
void writer_queue::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [&] { return quit_ || !queue_.empty(); });
    if (queue_.empty() || abandon_) break;
    queued_sample item = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    room_.notify_one();
    hresult hr = encode_(context_, item);
    lock.lock();
    busy_ = false;
    if (failed(hr)) {
      failure_ = hr;
      queue_.clear();
    }
    room_.notify_all();
  }
  queue_.clear();
}

hresult writer_queue::stop(bool abandon) {
  if (!running_) return s_ok;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!abandon) room_.wait(lock, [&] { return (queue_.empty() && !busy_) || failed(failure_); });
    quit_ = true;
    abandon_ = abandon;
  }
  work_.notify_one();
  pthread_join(thread_, nullptr);
  running_ = false;
  return failure_;
}

}  // namespace vortaline::media
