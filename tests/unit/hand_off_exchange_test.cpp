/*
 * Plays the two hand-off exchanges against a scripted peer and a fake clock, so waits of 5 and 15
 * seconds are checked as exact numbers without passing real time. In one exchange the launcher
 * sends its request first and then classifies the reply. In the other the peer must first prove
 * itself with a header line and a token, and only then are the answer token, the file list and the
 * wait for a reply due. The scripted connection holds everything the peer will say and records
 * what was sent to it, and both share the test's clock.
 */
#include "launcher/hand_off_exchange.h"

#include <gtest/gtest.h>

#include "fake_clock.h"
#include "scripted_connection.h"

#include <string>
#include <vector>

namespace vortaline::launcher {
namespace {

using peer_connection = scripted_connection;

const std::string instance_token = "0123456789abcdef0123456789abcdef";
// The caller must present `ready` and receives `answer` in return. They differ so that mixing them
// up shows in `sent` or in a row's result.
const std::string ready = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string answer = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

// Two files, so the matching acceptance throughout is "ACEITO 2".
file_batch two_files() {
  file_batch b;
  b.paths = {"C:\\a.txt", "C:\\b.txt"};
  return b;
}

TEST(OpenRequestExchange, SendsTheRequestAndClassifiesTheReply) {
  fake_clock clock;
  peer_connection peer(clock, "ACEITO 2\r\n");
  EXPECT_EQ(open_request_exchange(peer, clock, instance_token, two_files()), reply_kind::accepted);
  EXPECT_EQ(peer.sent, "VORTALINE-ABRIR 1\n" + instance_token + "\n2\nC:\\a.txt\nC:\\b.txt\n");
}

TEST(OpenRequestExchange, ASilentInstanceCostsFifteenSeconds) {
  fake_clock clock;
  peer_connection peer(clock, "");
  EXPECT_EQ(open_request_exchange(peer, clock, instance_token, two_files()), reply_kind::unrecognised);
  EXPECT_EQ(clock.now, 15000u);
}

// Both peers have a good acceptance waiting, so the unrecognised result shows that the reply
// cannot stand in for a request that never left.
TEST(OpenRequestExchange, NothingIsSentWhenTheRequestCannotBeEncodedOrTheSendFails) {
  fake_clock clock;
  peer_connection bad_token(clock, "ACEITO 2\n");
  EXPECT_EQ(open_request_exchange(bad_token, clock, "short", two_files()), reply_kind::unrecognised);
  EXPECT_EQ(bad_token.sent, "");
  peer_connection gone(clock, "ACEITO 2\n");
  gone.send_fails = true;
  EXPECT_EQ(open_request_exchange(gone, clock, instance_token, two_files()), reply_kind::unrecognised);
}

// The time limit of the send is the whole cost: if the exchange still waited for a reply after it,
// the clock would show 30000.
TEST(OpenRequestExchange, AnInstanceThatNeverReadsCostsFifteenSecondsOfSending) {
  fake_clock clock;
  peer_connection peer(clock, "ACEITO 2\n");
  peer.never_reads = true;
  EXPECT_EQ(open_request_exchange(peer, clock, instance_token, two_files()), reply_kind::unrecognised);
  ASSERT_EQ(peer.send_limits.size(), 1u);
  EXPECT_EQ(peer.send_limits[0], 15000u);
  EXPECT_EQ(clock.now, 15000u);
}

TEST(OpenRequestExchange, AReplyWithANulByteIsNotAnAcceptance) {
  // The explicit length of 10 keeps the bytes from the NUL on, which the plain constructor would
  // cut off. Read as C strings, these replies would look like good ones.
  const std::string replies[] = {std::string("ACEITO 2") + '\0' + std::string(100, 'x') + "\n",
                                 std::string("ACEITO 2\0\n", 10), std::string("TROCANDO\0\n", 10)};
  for (const std::string& reply : replies) {
    fake_clock clock;
    peer_connection peer(clock, reply);
    EXPECT_EQ(open_request_exchange(peer, clock, instance_token, two_files()), reply_kind::unrecognised)
        << reply.size();
  }
}

TEST(ReadinessExchange, CallersThatFailTheirLinesGetNothing) {
  struct row {
    const char* name;
    std::string incoming;
    std::uint64_t time_ms;
  };
  // The 5000 ms belong to a single line: a header that arrives at once costs nothing, so silence
  // after it costs the same as silence from the start. The rows that cost 0 are turned away by
  // content, without waiting.
  const row rows[] = {
      {"CR before LF", "VORTALINE-PRONTO 1\r\n" + ready + "\n", 0},
      {"wrong header", "VORTALINE-ABRIR 1\n" + ready + "\n", 0},
      {"wrong token", "VORTALINE-PRONTO 1\n" + answer + "\n", 0},
      {"token with CR", "VORTALINE-PRONTO 1\n" + ready + "\r\n", 0},
      {"token one digit short", "VORTALINE-PRONTO 1\n" + ready.substr(1) + "\n", 0},
      {"silent after connecting", "", 5000},
      {"silent after the header", "VORTALINE-PRONTO 1\n", 5000},
      {"NUL after the header", std::string("VORTALINE-PRONTO 1") + '\0' + "x\n" + ready + "\n", 0},
      {"NUL after the token", "VORTALINE-PRONTO 1\n" + ready + std::string(1, '\0') + "\n", 0},
  };
  for (const row& r : rows) {
    fake_clock clock;
    peer_connection peer(clock, r.incoming);
    readiness_result result = readiness_exchange(peer, clock, ready, answer, two_files());
    EXPECT_FALSE(result.passed) << r.name;
    EXPECT_EQ(peer.sent, "") << r.name << ": the answer token never goes to an unproven caller";
    EXPECT_EQ(clock.now, r.time_ms) << r.name;
  }
}

TEST(ReadinessExchange, TheProvenApplicationGetsTheAnswerAndTheFiles) {
  struct row {
    const char* name;
    std::string reply;
    reply_kind kind;
    std::uint64_t time_ms;
  };
  // `passed` tells only that the caller proved itself, so it stays true when the reply is a
  // refusal, a wrong count or missing. "ACEITO 1" is no acceptance because two files were sent.
  const row rows[] = {
      {"accepts", "ACEITO 2\n", reply_kind::accepted, 0},
      {"refuses", "RECUSADO ocupado\n", reply_kind::refused, 0},
      {"miscounts", "ACEITO 1\n", reply_kind::unrecognised, 0},
      {"never replies", "", reply_kind::unrecognised, 15000},
      {"NUL in the acceptance", std::string("ACEITO 2") + '\0' + "junk\n", reply_kind::unrecognised, 0},
  };
  for (const row& r : rows) {
    fake_clock clock;
    peer_connection peer(clock, "VORTALINE-PRONTO 1\n" + ready + "\n" + r.reply);
    readiness_result result = readiness_exchange(peer, clock, ready, answer, two_files());
    EXPECT_TRUE(result.passed) << r.name;
    EXPECT_EQ(result.reply, r.kind) << r.name;
    EXPECT_EQ(peer.sent, answer + "\n2\nC:\\a.txt\nC:\\b.txt\n") << r.name;
    // The vector comparison also pins down that there was one send, so the token and the file list
    // travel together under one limit.
    EXPECT_EQ(peer.send_limits, std::vector<std::uint32_t>{15000u}) << r.name;
    EXPECT_EQ(clock.now, r.time_ms) << r.name;
  }
}

TEST(ReadinessExchange, AnApplicationThatNeverReadsTheAnswerCostsFifteenSeconds) {
  fake_clock clock;
  peer_connection peer(clock, "VORTALINE-PRONTO 1\n" + ready + "\nACEITO 2\n");
  peer.never_reads = true;
  readiness_result result = readiness_exchange(peer, clock, ready, answer, two_files());
  // The token was right, so the caller passed; the acceptance already waiting is not counted,
  // because the answer was never taken.
  EXPECT_TRUE(result.passed);
  EXPECT_EQ(result.reply, reply_kind::unrecognised);
  EXPECT_EQ(clock.now, 15000u);
}

}  // namespace
}  // namespace vortaline::launcher
