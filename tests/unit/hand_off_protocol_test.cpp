/*
 * Pins the exact bytes and limits of the hand-off messages, with no connection involved. The
 * encoders write into a buffer sized by the matching capacity function and return the length
 * without the closing NUL, or 0 when the input is refused. The remaining tests cover the opposite
 * direction: classifying a reply line against the number of files sent, and checking header lines
 * and tokens.
 */
#include "launcher/hand_off_protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vortaline::launcher {
namespace {

const std::string token = "0123456789abcdef0123456789abcdef";

// Encodes into a buffer of just the stated capacity, so a capacity that is too small would show up
// here as an empty string. A refusal, length 0, also comes back as "".
std::string open_request(const std::vector<std::string>& paths, std::string_view with_token = token) {
  std::vector<char> buffer(open_request_capacity(paths));
  std::size_t n = encode_open_request(with_token, paths, buffer.data(), buffer.size());
  return std::string(buffer.data(), n);
}

TEST(HandOffProtocol, OpenRequestAndReadinessAnswerBytes) {
  const std::vector<std::string> paths = {"C:\\a b.txt", "C:\\\xC3\xA7.txt"};
  EXPECT_EQ(open_request(paths), "VORTALINE-ABRIR 1\n" + token + "\n2\nC:\\a b.txt\nC:\\\xC3\xA7.txt\n");
  EXPECT_EQ(open_request({}), "VORTALINE-ABRIR 1\n" + token + "\n0\n") << "no files: show the window";

  // The readiness answer carries no header line: it begins with the token, followed by the same
  // count and paths as the request.
  std::vector<char> buffer(ready_answer_capacity(paths));
  std::size_t n = encode_ready_answer(token, paths, buffer.data(), buffer.size());
  EXPECT_EQ(std::string(buffer.data(), n), token + "\n2\nC:\\a b.txt\nC:\\\xC3\xA7.txt\n");
  // The NUL sits at index n and is not part of the returned length.
  EXPECT_EQ(buffer[n], 0);
}

TEST(HandOffProtocol, RefusesWhatCannotBeEncoded) {
  EXPECT_EQ(open_request({"C:\\a"}, token.substr(1)), "") << "31-byte token";
  EXPECT_EQ(open_request({"C:\\a"}, token + "0"), "") << "33-byte token";
  EXPECT_EQ(open_request({""}), "") << "empty path";
  EXPECT_EQ(open_request({"C:\\a\rb"}), "");
  EXPECT_EQ(open_request({"C:\\a\nb"}), "");
  EXPECT_EQ(open_request(std::vector<std::string>(1001, "x")), "");
  // 1000 paths is the largest list: 18 bytes of header line, 33 of token and LF, 5 for "1000" and
  // LF, and 2 for each path.
  EXPECT_EQ(open_request(std::vector<std::string>(1000, "x")).size(), 18u + 33u + 5u + 2000u);

  char small[16];
  EXPECT_EQ(encode_file_list(std::vector<std::string>{"abcdef"}, small, 10), 9u) << "2 + 7 bytes and the NUL";
  EXPECT_EQ(encode_file_list(std::vector<std::string>{"abcdef"}, small, 9), 0u) << "no room for the NUL";
  EXPECT_EQ(encode_file_list({}, small, 0), 0u);
}

TEST(HandOffProtocol, ClassifiesReplies) {
  struct row {
    std::string line;
    int sent;
    reply_kind kind;
  };
  // The count must equal `sent` and be at most 1000, so 1001 fails even when it matches. One final
  // CR is tolerated, a final space is not. Leading zeros are accepted while the line stays within
  // 63 bytes: 7 for "ACEITO ", 55 zeros and the 3. "RECUSADO" may be followed by a space and a
  // reason, but "RECUSADOS" is another word.
  const row rows[] = {
      {"ACEITO 3", 3, reply_kind::accepted},
      {"ACEITO 3\r", 3, reply_kind::accepted},
      {"ACEITO 03", 3, reply_kind::accepted},
      {"ACEITO 0", 0, reply_kind::accepted},
      {"ACEITO 1000", 1000, reply_kind::accepted},
      {"ACEITO 2", 3, reply_kind::unrecognised},
      {"ACEITO 3 ", 3, reply_kind::unrecognised},
      {"ACEITO 1001", 1001, reply_kind::unrecognised},
      {"ACEITO ", 0, reply_kind::unrecognised},
      {"ACEITO  3", 3, reply_kind::unrecognised},
      {"ACEITO3", 3, reply_kind::unrecognised},
      {"aceito 3", 3, reply_kind::unrecognised},
      {"ACEITO 3" + std::string(56, ' '), 3, reply_kind::unrecognised},
      {"ACEITO " + std::string(55, '0') + "3", 3, reply_kind::accepted},       // 63 bytes
      {"ACEITO " + std::string(56, '0') + "3", 3, reply_kind::unrecognised},   // 64 bytes
      {"RECUSADO", 3, reply_kind::refused},
      {"RECUSADO agora não", 3, reply_kind::refused},
      {"RECUSADOS", 3, reply_kind::unrecognised},
      {"TROCANDO", 3, reply_kind::swapping},
      {"TROCANDO\r", 3, reply_kind::swapping},
      {"TROCANDO ", 3, reply_kind::unrecognised},
      {"", 0, reply_kind::unrecognised},
      {std::string("ACEITO 0\0", 9) + std::string(40, 'x'), 0, reply_kind::unrecognised},
      {std::string("RECUSADO por\0que", 16), 3, reply_kind::unrecognised},
  };
  for (const row& r : rows) EXPECT_EQ(parse_open_reply(r.line, r.sent), r.kind) << '"' << r.line << '"';
}

TEST(HandOffProtocol, ReadinessLinesAndTokens) {
  EXPECT_TRUE(is_ready_header_line("VORTALINE-PRONTO 1"));
  EXPECT_FALSE(is_ready_header_line("VORTALINE-PRONTO 1\r")) << "no CR allowed";
  EXPECT_FALSE(is_ready_header_line("VORTALINE-PRONTO 2"));
  EXPECT_TRUE(same_token(token, token));
  // A prefix or an extension of the token must not match, so the length counts as well as the
  // content.
  EXPECT_FALSE(same_token(token.substr(0, 31), token));
  EXPECT_FALSE(same_token(token + "0", token));
  EXPECT_FALSE(same_token("1" + token.substr(1), token));
  EXPECT_FALSE(same_token(token + "\r", token));
  EXPECT_FALSE(same_token("", token));
  EXPECT_TRUE(is_token(token));
  // Only lower-case hexadecimal digits make a token.
  EXPECT_FALSE(is_token("0123456789ABCDEF0123456789abcdef"));
  EXPECT_FALSE(is_token(token.substr(1)));
}

}  // namespace
}  // namespace vortaline::launcher
