// Samples and buffers in plain memory, for samples the converter builds itself.
#include <cstring>
#include <new>
#include <vector>

#include "media/platform/samples.h"

namespace vortaline::media {
namespace {

// A byte block whose capacity is fixed at construction; the vector is never resized, so a pointer
// from lock stays good while the buffer lives. The used length is separate and starts at 0, so
// whoever fills the bytes must also call set_current_length.
class memory_buffer final : public media_buffer {
 public:
  explicit memory_buffer(std::uint32_t max_length) : bytes_(max_length) {}
  hresult lock(std::uint8_t** data, std::uint32_t* max_length, std::uint32_t* current) override {
    if (!data) return e_pointer;
    *data = bytes_.data();
    if (max_length) *max_length = static_cast<std::uint32_t>(bytes_.size());
    if (current) *current = length_;
    return s_ok;
  }
  hresult unlock() override { return s_ok; }
  // No row stride is kept here, so callers have to fall back to lock.
  hresult lock_2d(std::uint8_t**, std::int32_t*) override { return e_nointerface; }
  hresult unlock_2d() override { return e_nointerface; }
  hresult set_current_length(std::uint32_t length) override {
    // A length equal to the capacity is accepted; a refused one leaves the old length standing.
    if (length > bytes_.size()) return e_invalidarg;
    length_ = length;
    return s_ok;
  }
  std::uint32_t current_length() const override { return length_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint32_t length_ = 0;
};

// Holds shared references to its buffers in the order they were added. Time and duration each have
// a flag because 0 is a valid value and can't stand for "not set".
class memory_sample final : public media_sample {
 public:
  hresult sample_time(std::int64_t* time) const override {
    if (!has_time_) return mf_e_attributenotfound;
    *time = time_;
    return s_ok;
  }
  hresult set_sample_time(std::int64_t time) override {
    time_ = time;
    has_time_ = true;
    return s_ok;
  }
  hresult sample_duration(std::int64_t* duration) const override {
    if (!has_duration_) return mf_e_attributenotfound;
    *duration = duration_;
    return s_ok;
  }
  hresult set_sample_duration(std::int64_t duration) override {
    duration_ = duration;
    has_duration_ = true;
    return s_ok;
  }
  std::uint32_t buffer_count() const override { return static_cast<std::uint32_t>(buffers_.size()); }
  hresult contiguous_buffer(std::shared_ptr<media_buffer>* buffer) override {
    if (buffers_.empty()) return e_fail;
    // A lone buffer is handed out itself, not copied, so writes through it change the sample.
    if (buffers_.size() == 1) {
      *buffer = buffers_[0];
      return s_ok;
    }
    // Summed in 64 bits so the total can't wrap before the check: two buffers of 0x80000000 bytes
    // give 0x100000000 and are refused.
    std::uint64_t total = 0;
    for (auto& b : buffers_) total += b->current_length();
    if (total > 0xFFFFFFFFu) return e_outofmemory;
    auto joined = std::make_shared<memory_buffer>(static_cast<std::uint32_t>(total));
    std::uint8_t* out = nullptr;
    joined->lock(&out, nullptr, nullptr);
    for (auto& b : buffers_) {
      std::uint8_t* in = nullptr;
      std::uint32_t length = 0;
      // Leaving here keeps the sample's own list as it was; only the partly filled joined buffer
      // is dropped.
      if (failed(b->lock(&in, nullptr, &length))) return e_fail;
      // An empty buffer may yield a null pointer, which memcpy must not get even for zero bytes.
      if (length) std::memcpy(out, in, length);
      out += length;
      b->unlock();
    }
    // Without this the joined buffer would still report length 0 despite holding the data.
    joined->set_current_length(static_cast<std::uint32_t>(total));
    // The joined buffer replaces the pieces: buffers of 100 and 50 bytes become one of 150,
    // buffer_count drops to 1, and the next call returns this same buffer without copying.
    buffers_.assign(1, joined);
    *buffer = joined;
    return s_ok;
  }
  hresult add_buffer(std::shared_ptr<media_buffer> buffer) override {
    if (!buffer) return e_pointer;
    buffers_.push_back(std::move(buffer));
    return s_ok;
  }

 private:
  std::int64_t time_ = 0;
  std::int64_t duration_ = 0;
  bool has_time_ = false;
  bool has_duration_ = false;
  std::vector<std::shared_ptr<media_buffer>> buffers_;
};

}  // namespace

hresult create_sample(std::unique_ptr<media_sample>* sample) {
  *sample = std::make_unique<memory_sample>();
  return s_ok;
}

hresult create_memory_buffer(std::uint32_t max_length, std::shared_ptr<media_buffer>* buffer) {
  *buffer = std::make_shared<memory_buffer>(max_length);
  return s_ok;
}

}  // namespace vortaline::media
