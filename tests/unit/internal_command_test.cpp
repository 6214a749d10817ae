/*
 * Turns internal commands into command lines and back, and checks what the parser refuses. The
 * round trip builds a line with internal_command_line, cuts it with split, which applies the
 * Windows quoting rules on its own, and hands the words to parse_internal_command through
 * parse_line. The refusal table takes the same path with handwritten lines, while ports and
 * secrets go straight to their own checks. split expects a line without a program name, so
 * parse_line puts one in front before parsing.
 */
#include "installation/internal_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vortaline::installation {
namespace {

// The arguments CommandLineToArgvW makes of a line without a program name: runs of 2n
// backslashes before a quote give n backslashes and toggle quoting, 2n+1 give n and a quote.
std::vector<std::u16string> split(std::u16string_view line) {
  std::vector<std::u16string> words;
  std::size_t k = 0;
  while (k < line.size()) {
    while (k < line.size() && (line[k] == u' ' || line[k] == u'\t')) ++k;
    // Blanks at the end of the line stop here, so "a " gives one word and no empty second one.
    if (k >= line.size()) break;
    std::u16string word;
    bool quoted = false;
    // A blank ends the word only outside quotes; a quote left open runs to the end of the line.
    while (k < line.size() && (quoted || (line[k] != u' ' && line[k] != u'\t'))) {
      std::size_t slashes = 0;
      while (k < line.size() && line[k] == u'\\') ++slashes, ++k;
      if (k < line.size() && line[k] == u'"') {
        // Three backslashes and a quote give one backslash and a literal quote; two give one
        // backslash and toggle quoting.
        word.append(slashes / 2, u'\\');
        if (slashes % 2 == 1) {
          word.push_back(u'"');
        } else {
          quoted = !quoted;
        }
        ++k;
      } else {
        word.append(slashes, u'\\');
        if (k < line.size() && (quoted || (line[k] != u' ' && line[k] != u'\t'))) word.push_back(line[k++]);
      }
    }
    // Pushed even when empty: a pair of quotes with nothing inside is an argument of its own.
    words.push_back(word);
  }
  return words;
}

parsed_internal parse_line(std::u16string_view line, std::vector<std::u16string>& words) {
  words = split(line);
  words.insert(words.begin(), u"Vortaline.exe");
  std::vector<const char16_t*> args;
  // Pointers are taken only after the insertion at the front, which moves the strings and would
  // leave earlier pointers dangling. The caller owns words, so the characters outlive this call.
  for (const std::u16string& word : words) args.push_back(word.c_str());
  return parse_internal_command(args);
}

TEST(InternalCommand, EachLineBuiltIsReadBackAsTheSameCommand) {
  const std::u16string secret = u"fedcba9876543210fedcba9876543210";
  // The path ending in a backslash is the hard one: with plain quotes around it, that backslash
  // would turn the closing quote into a literal one. Ports 1 and 65535 are the two ends of the
  // range.
  const internal_command commands[] = {
      {internal_mode::recovery},
      {internal_mode::orchestrator, u"C:\\Users\\Ana Maria\\intenção.txt"},
      {internal_mode::orchestrator, u"C:\\pasta com \"aspas\"\\"},
      {internal_mode::applier, u"C:\\Users\\Ana Maria\\intencao.txt", 49152, secret},
      {internal_mode::applier, u"i.txt", 1, secret},
      {internal_mode::applier, u"i.txt", 65535, secret},
  };
  for (const internal_command& command : commands) {
    const std::u16string line = internal_command_line(command);
    std::vector<std::u16string> words;
    const parsed_internal parsed = parse_line(line, words);
    ASSERT_EQ(parsed.status, internal_parse::ok) << std::string(line.begin(), line.end());
    EXPECT_EQ(parsed.command.mode, command.mode);
    EXPECT_EQ(parsed.command.intent_path, command.intent_path);
    EXPECT_EQ(parsed.command.port, command.port);
    EXPECT_EQ(parsed.command.secret, command.secret);
  }
  // The exact text is pinned too, since a round trip would still pass if builder and parser
  // changed together. Only the path with a blank gets quotes.
  EXPECT_EQ(internal_command_line({internal_mode::recovery}), u"--vortaline-recuperar");
  EXPECT_EQ(internal_command_line({internal_mode::applier, u"a b", 80, secret}),
            u"--vortaline-aplicar \"a b\" 80 " + secret);
}

TEST(InternalCommand, APathThatDoesNotFitACommandLineBuildsNothing) {
  // Windows takes at most 32767 characters in a command line, so 40000 letters cannot fit whatever
  // the mode word adds.
  const std::u16string long_path(40000, u'a');
  EXPECT_EQ(internal_command_line({internal_mode::orchestrator, long_path}), u"");
}

TEST(InternalCommand, PortIsOneTo65535WithoutLeadingZero) {
  struct row {
    const char16_t* text;
    std::optional<std::uint16_t> port;
  };
  const row rows[] = {
      {u"1", 1},          {u"80", 80},           {u"5000", 5000},       {u"65535", 65535},
      {u"", std::nullopt}, {u"0", std::nullopt},   {u"08", std::nullopt},  {u"65536", std::nullopt},
      {u"123456", std::nullopt}, {u"99999", std::nullopt}, {u"12a", std::nullopt}, {u"-1", std::nullopt},
      {u"+80", std::nullopt}, {u" 80", std::nullopt},
  };
  // Kept to 16 bits without a range check, 65536 would become 0 and 99999 would become 34463.
  for (const row& r : rows) {
    EXPECT_EQ(parse_channel_port(r.text), r.port) << std::u16string_view(r.text).size();
  }
}

TEST(InternalCommand, SecretIs32LowercaseHexDigits) {
  EXPECT_TRUE(is_channel_secret(u"0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(is_channel_secret(u"0123456789abcdef0123456789abcde"));     // 31
  EXPECT_FALSE(is_channel_secret(u"0123456789abcdef0123456789abcdef0"));   // 33
  EXPECT_FALSE(is_channel_secret(u"0123456789Abcdef0123456789abcdef"));    // uppercase
  // The length is right, so the single g is what refuses it.
  EXPECT_FALSE(is_channel_secret(u"0123456789abcdeg0123456789abcdef"));
}

TEST(InternalCommand, RefusesWrongCountsWordsAndApplierArguments) {
  struct row {
    std::u16string_view line;
    internal_parse status;
  };
  // A first word without the internal prefix is not_internal. With the prefix, in capitals too, an
  // unknown word or a wrong count is malformed. bad_arguments needs the right count and then a
  // port or secret that fails its check.
  const row rows[] = {
      {u"", internal_parse::not_internal},
      {u"C:\\docs\\a.txt", internal_parse::not_internal},
      {u"--vortaline-orquestrar", internal_parse::malformed},
      {u"--vortaline-orquestrar a b", internal_parse::malformed},
      {u"--vortaline-recuperar x", internal_parse::malformed},
      {u"--vortaline-aplicar i.txt 5000", internal_parse::malformed},
      {u"--vortaline-aplicar i.txt 5000 0123456789abcdef0123456789abcdef x", internal_parse::malformed},
      {u"--vortaline-desconhecido", internal_parse::malformed},
      {u"--VORTALINE-RECUPERAR", internal_parse::malformed},
      {u"--vortaline-aplicar i.txt 0 0123456789abcdef0123456789abcdef", internal_parse::bad_arguments},
      {u"--vortaline-aplicar i.txt 065535 0123456789abcdef0123456789abcdef", internal_parse::bad_arguments},
      {u"--vortaline-aplicar i.txt 70000 0123456789abcdef0123456789abcdef", internal_parse::bad_arguments},
      {u"--vortaline-aplicar i.txt 5000 0123456789abcdef", internal_parse::bad_arguments},
      {u"--vortaline-aplicar i.txt 5000 0123456789ABCDEF0123456789abcdef", internal_parse::bad_arguments},
  };
  for (const row& r : rows) {
    std::vector<std::u16string> words;
    EXPECT_EQ(parse_line(r.line, words).status, r.status) << std::string(r.line.begin(), r.line.end());
  }
}

}  // namespace
}  // namespace vortaline::installation
