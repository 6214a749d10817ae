// The watchdog's decisions, the stdin bytes that cancel, and check_stop.
#include "media/job.h"

#include <gtest/gtest.h>

#include "media/errors.h"
#include "media/system.h"

namespace vortaline::media {
namespace {

// The first two arguments are the current time and the deadline in milliseconds: 13000 - 10000 is
// 3000 and still tolerated, and one millisecond more ends the job.
TEST(Watchdog, DeadlineGracePeriod) {
  watchdog_memory m;
  EXPECT_EQ(watchdog_pass(13000, 10000, false, false, m), watchdog_action::none) << "3000 ms after: not yet";
  EXPECT_EQ(watchdog_pass(13001, 10000, false, false, m), watchdog_action::end_deadline);
  EXPECT_EQ(watchdog_pass(99999, 10000, true, false, m), watchdog_action::none) << "a frame is being written";
  EXPECT_EQ(watchdog_pass(99999, 0, false, false, m), watchdog_action::none) << "no limit";
}

TEST(Watchdog, CancellationGracePeriodCountsFromTheFirstPassThatSawIt) {
  // The passes share one memory because the count must survive between calls. It starts at 5000,
  // not at the uncancelled pass at 1000, so 11000 is 6000 ms in and tolerated, while 11001 ends
  // the job.
  watchdog_memory m;
  EXPECT_EQ(watchdog_pass(1000, 0, false, false, m), watchdog_action::none);
  EXPECT_EQ(watchdog_pass(5000, 0, false, true, m), watchdog_action::none);
  EXPECT_EQ(watchdog_pass(11000, 0, false, true, m), watchdog_action::none);
  EXPECT_EQ(watchdog_pass(11001, 0, false, true, m), watchdog_action::end_cancelled);
}

TEST(StdinCancel, OnlyXAndCCancel) {
  const unsigned char other[] = {'a', '\n', 'X', 'C', 0};
  EXPECT_FALSE(cancel_bytes(other, sizeof other));
  // The matching byte comes second, so looking at the first byte alone would not be enough.
  const unsigned char x[] = {'a', 'x'};
  EXPECT_TRUE(cancel_bytes(x, sizeof x));
  const unsigned char c[] = {'c'};
  EXPECT_TRUE(cancel_bytes(c, 1));
}

TEST(CheckStop, CancellationBeforeDeadline) {
  reset_error_state_for_tests();
  reset_job_state_for_tests();
  EXPECT_EQ(check_stop(), 0);
  deadline = tick_ms() + 60000;
  EXPECT_EQ(check_stop(), 0);
  // Both reasons to stop now hold at once, so the result shows which one check_stop reports first.
  deadline = 1;
  cancel_requested = 1;
  EXPECT_EQ(check_stop(), err_cancelado);
  EXPECT_STREQ(current_error().message, "cancelado");
  // The recorded error is cleared so that the next message must come from the second call, where
  // the deadline of 1 is the one reason left.
  reset_error_state_for_tests();
  cancel_requested = 0;
  EXPECT_EQ(check_stop(), err_prazo);
  EXPECT_STREQ(current_error().message, "o tempo limite acabou");
  reset_error_state_for_tests();
  reset_job_state_for_tests();
}

TEST(Ending, OnlyOneOwner) {
  reset_job_state_for_tests();
  EXPECT_TRUE(claim_ending(ending_owner::watchdog));
  EXPECT_FALSE(claim_ending(ending_owner::exit_sequence));
  // The refused claim has not displaced the owner, and the owner may claim again.
  EXPECT_TRUE(claim_ending(ending_owner::watchdog));
  EXPECT_EQ(ending_claimed_by(), ending_owner::watchdog);
  reset_job_state_for_tests();
}

TEST(FrameWindow, ReArmsTheDeadlineAfterEachFrame) {
  reset_job_state_for_tests();
  frame_window_ms = 5000;
  begin_frame_write();
  EXPECT_EQ(frame_write_active.load(), 1u);
  // Read before the call, so the new deadline is at least this tick plus 5000 even if the clock
  // moves in between.
  std::uint64_t before = tick_ms();
  end_frame_write();
  EXPECT_EQ(frame_write_active.load(), 0u);
  EXPECT_GE(deadline.load(), before + 5000);
  reset_job_state_for_tests();
}

}  // namespace
}  // namespace vortaline::media
