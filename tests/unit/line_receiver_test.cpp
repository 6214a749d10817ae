#include "common/line_receiver.h"

#include <gtest/gtest.h>

#include "fake_clock.h"

#include <string>
#include <vector>

namespace vortaline {
namespace {

// A peer that sends bytes with pauses; a wait that outlasts the pause takes the whole pause, a
// shorter one times out after using up its time.
class paced_source final : public byte_source {
 public:
  struct step {
    std::uint32_t pause_ms;
    char byte;
  };
  paced_source(fake_clock& clock, std::vector<step> steps, bool closes = false)
      : clock_(clock), steps_(std::move(steps)), closes_(closes) {}

  std::vector<std::uint32_t> waits;  // the limits asked for

  bool wait_readable(std::uint32_t ms) override {
    waits.push_back(ms);
    if (next_ >= steps_.size()) {
      if (closes_) return true;  // end of the connection is readable
      clock_.now += ms;
      return false;
    }
    if (steps_[next_].pause_ms > ms) {
      steps_[next_].pause_ms -= ms;
      clock_.now += ms;
      return false;
    }
    clock_.now += steps_[next_].pause_ms;
    steps_[next_].pause_ms = 0;
    return true;
  }
  bool read_byte(char& byte) override {
    if (next_ >= steps_.size()) return false;
    byte = steps_[next_++].byte;
    return true;
  }

 private:
  fake_clock& clock_;
  std::vector<step> steps_;
  bool closes_;
  std::size_t next_ = 0;
};

std::vector<paced_source::step> spaced(const std::string& text, std::uint32_t pause_ms) {
  std::vector<paced_source::step> steps;
  for (char c : text) steps.push_back({pause_ms, c});
  return steps;
}

TEST(ReceiveLine, ReadsOneLineAndLeavesTheRest) {
  fake_clock clock{1000000};
  paced_source source(clock, spaced("ACEITO 3\nmore", 0));
  char buffer[64];
  std::optional<std::string_view> line = receive_line_from(source, clock, buffer, sizeof buffer, 15000);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, "ACEITO 3");
  EXPECT_STREQ(buffer, "ACEITO 3");
  char next = 0;
  ASSERT_TRUE(source.read_byte(next));
  EXPECT_EQ(next, 'm') << "nothing after the LF was consumed";
}

TEST(ReceiveLine, TheLimitCoversTheWholeLineNotEachByte) {
  fake_clock clock{1000000};
  // A byte every 2 s: each wait is short, but the 20-byte line needs 40 s of a 15 s limit.
  paced_source source(clock, spaced("ACEITO 3 trickling..\n", 2000));
  char buffer[64];
  const std::uint64_t start = clock.now;
  EXPECT_FALSE(receive_line_from(source, clock, buffer, sizeof buffer, 15000).has_value());
  EXPECT_EQ(clock.now - start, 15000u);
  EXPECT_STREQ(buffer, "ACEITO ") << "what came before the deadline";
  ASSERT_GE(source.waits.size(), 2u);
  EXPECT_EQ(source.waits[0], 15000u);
  EXPECT_EQ(source.waits[1], 13000u) << "each wait gets only the time left";
}

TEST(ReceiveLine, FailsOnSilenceClosedConnectionOrAFullBuffer) {
  char buffer[64];
  {
    fake_clock clock{1000000};
    paced_source silent(clock, {});
    const std::uint64_t start = clock.now;
    EXPECT_FALSE(receive_line_from(silent, clock, buffer, sizeof buffer, 90000).has_value());
    EXPECT_EQ(clock.now - start, 90000u);
    EXPECT_STREQ(buffer, "");
  }
  {
    fake_clock clock{1000000};
    paced_source closing(clock, spaced("VORTALINE", 0), true);
    EXPECT_FALSE(receive_line_from(closing, clock, buffer, sizeof buffer, 5000).has_value());
    EXPECT_STREQ(buffer, "VORTALINE");
  }
  {
    fake_clock clock{1000000};
    paced_source exact(clock, spaced(std::string(63, 'x') + "\n", 0));
    EXPECT_TRUE(receive_line_from(exact, clock, buffer, sizeof buffer, 5000).has_value())
        << "63 bytes fit a 64-byte buffer";
    paced_source longer(clock, spaced(std::string(64, 'x') + "\n", 0));
    EXPECT_FALSE(receive_line_from(longer, clock, buffer, sizeof buffer, 5000).has_value());
    EXPECT_EQ(std::string(buffer), std::string(63, 'x'));
  }
}

TEST(ReceiveLine, ALineWithANulByteIsNoLine) {
  // A reader that took the buffer up to its first NUL would see "ACEITO 0" here and take the
  // junk after it for nothing.
  const std::string cases[] = {std::string("ACEITO 0") + '\0' + std::string(100, 'x') + "\n",
                               std::string("\0\n", 2), std::string("RECUSADO\0\n", 10)};
  for (const std::string& text : cases) {
    fake_clock clock{1000000};
    paced_source source(clock, spaced(text, 0));
    char buffer[128];
    EXPECT_FALSE(receive_line_from(source, clock, buffer, sizeof buffer, 15000).has_value()) << text.size();
  }
  // Every other byte value passes through, and the line is known by its length.
  std::string all;
  for (int b = 1; b < 256; ++b) {
    if (b != '\n') all += static_cast<char>(b);
  }
  fake_clock clock{1000000};
  paced_source source(clock, spaced(all + "\n", 0));
  char buffer[512];
  std::optional<std::string_view> line = receive_line_from(source, clock, buffer, sizeof buffer, 15000);
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(*line, all);
}

}  // namespace
}  // namespace vortaline
