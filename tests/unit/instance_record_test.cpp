/*
 * The tests follow the steps for finding and reading an instance record: deriving its folder from
 * the path of the outcome record, taking a process number from the file name, and parsing the port
 * and token inside. Another test settles which javaw.exe paths count as a product runtime. Near
 * misses of a valid input are answered with an empty optional, an empty string or false.
 */
#include "launcher/instance_record.h"

#include <gtest/gtest.h>

#include "installation/install_layout.h"
#include "installation/instance_records.h"

namespace vortaline::launcher {
namespace {

TEST(InstanceRecord, FileNames) {
  struct row {
    std::u16string name;
    std::optional<std::uint32_t> pid;
  };
  // The extension matches in either case and must end the name. 4294967295 is the largest 32-bit
  // value, so one more is refused, not wrapped to 0.
  const row rows[] = {
      {u"1234.txt", 1234u},
      {u"1234.TXT", 1234u},
      {u"0.txt", 0u},
      {u"4294967295.txt", 4294967295u},
      {u"4294967296.txt", std::nullopt},  // beyond 32 bits
      {u"12345678901.txt", std::nullopt},  // 11 digits
      {u"12a4.txt", std::nullopt},
      {u".txt", std::nullopt},
      {u"1234.txt.bak", std::nullopt},
      {u"1234.txt.tmp", std::nullopt},
      {u"1234.text", std::nullopt},
      {u"1234txt", std::nullopt},
      {u"x1234.txt", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(installation::instance_record_pid(r.name), r.pid) << std::string(r.name.begin(), r.name.end());
}

TEST(InstanceRecord, Content) {
  const std::string token = "0123456789abcdef0123456789abcdef";
  struct row {
    const char* name;
    std::string bytes;
    int port;  // 0: invalid
  };
  // A record is a port line and a line of 32 lowercase hex digits, both ended by LF, in at most
  // 127 bytes: 92 zeros + 1 digit + LF + 32 + LF = 127. One more zero is refused although the port
  // would still read as 5. Port 0 can mark the invalid rows because it is itself refused.
  const row rows[] = {
      {"valid", "51234\n" + token + "\n", 51234},
      {"leading zeros", "0080\n" + token + "\n", 80},
      {"largest port", "65535\n" + token + "\n", 65535},
      {"127 bytes", std::string(92, '0') + "5\n" + token + "\n", 5},
      {"128 bytes", std::string(93, '0') + "5\n" + token + "\n", 0},
      {"port 0", "0\n" + token + "\n", 0},
      {"port 65536", "65536\n" + token + "\n", 0},
      {"no port", "\n" + token + "\n", 0},
      {"sign", "+80\n" + token + "\n", 0},
      {"uppercase hex", "80\n0123456789ABCDEF0123456789abcdef\n", 0},
      {"short token", "80\n" + token.substr(1) + "\n", 0},
      {"no final LF", "80\n" + token, 0},
      {"CR LF", "80\r\n" + token + "\r\n", 0},
      {"third line", "80\n" + token + "\nx\n", 0},
      {"empty", "", 0},
  };
  for (const row& r : rows) {
    std::optional<instance_record> record = parse_instance_record(r.bytes);
    // ASSERT leaves the test at the first row whose validity is wrong, so the rows after it are
    // not tried.
    ASSERT_EQ(record.has_value(), r.port != 0) << r.name;
    if (record) {
      EXPECT_EQ(record->port, r.port) << r.name;
      EXPECT_EQ(record->token, token) << r.name;
    }
  }
}

TEST(InstanceRecord, ProductRuntimePaths) {
  EXPECT_TRUE(installation::is_product_runtime_path(u"C:\\Outro\\runtime\\bin\\javaw.exe"));
  EXPECT_TRUE(installation::is_product_runtime_path(u"C:\\Outro\\RUNTIME-X86\\Bin\\JavaW.exe"));
  EXPECT_FALSE(installation::is_product_runtime_path(u"C:\\Outro\\runtime\\bin\\java.exe"));
  EXPECT_FALSE(installation::is_product_runtime_path(u"C:\\jdk\\bin\\javaw.exe"));
  EXPECT_FALSE(installation::is_product_runtime_path(u"runtime\\bin\\javaw.exe")) << "needs the folder's backslash";
}

TEST(InstanceRecord, RecordsLieBesideTheUpdateFolderOfTheOutcomeRecord) {
  struct row {
    std::u16string outcome;
    std::u16string folder;
  };
  // The folder holding the outcome file must be named atualizacao, in any letter case; that
  // component and the file name give way to instancias. Without such a parent the result is empty.
  const row rows[] = {
      {u"C:\\Users\\u\\AppData\\Local\\Vortaline\\atualizacao\\resultado.json",
       u"C:\\Users\\u\\AppData\\Local\\Vortaline\\instancias"},
      {u"C:\\dados\\ATUALIZACAO\\r.json", u"C:\\dados\\instancias"},
      {u"C:\\dados\\atualizacoes\\r.json", u""},
      {u"C:\\atualizacao\\r.json", u"C:\\instancias"},
      {u"C:\\r.json", u""},
      {u"r.json", u""},
  };
  for (const row& r : rows) EXPECT_EQ(installation::instances_folder_for(r.outcome), r.folder);

  struct name_row {
    std::u16string name;
    bool counts;
    std::uint64_t pid;
  };
  // Unlike instance_record_pid, this function limits the digits to ten but not the value to 32
  // bits: 9999999999 counts, 12345678901 does not.
  const name_row names[] = {{u"1.txt", true, 1},         {u"4294967295.TxT", true, 4294967295u},
                            {u"9999999999.txt", true, 9999999999u}, {u"12345678901.txt", false, 0},
                            {u".txt", false, 0},         {u"12.txt ", false, 0},
                            {u"12.text", false, 0},      {u"a12.txt", false, 0}};
  for (const name_row& n : names) {
    const std::optional<std::uint64_t> pid = installation::instance_record_number(n.name);
    EXPECT_EQ(pid.has_value(), n.counts);
    if (n.counts) {
      EXPECT_EQ(*pid, n.pid);
    }
  }
}

}  // namespace
}  // namespace vortaline::launcher
