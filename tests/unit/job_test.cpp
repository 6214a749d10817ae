// The watchdog's decisions, the stdin bytes that cancel, and check_stop.
#include "media/job.h"

#include <gtest/gtest.h>

#include "fake_job_clock.h"
#include "media/errors.h"
#include "media/system.h"

namespace vortaline::media {
namespace {

// The arguments are the clock, the deadline, whether a frame is being written, whether
// cancellation was requested, and the memory kept between passes. The end is not latched in that
// memory: after end_deadline, the next two passes answer none again.
TEST(Watchdog, DeadlineGracePeriod) {
  watchdog_memory m;
  EXPECT_EQ(watchdog_pass(13000, 10000, false, false, m), watchdog_action::none) << "3000 ms after: not yet";
  EXPECT_EQ(watchdog_pass(13001, 10000, false, false, m), watchdog_action::end_deadline);
  EXPECT_EQ(watchdog_pass(99999, 10000, true, false, m), watchdog_action::none) << "a frame is being written";
  EXPECT_EQ(watchdog_pass(99999, 0, false, false, m), watchdog_action::none) << "no limit";
}

// The memory must be the same object on each pass, as it holds the time cancellation was first
// seen. Here that is 5000, not 1000, so 11000 is exactly 6000 ms later and still waits, while
// 11001 ends the run. The deadline of 0 shows that cancellation needs no time limit.
TEST(Watchdog, CancellationGracePeriodCountsFromTheFirstPassThatSawIt) {
  watchdog_memory m;
  EXPECT_EQ(watchdog_pass(1000, 0, false, false, m), watchdog_action::none);
  EXPECT_EQ(watchdog_pass(5000, 0, false, true, m), watchdog_action::none);
  EXPECT_EQ(watchdog_pass(11000, 0, false, true, m), watchdog_action::none);
  EXPECT_EQ(watchdog_pass(11001, 0, false, true, m), watchdog_action::end_cancelled);
}

TEST(StdinCancel, OnlyXAndCCancel) {
  // Capitals do not cancel. The length is passed along, so the zero byte is plain data and not an
  // end.
  const unsigned char other[] = {'a', '\n', 'X', 'C', 0};
  EXPECT_FALSE(cancel_bytes(other, sizeof other));
  // The x comes second: the whole buffer is searched, not just its first byte.
  const unsigned char x[] = {'a', 'x'};
  EXPECT_TRUE(cancel_bytes(x, sizeof x));
  const unsigned char c[] = {'c'};
  EXPECT_TRUE(cancel_bytes(c, 1));
}

TEST(CheckStop, CancellationBeforeDeadline) {
  // The current error lives outside the job, so it is cleared before and after to keep tests
  // apart.
  reset_error_state_for_tests();
  fake_job_clock clock;
  job_control job(clock);
  EXPECT_EQ(job.check_stop(), 0);
  job.set_deadline(clock.now + 60000);
  EXPECT_EQ(job.check_stop(), 0);
  // Now both reasons to stop hold at once, and the cancellation must be the one reported.
  job.set_deadline(1);
  job.request_cancel();
  EXPECT_EQ(job.check_stop(), err_cancelado);
  EXPECT_STREQ(current_error().message, "cancelado");
  reset_error_state_for_tests();
  // A new job on the same clock carries no cancellation, so the same deadline of 1 becomes the
  // reason to stop.
  job_control later(clock);
  later.set_deadline(1);
  EXPECT_EQ(later.check_stop(), err_prazo);
  EXPECT_STREQ(current_error().message, "o tempo limite acabou");
  reset_error_state_for_tests();
}

// The deadline is passed only once the clock is beyond it.
TEST(CheckStop, TheDeadlineOnTheJobsClock) {
  reset_error_state_for_tests();
  fake_job_clock clock(5000);
  job_control job(clock);
  job.set_deadline(6000);
  clock.now = 6000;
  EXPECT_EQ(job.check_stop(), 0) << "at the deadline";
  // check_stop gives no grace: 1 ms past is enough, where watchdog_pass waits for more than 3000
  // ms.
  clock.now = 6001;
  EXPECT_EQ(job.check_stop(), err_prazo);
  reset_error_state_for_tests();
}

// The first claim wins and stays. The owner may claim again and still gets true, and a refused
// claim leaves the owner unchanged.
TEST(Ending, OnlyOneOwner) {
  fake_job_clock clock;
  job_control job(clock);
  EXPECT_TRUE(job.claim_ending(ending_owner::watchdog));
  EXPECT_FALSE(job.claim_ending(ending_owner::exit_sequence));
  EXPECT_TRUE(job.claim_ending(ending_owner::watchdog));
  EXPECT_EQ(job.ending_claimed_by(), ending_owner::watchdog);
}

TEST(FrameWindow, ReArmsTheDeadlineAfterEachFrame) {
  fake_job_clock clock(70000);
  job_control job(clock);
  job.set_frame_window(5000);
  job.begin_frame_write();
  EXPECT_EQ(job.frame_writing(), true);
  std::uint64_t before = clock.now;
  job.end_frame_write();
  EXPECT_EQ(job.frame_writing(), false);
  // The clock stands at 70000, so the deadline must be at least 75000, although set_deadline was
  // never called.
  EXPECT_GE(job.deadline(), before + 5000);
}

// The watchdog's loop on a fake clock: it polls every 200 ms, ends a run whose deadline is more
// than 3 s past, holds off while a frame is written, ends a cancelled run 6 s after it first saw
// the cancellation, and stands aside once the handler is done or another end was claimed.
TEST(Watchdog, TheLoopOnTheJobsClock) {
  {
    SCOPED_TRACE("deadline");
    fake_job_clock clock(0);
    job_control job(clock);
    job.set_deadline(10000);
    EXPECT_EQ(job.watch(), watchdog_action::end_deadline);
    // At 13000 the deadline is exactly 3000 ms past, which is not enough, so the end falls on the
    // next poll, 200 ms later.
    EXPECT_EQ(clock.now, 13200u) << "the first pass after 13000 ms";
    EXPECT_EQ(clock.waits.front(), watchdog_poll_ms);
    EXPECT_EQ(job.ending_claimed_by(), ending_owner::watchdog);
  }
  {
    SCOPED_TRACE("a frame being written");
    fake_job_clock clock(0);
    job_control job(clock);
    // By itself this deadline would end the run at 4200. The frame holds that back but not the
    // cancellation: first seen at 200, it is exactly 6000 ms old at 6200 and ends the run at 6400.
    job.set_deadline(1000);
    job.set_frame_window(1000);
    job.begin_frame_write();
    job.request_cancel();
    EXPECT_EQ(job.watch(), watchdog_action::end_cancelled);
    EXPECT_EQ(clock.now, 6400u) << "seen at 200 ms, ended on the first pass more than 6 s later";
  }
  {
    SCOPED_TRACE("the handler is done");
    fake_job_clock clock(0);
    clock.done = true;
    job_control job(clock);
    job.set_deadline(1);
    EXPECT_EQ(job.watch(), watchdog_action::none);
    // Nothing is claimed, so the ending remains free for another owner.
    EXPECT_EQ(job.ending_claimed_by(), ending_owner::none);
  }
  {
    SCOPED_TRACE("the exit sequence owns the end");
    fake_job_clock clock(0);
    job_control job(clock);
    job.set_deadline(1);
    // Claimed before watch runs: the watchdog must neither take the ending over nor report one,
    // even with a deadline set.
    ASSERT_TRUE(job.claim_ending(ending_owner::exit_sequence));
    EXPECT_EQ(job.watch(), watchdog_action::none);
    EXPECT_EQ(job.ending_claimed_by(), ending_owner::exit_sequence);
  }
}

}  // namespace
}  // namespace vortaline::media
