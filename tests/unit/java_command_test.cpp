/*
 * The tests cover how a Java start is put together: values become an argument list and then one
 * quoted command line, tokens are masked in text, and Java option variables are dropped from an
 * environment block. block_of builds those blocks in the zero-terminated form that
 * filter_environment takes as a bare pointer, without a length.
 */
#include "launcher/java_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vortaline::launcher {
namespace {

std::vector<char16_t> block_of(const std::vector<std::u16string>& entries) {
  std::vector<char16_t> block;
  for (const std::u16string& e : entries) {
    block.insert(block.end(), e.begin(), e.end());
    block.push_back(0);
  }
  // This second zero in a row ends the block; without it, a reader of the bare pointer would run
  // past the vector.
  block.push_back(0);
  return block;
}

TEST(JavaCommand, TheTenArgumentsQuotedIntoOneLine) {
  java_start_values values;
  values.install_folder = u"C:\\Program Files\\Vortaline";
  values.launcher_pid = 4242;
  values.callback_port = 50123;
  values.ready_token = std::string(32, 'a');
  values.answer_token = std::string(32, 'b');
  std::u16string line;
  ASSERT_TRUE(build_command_line(java_arguments(values), line));
  EXPECT_EQ(line,
            u"\"C:\\Program Files\\Vortaline\\runtime\\bin\\javaw.exe\" "
            u"\"@C:\\Program Files\\Vortaline\\app\\Vortaline.args\" --disable-@files "
            u"\"-Dassinador.recursos=C:\\Program Files\\Vortaline\\app\" -Dvortaline.lancador.pid=4242 "
            u"-Dvortaline.lancador.versao=" VORTALINE_VERSION_TEXT " -Dvortaline.abertura.porta=50123 "
            u"-Dvortaline.abertura.token=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa:bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb "
            u"-jar \"C:\\Program Files\\Vortaline\\app\\Vortaline.jar\"");

  // The folder goes into four arguments, so its 32,703 units make a line of more than 130,000.
  values.install_folder = u"C:\\" + std::u16string(32700, u'x');  // each path fits, the line does not
  EXPECT_FALSE(build_command_line(java_arguments(values), line));
}

TEST(JavaCommand, MasksEveryOccurrenceOfBothTokens) {
  const std::string ready(32, 'a'), answer = "0123456789abcdef0123456789abcdef";
  const std::string line = "x -Dvortaline.abertura.token=" + ready + ":" + answer + " " + answer;
  EXPECT_EQ(mask_tokens(mask_tokens(line, ready), answer), "x -Dvortaline.abertura.token=***:*** ***");
  // An empty token would match at every position, so it has to leave the text unchanged.
  EXPECT_EQ(mask_tokens("abc", ""), "abc");
  EXPECT_EQ(mask_tokens("", "abc"), "");
}

TEST(JavaCommand, EnvironmentWithoutTheJavaOptionVariables) {
  // Names are compared whole and without regard to case, so JAVA_TOOL_OPTIONS_X stays. The first
  // entry begins with an equals sign and must survive as well.
  std::vector<char16_t> block = block_of({
      u"=C:=C:\\dir",
      u"JAVA_TOOL_OPTIONS=-javaagent:x",
      u"java_tool_options=-Dx",
      u"_Java_Options=-Xint",
      u"JDK_JAVA_OPTIONS=",
      u"_JAVA_LAUNCHER_DEBUG=1",
      u"JAVA_HOME=C:\\java",
      u"JAVA_TOOL_OPTIONS_X=kept",
      u"XJAVA_TOOL_OPTIONS=kept",
      u"PATH=C:\\windows",
  });
  filtered_environment result = filter_environment(block.data());
  EXPECT_EQ(result.block, block_of({u"=C:=C:\\dir", u"JAVA_HOME=C:\\java", u"JAVA_TOOL_OPTIONS_X=kept",
                                    u"XJAVA_TOOL_OPTIONS=kept", u"PATH=C:\\windows"}));
  EXPECT_EQ(result.removed_names,
            "JAVA_TOOL_OPTIONS java_tool_options _Java_Options JDK_JAVA_OPTIONS _JAVA_LAUNCHER_DEBUG ");

  std::vector<char16_t> nothing_left = block_of({u"_JAVA_OPTIONS=x"});
  // An empty block is two zeros. block_of({}) would give just one, so the expected value is
  // written out.
  EXPECT_EQ(filter_environment(nothing_left.data()).block, (std::vector<char16_t>{0, 0}));
}

TEST(JavaCommand, RemovedNamesAreCutAt511Bytes) {
  std::vector<std::u16string> entries(40, u"JDK_JAVA_OPTIONS=x");  // 17 bytes a name with its space
  std::vector<char16_t> block = block_of(entries);
  filtered_environment result = filter_environment(block.data());
  // 40 names of 17 bytes make 680, cut to 511: thirty whole names (510) and the first letter of
  // the next. The cut affects this list alone; the block still loses all 40 entries.
  EXPECT_EQ(result.removed_names.size(), 511u);
  EXPECT_EQ(result.block, (std::vector<char16_t>{0, 0}));
}

}  // namespace
}  // namespace vortaline::launcher
