/*
 * Checks the texts and the phase rules of the update channel without any connection. Encoders
 * write into a buffer of the caller and return the length, where 0 means refused; parsers take a
 * line without its LF and give no value for anything that is not spelled exactly right. Hello,
 * replies and events are covered first by rows of good and bad input, then events are sent through
 * both directions, and a full table pins down which event moves which phase on. Numbers outside
 * the enumerations are cast in on purpose, as both encoder and phase rule have to refuse them.
 */
#include "updater/channel_protocol.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaline::updater {
namespace {

const std::string secret = "0123456789abcdef0123456789abcdef";

// Encodes into a buffer of the given capacity and returns just the bytes reported as written, so a
// refusal, with length 0, shows up as an empty string.
std::string hello(channel_role role, std::string_view with_secret, std::size_t capacity = hello_capacity) {
  std::string out(capacity, 'x');
  std::size_t length = encode_hello(role, with_secret, out.data(), out.size());
  return out.substr(0, length);
}

TEST(ChannelHello, EncodesTheThreeLinesOfEitherRoleAndNothingElse) {
  EXPECT_EQ(hello(channel_role::orchestrator, secret), "VORTALINE-ATUALIZAR 1\n" + secret + "\nORQUESTRADOR\n");
  EXPECT_EQ(hello(channel_role::applier, secret), "VORTALINE-ATUALIZAR 1\n" + secret + "\nAPLICADOR\n");
  // Role 3 is not one of the known roles and has no text, so there is nothing to encode.
  EXPECT_EQ(hello(static_cast<channel_role>(3), secret), "");
  EXPECT_EQ(hello(channel_role::applier, "0123456789ABCDEF0123456789abcdef"), "");  // upper case
  // One digit is cut off, leaving 31 of the required 32.
  EXPECT_EQ(hello(channel_role::applier, secret.substr(1)), "");
  EXPECT_EQ(hello(channel_role::applier, secret, 20), "");  // no room
  // The text takes 22 + 33 + 10 = 65 bytes with its three LFs, and a closing NUL makes 66, the
  // smallest capacity that works.
  EXPECT_EQ(hello(channel_role::applier, secret, 66), "VORTALINE-ATUALIZAR 1\n" + secret + "\nAPLICADOR\n");
  EXPECT_EQ(hello(channel_role::applier, secret, 65), "");  // the NUL would not fit
}

TEST(ChannelHello, ChecksEveryLineAgainstTheExpectedSecretAndRole) {
  struct row {
    std::string line1, line2, line3;
    std::string expected;
    channel_role role;
    bool passes;
  };
  // Differs from the secret in its last digit alone, so a comparison that stops early would let it
  // through.
  const std::string other = "0123456789abcdef0123456789abcdee";
  // Each refused row spoils one thing: the secret by a digit more or less, the version, a CR, a
  // trailing space or a NUL inside the length. In the last row an unknown role meets an empty role
  // line, and the two must not count as equal.
  const row rows[] = {
      {"VORTALINE-ATUALIZAR 1", secret, "APLICADOR", secret, channel_role::applier, true},
      {"VORTALINE-ATUALIZAR 1", secret, "ORQUESTRADOR", secret, channel_role::orchestrator, true},
      {"VORTALINE-ATUALIZAR 1", secret, "ORQUESTRADOR", secret, channel_role::applier, false},
      {"VORTALINE-ATUALIZAR 1", other, "APLICADOR", secret, channel_role::applier, false},
      {"VORTALINE-ATUALIZAR 1", secret + "0", "APLICADOR", secret, channel_role::applier, false},
      {"VORTALINE-ATUALIZAR 1", secret.substr(0, 31), "APLICADOR", secret, channel_role::applier, false},
      {"VORTALINE-ATUALIZAR 2", secret, "APLICADOR", secret, channel_role::applier, false},
      {"VORTALINE-ATUALIZAR 1\r", secret, "APLICADOR", secret, channel_role::applier, false},
      {"VORTALINE-ATUALIZAR 1", secret, "APLICADOR ", secret, channel_role::applier, false},
      {"VORTALINE-ATUALIZAR 1", secret, std::string("APLICADOR\0", 10), secret, channel_role::applier, false},
      // A malformed expected secret passes nothing, not even itself.
      {"VORTALINE-ATUALIZAR 1", "", "APLICADOR", "", channel_role::applier, false},
      {"VORTALINE-ATUALIZAR 1", "XYZ", "APLICADOR", "XYZ", channel_role::applier, false},
      {"VORTALINE-ATUALIZAR 1", secret, "", secret, static_cast<channel_role>(0), false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(check_hello(r.line1, r.line2, r.line3, r.expected, r.role), r.passes)
        << r.line1 << " | " << r.line2 << " | " << r.line3;
  }
}

TEST(ChannelHello, ClassifiesReplies) {
  struct row {
    std::string line;
    hello_reply expected;
  };
  // A refusal needs a reason of 1 to 32 characters after one space. The accepted reasons use lower
  // case letters, a digit and a hyphen; upper case and a second space make the reply invalid, so
  // it is not mistaken for a refusal.
  const row rows[] = {
      {"ACEITO", hello_reply::accepted},
      {"RECUSADO x", hello_reply::refused},
      {"RECUSADO ocupado-2", hello_reply::refused},
      {"RECUSADO " + std::string(32, 'a'), hello_reply::refused},
      {"RECUSADO " + std::string(33, 'a'), hello_reply::invalid},
      {"RECUSADO", hello_reply::invalid},
      {"RECUSADO ", hello_reply::invalid},
      {"RECUSADO Ocupado", hello_reply::invalid},
      {"RECUSADO a b", hello_reply::invalid},
      {"ACEITO ", hello_reply::invalid},
      {"ACEITO\r", hello_reply::invalid},
      {std::string("ACEITO\0", 7), hello_reply::invalid},
      {"aceito", hello_reply::invalid},
      {"", hello_reply::invalid},
      {std::string(97, 'A'), hello_reply::invalid},
  };
  for (const row& r : rows) EXPECT_EQ(parse_hello_reply(r.line), r.expected) << r.line;
}

std::string event_line(event_kind kind, std::uint64_t value, std::size_t capacity = event_capacity) {
  std::string out(capacity, 'x');
  std::size_t length = encode_event(kind, value, out.data(), out.size());
  // A refused event must also leave an empty text behind. The buffer starts out full of x, so a
  // first byte other than NUL means the encoder returned 0 without clearing it.
  if (length == 0 && out[0] != 0) return "(buffer not emptied)";
  return out.substr(0, length);
}

TEST(ChannelEvents, EncodeEachArgumentKindAndRefuseValuesItDoesNotAllow) {
  struct row {
    event_kind kind;
    // 64 bits wide, so that 4294967296 reaches the encoder as it is and does not wrap to a
    // permitted 0.
    std::uint64_t value;
    std::string expected;  // empty: refused
  };
  // The kinds differ in what they accept: some take no argument and demand 0, elevation_failed
  // takes a number up to 4294967295, failed takes reasons 1 to 12 and undone takes 1 to 3. The
  // last two rows lie just outside the kinds 1 to 14.
  const row rows[] = {
      {event_kind::uac_refused, 0, "UAC-RECUSADO\n"},
      {event_kind::ready_to_swap, 0, "PRONTO-PARA-TROCAR\n"},
      {event_kind::keep, 0, "MANTER\n"},
      {event_kind::applied, 1, ""},
      {event_kind::elevation_failed, 0, "ELEVACAO-FALHOU 0\n"},
      {event_kind::elevation_failed, 3758096386u, "ELEVACAO-FALHOU 3758096386\n"},
      {event_kind::elevation_failed, 4294967295u, "ELEVACAO-FALHOU 4294967295\n"},
      {event_kind::elevation_failed, 4294967296u, ""},
      {event_kind::failed, 1, "FALHOU ASSINATURA\n"},
      {event_kind::failed, 7, "FALHOU HASH\n"},
      {event_kind::failed, 12, "FALHOU REVERSAO\n"},
      {event_kind::failed, 0, ""},
      {event_kind::failed, 13, ""},
      {event_kind::undone, 1, "DESFEITO VIOLACAO\n"},
      {event_kind::undone, 3, "DESFEITO SUMIU\n"},
      {event_kind::undone, 0, ""},
      {event_kind::undone, 4, ""},
      {static_cast<event_kind>(0), 0, ""},
      {static_cast<event_kind>(15), 0, ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(event_line(r.kind, r.value), r.expected) << static_cast<int>(r.kind) << " " << r.value;
  }
  // Seven characters with the LF, plus the NUL, make 8 the smallest capacity for this event.
  EXPECT_EQ(event_line(event_kind::commit, 0, 8), "COMMIT\n");
  EXPECT_EQ(event_line(event_kind::commit, 0, 7), "");  // no room for the NUL
}

TEST(ChannelEvents, ParseLinesToKindAndValueOrRefuseThem) {
  struct row {
    std::string line;
    std::optional<channel_event> expected;
  };
  // Kinds without an argument parse to the value 0, the same value the encoder demands for them.
  auto ev = [](event_kind k, std::uint64_t v = 0) { return std::optional<channel_event>(channel_event{k, v}); };
  // A number has one spelling, so 05 is refused although 5 would be fine. Names must match to the
  // end: MANTERX and COMMITTED fail despite their familiar beginnings. The NUL rows give an
  // explicit length, as the NUL would otherwise be dropped from the test string.
  const row rows[] = {
      {"UAC-RECUSADO", ev(event_kind::uac_refused)},
      {"SEM-PERMISSAO", ev(event_kind::no_permission)},
      {"PRONTO-PARA-TROCAR", ev(event_kind::ready_to_swap)},
      {"EM-USO", ev(event_kind::in_use)},
      {"APLICADO", ev(event_kind::applied)},
      {"CONCLUIDO", ev(event_kind::committed)},
      {"REVERTIDO", ev(event_kind::reverted)},
      {"MANTIDO", ev(event_kind::kept)},
      {"COMMIT", ev(event_kind::commit)},
      {"DESFAZER", ev(event_kind::undo)},
      {"MANTER", ev(event_kind::keep)},
      {"ELEVACAO-FALHOU 0", ev(event_kind::elevation_failed, 0)},
      {"ELEVACAO-FALHOU 4294967295", ev(event_kind::elevation_failed, 4294967295u)},
      {"FALHOU HASH", ev(event_kind::failed, 7)},
      {"FALHOU SEM_ACESSO", ev(event_kind::failed, 10)},
      {"DESFEITO DISCO", ev(event_kind::undone, 2)},
      {"ELEVACAO-FALHOU 05", std::nullopt},
      {"ELEVACAO-FALHOU 4294967296", std::nullopt},
      {"ELEVACAO-FALHOU", std::nullopt},
      {"ELEVACAO-FALHOU ", std::nullopt},
      {"ELEVACAO-FALHOU -1", std::nullopt},
      {"FALHOU hash", std::nullopt},
      {"FALHOU HASH ", std::nullopt},
      {"FALHOU", std::nullopt},
      {"DESFEITO OUTRO", std::nullopt},
      {"EM-USO ", std::nullopt},
      {"APLICADO\r", std::nullopt},
      {std::string("MANTER\0", 7), std::nullopt},
      {std::string("FALHOU HASH\0", 12), std::nullopt},
      {"MANTERX", std::nullopt},
      {"COMMITTED", std::nullopt},
      {"", std::nullopt},
      {"FALHOU " + std::string(89, 'A'), std::nullopt},  // 96 bytes, a wrong reason
      {"ELEVACAO-FALHOU 1" + std::string(80, '0'), std::nullopt},  // 97 bytes
  };
  for (const row& r : rows) EXPECT_EQ(parse_event(r.line), r.expected) << r.line;
}

TEST(ChannelEvents, EveryEncodableEventParsesBackToItself) {
  for (int kind = 1; kind <= 14; ++kind) {
    // Chosen so that each argument type gets something it accepts: 0 for kinds without one, 1 and
    // 3 for both lists of reasons, 12 for failed and 4294967295 for the number.
    for (std::uint64_t value : {0ull, 1ull, 3ull, 12ull, 4294967295ull}) {
      char line[event_capacity];
      std::size_t length = encode_event(static_cast<event_kind>(kind), value, line, sizeof line);
      // Refused pairs of kind and value have no line to parse; the encoding rows above state which
      // pairs those are.
      if (length == 0) continue;
      // The encoded length includes the LF, which the parser does not accept, so the last byte is
      // left off.
      EXPECT_EQ(parse_event(std::string_view(line, length - 1)),
                (channel_event{static_cast<event_kind>(kind), value}));
    }
  }
}

TEST(ChannelPhases, OnlyTheListedKindsMoveEachPhaseOn) {
  // Row: phase, then the next phase for kinds 1..14 (-1: refused).
  const int table[7][15] = {
      //  1   2   3   4   5   6   7   8   9  10  11  12  13  14
      {0, 6, 6, 6, 6, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
      {1, -1, -1, -1, -1, -1, 6, 6, 2, -1, -1, -1, -1, -1, -1},
      {2, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3, 4, 5},
      {3, -1, -1, -1, -1, -1, -1, -1, -1, 6, -1, 6, -1, -1, -1},
      {4, -1, -1, -1, 6, -1, -1, -1, -1, -1, 6, -1, -1, -1, -1},
      {5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 6, -1, -1, -1},
      {6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
  };
  for (const auto& row : table) {
    for (int kind = 1; kind <= 14; ++kind) {
      const std::optional<channel_phase> next =
          next_phase(static_cast<channel_phase>(row[0]), static_cast<event_kind>(kind));
      // A refused step has no value and is turned into −1 to match the table.
      EXPECT_EQ(next ? static_cast<int>(*next) : -1, row[kind]) << "phase " << row[0] << " kind " << kind;
    }
  }
  // Kind 0 lies outside the table and has to be refused as well.
  EXPECT_EQ(next_phase(channel_phase::started, static_cast<event_kind>(0)), std::nullopt);
}

}  // namespace
}  // namespace vortaline::updater
