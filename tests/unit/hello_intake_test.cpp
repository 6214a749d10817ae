#include "updater/hello_intake.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaline::updater {
namespace {

const std::string secret = "0123456789abcdef0123456789abcdef";
const std::string header = "VORTALINE-ATUALIZAR 1\n";
const std::string applier_hello = header + secret + "\nAPLICADOR\n";

struct fed {
  intake_state state;
  std::size_t taken;  // bytes taken before the state stopped being `reading`
};

// Feeds `bytes` one at a time, `step_ms` apart, as the listener does; stops where the intake stops.
fed feed(hello_intake& intake, const std::string& bytes, std::uint64_t& now, std::uint64_t step_ms = 0) {
  std::size_t taken = 0;
  for (char byte : bytes) {
    ++taken;
    if (intake.take(byte, now) != intake_state::reading) break;
    now += step_ms;
  }
  return {intake.state(), taken};
}

TEST(HelloIntake, GathersTheHelloByteByByteUnderTheLineRules) {
  struct row {
    const char* name;
    std::string incoming;
    intake_state state;
    bool matches;
  };
  const std::string long_secret(62, 'a');
  const row rows[] = {
      {"right", applier_hello, intake_state::complete, true},
      {"wrong secret", header + std::string(32, 'f') + "\nAPLICADOR\n", intake_state::complete, false},
      {"wrong role", header + secret + "\nORQUESTRADOR\n", intake_state::complete, false},
      {"two lines so far", header + secret + "\n", intake_state::reading, false},
      {"NUL in the role", header + secret + std::string("\nAPLICADOR\0\n", 12), intake_state::dropped, false},
      {"62 characters fit", header + long_secret + "\nAPLICADOR\n", intake_state::complete, false},
      {"63 characters fill the line", header + long_secret + "a\nAPLICADOR\n", intake_state::dropped, false},
  };
  for (const row& r : rows) {
    std::uint64_t now = 1000;
    hello_intake intake(now);
    fed result = feed(intake, r.incoming, now);
    EXPECT_EQ(result.state, r.state) << r.name;
    EXPECT_EQ(intake.matches(secret, channel_role::applier), r.matches) << r.name;
  }
  // The third LF ends the hello: whatever follows is left to the channel.
  std::uint64_t now = 0;
  hello_intake intake(now);
  EXPECT_EQ(feed(intake, applier_hello + "PRONTO-PARA-TROCAR\n", now).taken, applier_hello.size());
}

TEST(HelloIntake, EachLineHasFiveSecondsFromTheEndOfThePreviousOne) {
  std::uint64_t now = 1000;
  hello_intake slow(now);
  // 4.9 s for each line, byte after byte: 15 s in all, and still in time.
  const std::uint64_t step = (hello_line_wait_ms - 100) / 22;
  EXPECT_EQ(feed(slow, header, now, step).state, intake_state::reading);
  EXPECT_EQ(slow.line_deadline(), now - step + hello_line_wait_ms);

  hello_intake silent(0);
  EXPECT_EQ(silent.check_time(hello_line_wait_ms - 1), intake_state::reading);
  EXPECT_EQ(silent.check_time(hello_line_wait_ms), intake_state::dropped);

  hello_intake late(0);
  EXPECT_EQ(late.take('V', hello_line_wait_ms), intake_state::dropped);
  EXPECT_FALSE(late.matches(secret, channel_role::applier));
}

}  // namespace
}  // namespace vortaline::updater
