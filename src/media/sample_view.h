#pragma once
// A decoded sample of the media platform as picture conversion reaches its bytes: its one buffer
// (or its buffers joined), through the 2-D lock with the buffer's length, the plain 2-D lock or
// the plain lock, whichever the buffer offers.
#include <memory>

#include "media/picture/sample_buffer_view.h"
#include "media/platform/samples.h"

namespace vortaline::media {

class sample_view final : public picture::sample_buffer_view {
 public:
  // False when the sample has no buffer to give.
  bool attach(media_sample& sample);
  // Lets the buffer go (nothing may be locked).
  void detach() { buffer_.reset(); }

  bool lock_rows_with_length(picture::locked_rows& rows) override;
  bool lock_rows(picture::locked_rows& rows) override;
  void unlock_rows() override;
  bool lock_bytes(picture::locked_bytes& bytes) override;
  void unlock_bytes() override;

 private:
  std::shared_ptr<media_buffer> buffer_;
};

}  // namespace vortaline::media
