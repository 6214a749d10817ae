/*
 * The tests cover the parser of a line-based order text, the names of its error codes, and the
 * loader that gets the text through a supplied reader function. Many cases take one good text,
 * valid, and let replaced change a single spot in it, so a wrong answer points to one rule.
 * parse_intent answers with the first check that fails, and load_intent puts its path and read
 * checks ahead of that.
 */
#include "updater/intent.h"

#include <gtest/gtest.h>

#include <string>

namespace vortaline::updater {
namespace {

// The header and the nine fields must stand in this order, one to a line, with an LF after the
// last. The accented letter in preparo is two UTF-8 bytes, which the encoding cases swap for a
// single Latin-1 byte.
const std::string valid =
    "VORTALINE-INTENCAO 1\n"
    "buildid 1234\n"
    "versao 10.2.0\n"
    "preparo C:\\Users\\Jos\xC3\xA9\\AppData\\Local\\Vortaline\\preparo\n"
    "resultado C:\\Users\\Ana\\AppData\\Local\\Vortaline\\resultado.json\n"
    "pendente C:\\Users\\Ana\\AppData\\Local\\Vortaline\\pendente.txt\n"
    "porta 51234\n"
    "segredo 0123456789abcdef0123456789abcdef\n"
    "pid_jvm 4321\n"
    "pid_x86 0\n";

// Only the first match changes, so from must be specific: "1234" hits buildid before porta 51234,
// and "0123456789abcdef\n" hits the second half of segredo because of the LF. When from is absent,
// the failure is recorded and replace then throws std::out_of_range, since at is npos.
std::string replaced(const std::string& from, const std::string& to, std::string text = valid) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

TEST(ParseIntent, ReadsEveryField) {
  intent order;
  ASSERT_EQ(parse_intent(valid, order), intent_result::ok);
  EXPECT_EQ(order.buildid, 1234u);
  EXPECT_EQ(order.versao, "10.2.0");
  EXPECT_EQ(order.preparo, "C:\\Users\\Jos\xC3\xA9\\AppData\\Local\\Vortaline\\preparo");
  EXPECT_EQ(order.resultado, "C:\\Users\\Ana\\AppData\\Local\\Vortaline\\resultado.json");
  EXPECT_EQ(order.pendente, "C:\\Users\\Ana\\AppData\\Local\\Vortaline\\pendente.txt");
  EXPECT_EQ(order.porta, 51234);
  EXPECT_STREQ(order.segredo, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(order.pid_jvm, 4321u);
  EXPECT_EQ(order.pid_x86, 0u);
}

TEST(ParseIntent, EveryResultInTheOrderOfTheChecks) {
  // A path value of n UTF-16 units.
  auto path_of = [](std::size_t units) { return "C:\\" + std::string(units - 3, 'p'); };
  struct row {
    const char* what;
    std::string text;
    intent_result expected;
  };
  // Rows that break several rules fix the order of the checks. The 4,097-byte text also holds tabs
  // and lacks a final LF, yet its size is reported. The row with bad UTF-8 loses its LF too: the
  // changed text is valid.size() - 1 bytes long and is cut to valid.size() - 2.
  const row rows[] = {
      {"4,097 bytes", valid + std::string(intent_max_bytes + 1 - valid.size(), '\t'), intent_result::tamanho},
      {"empty", "", intent_result::sem_lf_final},
      {"CR LF line ends", replaced("\n", "\r\n"), intent_result::caractere},
      {"tab", replaced("porta ", "porta\t"), intent_result::caractere},
      {"DEL", replaced("4321", "43\x7F" "21"), intent_result::caractere},
      {"lone Latin-1 byte", replaced("Jos\xC3\xA9", "Jos\xE9"), intent_result::utf8},
      {"bad UTF-8 and no final LF", replaced("Jos\xC3\xA9", "Jos\xE9").substr(0, valid.size() - 2),
       intent_result::utf8},
      {"no final LF", valid.substr(0, valid.size() - 1), intent_result::sem_lf_final},
      {"other header", replaced("INTENCAO 1", "INTENCAO 2"), intent_result::cabecalho},
      {"fields out of order", replaced("buildid 1234\nversao 10.2.0", "versao 10.2.0\nbuildid 1234"),
       intent_result::campo},
      {"missing line", valid.substr(0, valid.find("pid_x86")), intent_result::campo},
      {"buildid 007", replaced("1234", "007"), intent_result::buildid},
      {"versao 1..2", replaced("10.2.0", "1..2"), intent_result::versao},
      {"path of 240 units", replaced("C:\\Users\\Ana\\AppData\\Local\\Vortaline\\resultado.json", path_of(240)),
       intent_result::ok},
      {"path of 241 units", replaced("C:\\Users\\Ana\\AppData\\Local\\Vortaline\\resultado.json", path_of(241)),
       intent_result::caminho},
      {"path ending in a backslash", replaced("preparo\n", "preparo\\\n"), intent_result::caminho},
      {"C:dados", replaced("C:\\Users\\Ana\\AppData\\Local\\Vortaline\\pendente.txt", "C:dados"),
       intent_result::caminho},
      {"UNC path", replaced("C:\\Users\\Ana\\AppData\\Local\\Vortaline\\pendente.txt", "\\\\srv\\pasta\\p.txt"),
       intent_result::caminho},
      {"last component ends with a dot", replaced("pendente.txt", "pendente."), intent_result::caminho},
      {"component nul.txt", replaced("pendente.txt", "nul.txt"), intent_result::caminho},
      {"porta 0", replaced("porta 51234", "porta 0"), intent_result::porta},
      {"porta 65535", replaced("porta 51234", "porta 65535"), intent_result::ok},
      {"porta 65536", replaced("porta 51234", "porta 65536"), intent_result::porta},
      {"segredo with an uppercase digit", replaced("0123456789abcdef\n", "0123456789abcdeF\n"), intent_result::segredo},
      {"segredo of 31 digits", replaced("0123456789abcdef\n", "0123456789abcde\n"), intent_result::segredo},
      {"pid_jvm 0", replaced("pid_jvm 4321", "pid_jvm 0"), intent_result::pid_jvm},
      {"pid_jvm 4294967296", replaced("pid_jvm 4321", "pid_jvm 4294967296"), intent_result::pid_jvm},
      {"pid_x86 4294967295", replaced("pid_x86 0", "pid_x86 4294967295"), intent_result::ok},
      {"pid_x86 -1", replaced("pid_x86 0", "pid_x86 -1"), intent_result::pid_x86},
      {"one more line", valid + "extra 1\n", intent_result::linhas},
      {"one more empty line", valid + "\n", intent_result::linhas},
  };
  for (const auto& r : rows) {
    intent order;
    intent_result got = parse_intent(r.text, order);
    EXPECT_STREQ(intent_error_name(got), intent_error_name(r.expected)) << r.what;
  }
}

TEST(IntentErrorName, NamesFromItsOwnTable) {
  EXPECT_STREQ(intent_error_name(-3), "UTF8");
  EXPECT_STREQ(intent_error_name(-4), "SEM_LF_FINAL");
  // -14 is the last code in the table. Values past it get DESCONHECIDO, and unreadable shares that
  // name, so the name alone does not tell them apart.
  EXPECT_STREQ(intent_error_name(-14), "LINHAS");
  EXPECT_STREQ(intent_error_name(-15), "DESCONHECIDO");
  EXPECT_STREQ(intent_error_name(intent_result::unreadable), "DESCONHECIDO");
}

// A stand-in file system: one file with the given bytes, read as the Windows reader does.
intent_file_reader file_holding(const std::string& content, bool* was_read = nullptr) {
  // content is copied into the closure, so a temporary may be passed; was_read stays a pointer,
  // and its bool must outlive the reader. The path is ignored.
  return [content, was_read](std::u16string_view, std::size_t limit, std::vector<char>& bytes, bool& whole) {
    if (was_read) *was_read = true;
    // One byte beyond the limit is enough to show a longer file. Such a file is cut back to limit
    // and marked not whole, yet the read returns true, so the caller has to look at whole.
    std::size_t n = std::min(content.size(), limit + 1);
    bytes.assign(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(n));
    whole = content.size() <= limit;
    if (!whole) bytes.resize(limit);
    return true;
  };
}

TEST(LoadIntent, ChecksThePathThenTheSizeThenTheText) {
  std::vector<char> buffer;
  intent order;
  EXPECT_EQ(load_intent(u"C:\\dados\\intencao.txt", file_holding(valid), buffer, order), intent_result::ok);
  EXPECT_EQ(order.porta, 51234) << "spans point into the caller's buffer";
  // An offset in valid is the same offset in buffer, so equal pointers show that versao was not
  // copied. The next load into buffer overwrites what order refers to.
  EXPECT_EQ(order.versao.data(), buffer.data() + valid.find("10.2.0"));

  bool read = false;
  EXPECT_EQ(load_intent(u"intencao.txt", file_holding(valid, &read), buffer, order), intent_result::caminho);
  EXPECT_FALSE(read) << "a bad path is never opened";

  // At a limit of 4096 both contents would reach load_intent alike, as 4096 bytes and not whole.
  // The different answers need a larger limit: at 4097 the first arrives whole and fails the size
  // check, while the second is not whole.
  EXPECT_EQ(load_intent(u"C:\\i.txt", file_holding(std::string(4097, 'x')), buffer, order), intent_result::tamanho);
  EXPECT_EQ(load_intent(u"C:\\i.txt", file_holding(std::string(4098, 'x')), buffer, order),
            intent_result::unreadable);
  EXPECT_TRUE(buffer.empty());
  auto failing = [](std::u16string_view, std::size_t, std::vector<char>&, bool&) { return false; };
  EXPECT_EQ(load_intent(u"C:\\i.txt", failing, buffer, order), intent_result::unreadable);
}

}  // namespace
}  // namespace vortaline::updater
