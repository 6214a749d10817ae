// The intent and confirmation files read from a real disk.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support_win.h"
#include "updater/reopening.h"
#include "updater/intent.h"

namespace vortaline::updater {
namespace {

using vortaline::testing::temp_folder;
using vortaline::testing::write_file;

// Copies unit by unit, which keeps surrogate pairs intact because wchar_t is 16 bits on Windows.
std::u16string u16(const std::wstring& w) { return std::u16string(w.begin(), w.end()); }

// A complete intent that the reader accepts. The size cases pad it with 'x' after its last LF, so
// their files differ from a good one only by that tail.
const std::string valid_intent =
    "VORTALINE-INTENCAO 1\n"
    "buildid 1234\n"
    "versao 10.2.0\n"
    "preparo C:\\preparo\n"
    "resultado C:\\resultado.json\n"
    "pendente C:\\pendente.txt\n"
    "porta 51234\n"
    "segredo 0123456789abcdef0123456789abcdef\n"
    "pid_jvm 4321\n"
    "pid_x86 0\n";

TEST(IntentFile, ReadWholeUpTo4097BytesAndUnreadableBeyond) {
  temp_folder dir;
  std::vector<char> buffer;
  intent order;
  ASSERT_TRUE(write_file(dir / L"intencao.txt", valid_intent));
  // The later calls reuse `buffer` and `order`, so the parsed field is checked before any refused
  // read.
  EXPECT_EQ(read_intent_file(u16(dir / L"intencao.txt"), buffer, order), intent_result::ok);
  EXPECT_EQ(order.pendente, "C:\\pendente.txt");

  // One byte separates the two refusals: at 4097 bytes the answer is about the size, at 4098 the
  // file counts as unreadable, the same answer as for an absent one.
  ASSERT_TRUE(write_file(dir / L"4097.txt", valid_intent + std::string(4097 - valid_intent.size(), 'x')));
  EXPECT_EQ(read_intent_file(u16(dir / L"4097.txt"), buffer, order), intent_result::tamanho);
  ASSERT_TRUE(write_file(dir / L"4098.txt", valid_intent + std::string(4098 - valid_intent.size(), 'x')));
  EXPECT_EQ(read_intent_file(u16(dir / L"4098.txt"), buffer, order), intent_result::unreadable);
  EXPECT_EQ(read_intent_file(u16(dir / L"ausente.txt"), buffer, order), intent_result::unreadable);
  // A bare file name is refused for its form, with a result distinct from that of a missing file.
  EXPECT_EQ(read_intent_file(u"intencao.txt", buffer, order), intent_result::caminho);
}

// The current UTC time as one 64-bit count of 100 ns units, comparable with file times.
std::uint64_t now_filetime() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  return (std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

TEST(ConfirmationFile, ConfirmsTheExactTextWrittenAfterTheWaitBegan) {
  temp_folder dir;
  intent order;
  order.buildid = 1234;
  order.versao = "10.2.0";
  const std::string text = "VORTALINE-CONFIRMADO 1\nbuildid 1234\nversao 10.2.0\n";
  const std::u16string path = u16(dir / L"pendente.txt");

  // Taken before the first write, so every file written below is newer than the wait and only its
  // content can refuse it.
  const std::uint64_t wait_started = now_filetime();
  ASSERT_TRUE(write_file(dir / L"pendente.txt", text));
  EXPECT_TRUE(check_confirmation_file(path, order, wait_started));
  // 600000000 units of 100 ns are 60 s: a wait starting a minute ahead makes the fresh file too
  // old without sleeping.
  EXPECT_FALSE(check_confirmation_file(path, order, now_filetime() + 600000000ull)) << "written before the wait";

  ASSERT_TRUE(write_file(dir / L"pendente.txt", text + "\n"));
  EXPECT_FALSE(check_confirmation_file(path, order, wait_started)) << "one extra LF";
  // 300 bytes against the 50 of the exact text.
  ASSERT_TRUE(write_file(dir / L"pendente.txt", std::string(300, 'x')));
  EXPECT_FALSE(check_confirmation_file(path, order, wait_started));
  EXPECT_FALSE(check_confirmation_file(u16(dir / L"ausente.txt"), order, wait_started));
}

}  // namespace
}  // namespace vortaline::updater
