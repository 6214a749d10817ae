/*
 * Drives the line exchange between the two ends of the update channel against a scripted peer and
 * a fake clock. Each case queues the peer's bytes, makes the calls under test, then compares the
 * result with the bytes sent, the bytes left unread or the time that passed. The hello comes
 * first, in both directions; events and orders follow, and the phase variable handed from call to
 * call decides which of them are acceptable. A complete line costs no time on the fake clock,
 * while a missing one costs the whole wait, which is how the time limits are measured.
 */
#include "updater/channel_exchange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_connection.h"

namespace vortaline::updater {
namespace {

const std::string secret = "0123456789abcdef0123456789abcdef";
// The exact bytes of a valid applier hello: three lines, each ended by a single LF. It serves both
// as the expected output of the connecting side and as the input of the listening side.
const std::string applier_hello = "VORTALINE-ATUALIZAR 1\n" + secret + "\nAPLICADOR\n";

TEST(ChannelLines, AreTakenByLengthAndRefusedWithANul) {
  struct row {
    std::string incoming;
    std::optional<std::string> expected;
  };
  // The text may be 126 bytes long at most, as the row with 127 finds no line. The strings that
  // hold a NUL are built with an explicit length of 8, because a plain literal would be cut at the
  // NUL.
  const row rows[] = {
      {"APLICADO\nrest", "APLICADO"},
      {"\n", ""},
      {std::string(126, 'a') + "\n", std::string(126, 'a')},
      {std::string(127, 'a') + "\n", std::nullopt},  // fills the buffer: no line
      {std::string("MANTER\0\n", 8), std::nullopt},
      {std::string("\0COMMIT\n", 8), std::nullopt},
      {"APLICADO", std::nullopt},  // closed before the LF
  };
  for (const row& r : rows) {
    fake_clock clock;
    scripted_connection peer(clock, r.incoming);
    char buffer[event_line_buffer];
    std::optional<std::string_view> line = receive_text_line(peer, clock, buffer, sizeof buffer, 1000);
    // A lone LF gives an empty line, which must stay distinct from no line at all; the optional
    // keeps the two apart.
    EXPECT_EQ(line ? std::optional<std::string>(std::string(*line)) : std::nullopt, r.expected);
  }
}

TEST(ChannelHelloExchange, TheConnectingSideSendsItsHelloAndReadsTheReply) {
  struct row {
    std::string incoming;
    hello_reply expected;
    std::uint64_t time_ms;
  };
  // A wrong reply that is complete is judged at once, at 0 ms. A reply without its LF is not yet a
  // line, so the call waits out the full limit before it gives up.
  const row rows[] = {
      {"ACEITO\n", hello_reply::accepted, 0},
      {"RECUSADO ocupado\n", hello_reply::refused, 0},
      {"ACEITO \n", hello_reply::invalid, 0},
      {"ACEITO", hello_reply::invalid, hello_reply_wait_ms},  // no LF
      {"", hello_reply::invalid, hello_reply_wait_ms},
  };
  for (const row& r : rows) {
    fake_clock clock;
    scripted_connection peer(clock, r.incoming);
    EXPECT_EQ(offer_hello(peer, clock, channel_role::applier, secret), r.expected) << r.incoming;
    // The hello goes out in full in every row, whatever the peer answers.
    EXPECT_EQ(peer.sent, applier_hello);
    EXPECT_EQ(clock.now, r.time_ms) << r.incoming;
  }
}

TEST(ChannelHelloExchange, NothingIsReadWhenTheHelloCannotBeSent) {
  fake_clock clock;
  // The secret is not 32 hexadecimal digits, so no hello can be encoded and nothing may be sent.
  // All 7 bytes of the reply stay unread.
  scripted_connection bad_secret(clock, "ACEITO\n");
  EXPECT_EQ(offer_hello(bad_secret, clock, channel_role::applier, "short"), hello_reply::invalid);
  EXPECT_EQ(bad_secret.sent, "");
  EXPECT_EQ(bad_secret.unread(), 7u);
  // Here the hello itself is valid and the connection refuses to send it. Waiting for a reply
  // would be pointless, so the 7 bytes again stay unread.
  scripted_connection gone(clock, "ACEITO\n");
  gone.send_fails = true;
  EXPECT_EQ(offer_hello(gone, clock, channel_role::applier, secret), hello_reply::invalid);
  EXPECT_EQ(gone.unread(), 7u);
}

TEST(ChannelHelloExchange, TheListeningSideAnswersOnlyTheRightClient) {
  struct row {
    const char* name;
    std::string incoming;
    bool accepted;
    std::uint64_t time_ms;
  };
  // Wrong lines are refused without delay, while a peer that stops talking costs one line wait,
  // even after two good lines. The role with the NUL is 12 bytes: LF, nine letters, NUL and LF.
  const row rows[] = {
      {"right", applier_hello, true, 0},
      {"right, then more", applier_hello + "PRONTO-PARA-TROCAR\n", true, 0},
      {"wrong secret", "VORTALINE-ATUALIZAR 1\n" + std::string(32, 'f') + "\nAPLICADOR\n", false, 0},
      {"wrong role", "VORTALINE-ATUALIZAR 1\n" + secret + "\nORQUESTRADOR\n", false, 0},
      {"silent after two lines", "VORTALINE-ATUALIZAR 1\n" + secret + "\n", false, hello_line_wait_ms},
      {"silent", "", false, hello_line_wait_ms},
      {"NUL in the role", "VORTALINE-ATUALIZAR 1\n" + secret + std::string("\nAPLICADOR\0\n", 12), false, 0},
  };
  for (const row& r : rows) {
    fake_clock clock;
    scripted_connection peer(clock, r.incoming);
    EXPECT_EQ(take_hello(peer, clock, secret, channel_role::applier), r.accepted) << r.name;
    EXPECT_EQ(peer.sent, r.accepted ? "ACEITO\n" : "") << r.name;  // a wrong client hears nothing
    EXPECT_EQ(clock.now, r.time_ms) << r.name;
  }
  fake_clock clock;
  // The event behind the hello belongs to the next reader of the connection and must reach it
  // whole: 18 characters and the LF make the 19 unread bytes.
  scripted_connection peer(clock, applier_hello + "PRONTO-PARA-TROCAR\n");
  ASSERT_TRUE(take_hello(peer, clock, secret, channel_role::applier));
  EXPECT_EQ(peer.unread(), 19u);  // nothing after the hello was consumed
}

TEST(ChannelEventExchange, ReceivedLinesAreEventsMalformedOrNothing) {
  struct row {
    std::string incoming;
    receipt status;
    channel_event event;
  };
  // A line that arrives whole but is no event is malformed; input that never becomes a line is
  // none. So 97 letters are malformed, while 127 fill the line buffer and count as none.
  const row rows[] = {
      {"FALHOU HASH\n", receipt::received, {event_kind::failed, 7}},
      {"ELEVACAO-FALHOU 5\n", receipt::received, {event_kind::elevation_failed, 5}},
      {"FALHOU hash\n", receipt::malformed, {}},
      {"EM-USO \n", receipt::malformed, {}},
      {std::string(97, 'A') + "\n", receipt::malformed, {}},
      {std::string(127, 'A') + "\n", receipt::none, {}},
      {"APLICADO", receipt::none, {}},
      {"", receipt::none, {}},
  };
  for (const row& r : rows) {
    fake_clock clock;
    scripted_connection peer(clock, r.incoming);
    event_receipt got = receive_event(peer, clock, 1000);
    EXPECT_EQ(got.status, r.status) << r.incoming;
    // The event is compared for received lines alone, since the other rows carry just a
    // placeholder.
    if (r.status == receipt::received) {
      EXPECT_EQ(got.event, r.event) << r.incoming;
    }
  }
}

TEST(ChannelEventExchange, UnencodableEventsAreNotSent) {
  fake_clock clock;
  scripted_connection peer(clock, "");
  // Value 2 stands for the reason DISCO. Value 4 is beyond the last reason of this kind, and
  // applied takes no argument, so 1 is refused there.
  EXPECT_TRUE(send_event(peer, event_kind::undone, 2));
  EXPECT_FALSE(send_event(peer, event_kind::undone, 4));
  EXPECT_FALSE(send_event(peer, event_kind::applied, 1));
  EXPECT_EQ(peer.sent, "DESFEITO DISCO\n");
  // One recorded limit for three calls shows that the two refused events did not reach the
  // connection.
  EXPECT_EQ(peer.send_limits, std::vector<std::uint32_t>{channel_send_ms});  // a send that stalls ends
  // This event can be encoded, so the false result comes from the failed send.
  peer.send_fails = true;
  EXPECT_FALSE(send_event(peer, event_kind::applied, 0));
}

// The orchestrator's side of a whole applier connection, with what each wait cost.
TEST(ChannelPhaseExchange, TheOrchestratorFollowsTheAppliersEventsThroughThePhases) {
  fake_clock clock;
  // All three lines are queued from the start, so each receive has to take exactly one and leave
  // the rest for the next call.
  scripted_connection applier(clock, "PRONTO-PARA-TROCAR\nAPLICADO\nCONCLUIDO\n");
  channel_phase phase = channel_phase::started;
  EXPECT_EQ(receive_in_phase(applier, clock, phase).status, receipt::received);
  EXPECT_EQ(phase, channel_phase::ready);
  EXPECT_EQ(receive_in_phase(applier, clock, phase).status, receipt::received);
  EXPECT_EQ(phase, channel_phase::applied);
  // The refused send must leave the phase at applied and write nothing, or the commit on the next
  // line would fail and the sent bytes would differ.
  EXPECT_FALSE(send_in_phase(applier, phase, event_kind::applied));  // not an order
  EXPECT_TRUE(send_in_phase(applier, phase, event_kind::commit));
  EXPECT_EQ(phase, channel_phase::committing);
  event_receipt final_event = receive_in_phase(applier, clock, phase);
  EXPECT_EQ(final_event.status, receipt::received);
  EXPECT_EQ(final_event.event.kind, event_kind::committed);
  EXPECT_EQ(phase, channel_phase::ended);
  EXPECT_EQ(applier.sent, "COMMIT\n");
  EXPECT_EQ(clock.now, 0u);
  EXPECT_EQ(receive_in_phase(applier, clock, phase).status, receipt::none);  // nothing after the end
}

TEST(ChannelPhaseExchange, EachPhaseWaitsItsOwnLimit) {
  // The limits are spelled out in milliseconds, from 2 to 5.5 minutes, instead of through the
  // named constants, so a changed constant makes this test fail.
  const std::pair<channel_phase, std::uint64_t> limits[] = {
      {channel_phase::started, 300000},    {channel_phase::ready, 330000},   {channel_phase::applied, 240000},
      {channel_phase::committing, 120000}, {channel_phase::undoing, 120000}, {channel_phase::keeping, 120000}};
  for (auto [start, limit] : limits) {
    fake_clock clock;
    scripted_connection silent(clock, "");
    channel_phase phase = start;
    EXPECT_EQ(receive_in_phase(silent, clock, phase).status, receipt::none);
    // A wait that runs out is not an event, so the phase stays and the caller decides what happens
    // next.
    EXPECT_EQ(phase, start);
    EXPECT_EQ(clock.now, limit) << "phase " << static_cast<int>(start);
  }
}

TEST(ChannelPhaseExchange, EventsOutOfOrderLeaveThePhaseWhereItWas) {
  struct row {
    channel_phase phase;
    std::string incoming;
  };
  // Each line is a valid event on its own; it is refused because of the phase in which it arrives.
  // That makes it out_of_order and not malformed.
  const row rows[] = {
      {channel_phase::started, "APLICADO\n"},  // right after connecting
      {channel_phase::started, "MANTIDO\n"},
      {channel_phase::ready, "PRONTO-PARA-TROCAR\n"},
      {channel_phase::ready, "CONCLUIDO\n"},
      {channel_phase::undoing, "MANTIDO\n"},
      {channel_phase::keeping, "CONCLUIDO\n"},
  };
  for (const row& r : rows) {
    fake_clock clock;
    scripted_connection applier(clock, r.incoming);
    channel_phase phase = r.phase;
    EXPECT_EQ(receive_in_phase(applier, clock, phase).status, receipt::out_of_order) << r.incoming;
    EXPECT_EQ(phase, r.phase);
  }
}

TEST(ChannelPhaseExchange, TheApplierTakesAnythingButAnOrderAsKeep) {
  struct row {
    std::string incoming;
    event_kind order;
    channel_phase phase;
    std::uint64_t time_ms;
  };
  // Keeping is the fallback: silence, a trailing space, a NUL and an event that is no order all
  // end in keep, and the phase moves to keeping as if it had been ordered. Only silence costs the
  // full wait.
  const row rows[] = {
      {"COMMIT\n", event_kind::commit, channel_phase::committing, 0},
      {"DESFAZER\n", event_kind::undo, channel_phase::undoing, 0},
      {"MANTER\n", event_kind::keep, channel_phase::keeping, 0},
      {"", event_kind::keep, channel_phase::keeping, order_wait_ms},
      {"COMMIT \n", event_kind::keep, channel_phase::keeping, 0},
      {"APLICADO\n", event_kind::keep, channel_phase::keeping, 0},
      {std::string("COMMIT\0\n", 8), event_kind::keep, channel_phase::keeping, 0},
  };
  for (const row& r : rows) {
    fake_clock clock;
    scripted_connection orchestrator(clock, r.incoming);
    // Orders are taken in the applied phase, so each row starts there.
    channel_phase phase = channel_phase::applied;
    EXPECT_EQ(receive_order(orchestrator, clock, phase), r.order) << r.incoming;
    EXPECT_EQ(phase, r.phase) << r.incoming;
    EXPECT_EQ(clock.now, r.time_ms) << r.incoming;
  }
}

}  // namespace
}  // namespace vortaline::updater
