// The vault commands run as processes: "--proteger" and "--desproteger" with what they read on
// standard input, the answer line, every input error, blobs that must not open, and on Linux
// the per-user key (where it lives, who may use it, two first runs at once).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "common/base64.h"
#include "media/platform/vault_key_linux.h"
#include "run_process_linux.h"

namespace vortaline::media::testing {
namespace {

namespace fs = std::filesystem;

// Both paths come from the build as macros. The second program is used for the commands that begin
// with "--ensaio-", which seal with other entropy or wait for a signal file.
const std::string midia = VORTALINE_MIDIA;
const std::string ensaio = VORTALINE_MIDIA_ENSAIO;

// These two texts name Windows even though the key tests run on Linux. They are only the message
// part of a line, for expect_cofre_error, and are compared byte by byte, accents included.
const std::string open_refused =
    "cofre: o Windows não abriu o cifrado (outra conta, outra máquina ou dado alterado)";
const std::string protect_refused = "cofre: o Windows recusou cifrar (DPAPI)";
// This text and the next are complete output lines with their line end, compared with the whole of
// what the command printed.
const std::string too_big = "erro USO 0x00000000 cofre: entrada maior que 16384 bytes\n";
const std::string not_base64 = "erro USO 0x00000000 cofre: o cifrado não é base64 válido\n";

// A fresh temporary folder used as XDG_DATA_HOME, removed with its contents at the end of the
// scope. Two objects in one test act as two users with separate keys. It is passed by reference,
// because the destructor of a copy would remove the folder while the original still needs it.
class data_home {
 public:
  data_home() {
    // mkdtemp replaces the six X characters in place, so the pattern has to be a writable string
    // and not a literal.
    std::string pattern = (fs::temp_directory_path() / "cofre-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~data_home() {
    // With the error code given, a failed removal does not throw out of the destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  std::string key_folder() const { return path_ + "/vortaline/cofre"; }
  std::string key_file() const { return key_folder() + "/chave"; }

 private:
  std::string path_;
};

std::string base64(const std::string& bytes) {
  std::string out(base64_encoded_length(bytes.size()), '\0');
  base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out.data());
  return out;
}

std::optional<std::string> unbase64(const std::string& text) {
  // Decoded bytes are never more than the characters they came from, so a buffer as long as the
  // text is enough. The decoder reports the real length, and the rest is cut off.
  std::vector<std::uint8_t> out(text.size());
  std::size_t length = 0;
  if (!base64_decode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, out, &length)) return {};
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
}

// The same length and seed give the same bytes on each run, so a failure can be repeated. Only the
// low byte of each generated number is kept.
std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// One run of a vault command against the data folder `home`.
process_result vault(const std::string& command, const std::string& input, const data_home& home,
                     const std::string& program = midia,
                     process_options::input mode = process_options::input::kept_open) {
  process_options o;
  o.stdin_mode = mode;
  o.stdin_bytes = input;
  o.close_stdin_after_ms = 0;
  // This entry ties the run to its key: calls with the same data_home share a key, calls with
  // different ones do not.
  o.environment = {"XDG_DATA_HOME=" + home.path()};
  return run_process(program, {command}, o);
}

// The Base64 text of a "cofre" answer, checked for its form; empty when the run failed.
std::string answer_of(const process_result& p) {
  // A failed run is reported here and gives an empty text, so a caller that goes on works with an
  // empty blob.
  if (p.exit_code != 0) {
    ADD_FAILURE() << "exit " << p.exit_code << ": " << p.out;
    return {};
  }
  EXPECT_EQ(p.out.rfind("cofre ", 0), 0u) << p.out;
  EXPECT_EQ(std::count(p.out.begin(), p.out.end(), '\n'), 1) << p.out;
  EXPECT_EQ(p.out.back(), '\n');
  // Drops the 6 characters of "cofre " and the line end, 7 in all. For "cofre YWI=\n", 11 bytes
  // long, that leaves the 4 characters "YWI=".
  std::string text = p.out.substr(6, p.out.size() - 7);
  EXPECT_TRUE(unbase64(text).has_value()) << text;
  return text;
}

// The program decides the command: the main one seals normally, and the other seals the same text
// with different entropy under the same data folder.
std::string protect(const std::string& plain, const data_home& home, const std::string& program = midia) {
  return answer_of(vault(program == midia ? "--proteger" : "--ensaio-proteger-outra-entropia", plain, home, program));
}

// For input errors, whose code is zero. error_line("USO", "x") gives "erro USO 0x00000000 x" and a
// line end.
std::string error_line(const std::string& name, const std::string& message) {
  return "erro " + name + " 0x" + "00000000 " + message + "\n";
}

// An "erro COFRE" line with the message, whatever the service's HRESULT.
void expect_cofre_error(const process_result& p, const std::string& message, const std::string& what) {
  EXPECT_EQ(p.exit_code, 15) << what;
  // The prefix is checked with ASSERT, which leaves this function but not the calling test, so the
  // caller goes on with its next check.
  ASSERT_EQ(p.out.rfind("erro COFRE 0x", 0), 0u) << what << ": " << p.out;
  // The message starts at 22: 13 characters for "erro COFRE 0x", 8 hex digits and a space. Only
  // its beginning is compared, so a reason such as "(acesso negado)" may follow.
  EXPECT_EQ(p.out.substr(22, message.size()), message) << what << ": " << p.out;
  EXPECT_EQ(std::count(p.out.begin(), p.out.end(), '\n'), 1) << what;
}

TEST(Vault, ProtectedBytesComeBackExactly) {
  data_home home;
  // The largest input whose blob is at most 12288 bytes, whose Base64 is at most the 16384 bytes
  // that --desproteger reads. Blobs grow with the input, in steps on Windows.
  std::size_t largest = 12288 - (unbase64(protect("x", home))->size() - 1);
  std::string largest_plain, largest_sealed;
  // The search starts from 12288 minus the overhead measured on a one-byte input. If that blob had
  // 41 bytes, the overhead would be 40 and the first try 12248. Where blobs grow in steps the
  // guess can be too large, and the loop goes down until the blob fits.
  for (; largest > 0; --largest) {
    largest_plain = random_bytes(largest, 5);
    largest_sealed = protect(largest_plain, home);
    if (unbase64(largest_sealed)->size() <= 12288) break;
  }
  // The small sizes cover the three possible remainders of a division by 3, and with them the
  // Base64 endings. The others lie at or beside 256, 4096 and 8192.
  const std::vector<std::size_t> sizes = {1, 2, 3, 4, 57, 255, 256, 1000, 4095, 4096, 8191, 10000};
  for (std::size_t n : sizes) {
    std::string plain = random_bytes(n, static_cast<unsigned>(n));
    process_result opened = vault("--desproteger", protect(plain, home), home);
    EXPECT_EQ(opened.out, "cofre " + base64(plain) + "\n") << n;
    EXPECT_EQ(opened.exit_code, 0) << n;
  }
  // Fails if sealing adds 288 bytes or more, and also if the search above ran down without finding
  // a size that fits.
  EXPECT_GT(largest, 12000u);
  EXPECT_EQ(vault("--desproteger", largest_sealed, home).out, "cofre " + base64(largest_plain) + "\n") << largest;
  // 12288 bytes of input are protected, but their blob's Base64 no longer fits the input limit.
  std::string sealed = protect(random_bytes(12288, 1), home);
  // A blob of just 12289 bytes already needs 4097 groups of four characters, which is 16388 and
  // over the limit.
  EXPECT_GT(sealed.size(), 16384u);
  EXPECT_EQ(vault("--desproteger", sealed, home).out, too_big);
}

TEST(Vault, InputLimitAndEmptyInput) {
  data_home home;
  std::string full = random_bytes(16384, 2);
  std::string sealed = protect(full, home);
  EXPECT_FALSE(sealed.empty()) << "exactly 16384 bytes are accepted";

  struct row {
    const char* command;
    std::string input;
    std::string out;
  };
  // The 16385 letters are not valid Base64 either, since one character is left over after the
  // groups of four. The expected answer is still the size error, so the size has to be checked
  // before the text is decoded. White space alone counts as an empty blob.
  const row rows[] = {
      {"--proteger", full + "y", too_big},
      {"--desproteger", std::string(16385, 'A'), too_big},
      {"--proteger", "", error_line("USO", "cofre: nada a proteger")},
      {"--desproteger", "", not_base64},
      {"--desproteger", " \r\n\t", not_base64},
  };
  for (const auto& r : rows) {
    process_result p = vault(r.command, r.input, home);
    EXPECT_EQ(p.out, r.out) << r.command << " with " << r.input.size() << " bytes";
    // Input errors end with 2, while a refusal by the vault service ends with 15 as
    // expect_cofre_error checks.
    EXPECT_EQ(p.exit_code, 2) << r.command;
  }
}

TEST(Vault, NoStandardInput) {
  data_home home;
  // Having no standard input at all is told apart from an empty one, which gets the messages of
  // the test above.
  for (const char* command : {"--proteger", "--desproteger"}) {
    process_result p = vault(command, "", home, midia, process_options::input::no_stdin);
    EXPECT_EQ(p.out, error_line("USO", "cofre: sem entrada padrão")) << command;
    EXPECT_EQ(p.exit_code, 2) << command;
  }
}

TEST(Vault, BlobTextOverLinesWithOrWithoutPaddingAndNothingStray) {
  data_home home;
  // A plain text whose blob's Base64 ends in padding.
  std::string plain, sealed;
  // sealed starts out empty, so the loop runs at least once. Padding is missing only when the
  // blob's length is a multiple of 3, so another input length soon brings it. The bound of 64
  // leaves room for blobs that grow in steps.
  for (std::size_t n = 1; n < 64 && sealed.find('=') == std::string::npos; ++n) {
    plain = random_bytes(n, 3);
    sealed = protect(plain, home);
  }
  ASSERT_NE(sealed.find('='), std::string::npos);
  const std::string expected = "cofre " + base64(plain) + "\n";

  std::string lines;
  // Cuts the text every 20 characters with alternating line ends: offset 0 gets CR LF, offset 20
  // gets LF, offset 40 gets CR LF again.
  for (std::size_t i = 0; i < sealed.size(); i += 20) lines += sealed.substr(i, 20) + (i % 40 ? "\n" : "\r\n");
  std::string unpadded = sealed.substr(0, sealed.find('='));
  std::string middle = sealed.substr(0, sealed.size() / 2);

  struct row {
    std::string input;
    std::string out;
    const char* what;
  };
  // "-" and "_" belong to the URL form of Base64, and the rows make sure that this form is not
  // accepted. The stray character goes in the middle, where it cannot be taken for something
  // trailing.
  const row rows[] = {
      {lines, expected, "over several lines"},
      {" \t" + unpadded + "\n", expected, "without padding"},
      {sealed + "\n", expected, "with padding and a line end"},
      {middle + "-" + sealed.substr(middle.size()), not_base64, "a stray -"},
      {middle + "_" + sealed.substr(middle.size()), not_base64, "a stray _"},
      {sealed + "=", not_base64, "one padding character too many"},
  };
  for (const auto& r : rows) {
    process_result p = vault("--desproteger", r.input, home);
    EXPECT_EQ(p.out, r.out) << r.what;
    EXPECT_EQ(p.exit_code, r.out == expected ? 0 : 2) << r.what;
  }
}

TEST(Vault, AChangedBlobOrOtherEntropyDoesNotOpen) {
  data_home home;
  std::string blob = *unbase64(protect("uma senha", home));
  // Flipping the lowest bit surely changes the byte. The first, middle and last positions show
  // that the protection covers the blob from end to end, including whatever stands at its edges.
  for (std::size_t at : {std::size_t{0}, blob.size() / 2, blob.size() - 1}) {
    std::string changed = blob;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    expect_cofre_error(vault("--desproteger", base64(changed), home), open_refused,
                       "byte " + std::to_string(at) + " changed");
  }
  // Sealed in the same data folder and so under the same key, which leaves the entropy as the only
  // reason for the refusal.
  std::string other = protect("uma senha", home, ensaio);
  ASSERT_FALSE(other.empty());
  expect_cofre_error(vault("--desproteger", other, home), open_refused, "other entropy");
  // After the refusals a normal blob must still open, so the failed attempts have not harmed the
  // key.
  EXPECT_EQ(vault("--desproteger", protect("uma senha", home), home).out, "cofre " + base64("uma senha") + "\n");
}

TEST(Vault, TheAnswerNeverHoldsThePlainText) {
  data_home home;
  const std::string plain = "senha-secreta-0123456789-senha-secreta";
  process_result p = vault("--proteger", plain, home);
  std::string sealed = answer_of(p);
  // Base64 works on groups of three bytes, so the text looks different depending on where it
  // starts within a group. Three shifts cover the three alignments. A piece of 24 characters
  // stands for 18 bytes, well short of the end, so padding does not come into it.
  for (std::size_t shift = 0; shift < 3; ++shift) {
    std::string piece = base64(plain.substr(shift)).substr(0, 24);
    EXPECT_EQ(p.out.find(piece), std::string::npos) << "the plain text's Base64";
  }
  EXPECT_EQ(p.out.find("senha"), std::string::npos);
  EXPECT_EQ(unbase64(sealed)->find("senha"), std::string::npos) << "the blob holds the plain text";
  EXPECT_TRUE(p.err.empty()) << p.err;
}

// --- Linux: the per-user key ---

mode_t mode_of(const std::string& path) {
  // A failed stat gives 0, which none of the expected modes equals.
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(VaultKey, MadeOnFirstUseForTheUserAlone) {
  data_home home;
  std::string sealed = protect("a", home);
  EXPECT_EQ(mode_of(home.key_folder()), 0700u);
  EXPECT_EQ(mode_of(home.key_file()), 0600u);
  EXPECT_EQ(file_bytes(home.key_file()).size(), 32u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home.key_folder())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"chave"});

  // Without XDG_DATA_HOME the key lives under ~/.local/share.
  process_options o;
  o.stdin_bytes = "a";
  o.close_stdin_after_ms = 0;
  // The HOME folder lies inside the data_home, so the key made by the fallback is removed along
  // with it.
  o.environment = {"XDG_DATA_HOME", "HOME=" + home.path() + "/casa"};
  fs::create_directory(home.path() + "/casa");
  EXPECT_EQ(run_process(midia, {"--proteger"}, o).exit_code, 0);
  EXPECT_EQ(file_bytes(home.path() + "/casa/.local/share/vortaline/cofre/chave").size(), 32u);
}

TEST(VaultKey, AnotherUsersKeyDoesNotOpenTheBlob) {
  data_home mine, theirs;
  std::string sealed = protect("de outra conta", mine);
  expect_cofre_error(vault("--desproteger", sealed, theirs), open_refused, "no key at all");
  // Has to be checked before the next line, because protecting makes the key that opening must not
  // make.
  EXPECT_FALSE(fs::exists(theirs.key_file())) << "opening makes no key";
  protect("b", theirs);
  expect_cofre_error(vault("--desproteger", sealed, theirs), open_refused, "a key of its own");
}

TEST(VaultKey, AKeyOthersMayReadOrOwnIsRefusedAndLeftAlone) {
  struct row {
    const char* what;
    std::function<void(const data_home&)> spoil;
    bool needs_root;
  };
  // The rows take a working key and change its mode, its owner or its kind. The commands have to
  // refuse it by looking at these things, since the owner could still read a file with mode 0644.
  const row rows[] = {
      {"key file 0644", [](const data_home& h) { chmod(h.key_file().c_str(), 0644); }, false},
      {"key file 0620", [](const data_home& h) { chmod(h.key_file().c_str(), 0620); }, false},
      {"key folder 0755", [](const data_home& h) { chmod(h.key_folder().c_str(), 0755); }, false},
      {"key file of another user", [](const data_home& h) { ASSERT_EQ(chown(h.key_file().c_str(), 65534, 65534), 0); }, true},
      {"key folder of another user",
       [](const data_home& h) { ASSERT_EQ(chown(h.key_folder().c_str(), 65534, 65534), 0); }, true},
      {"key file a link", [](const data_home& h) {
         // Only the link is new: the file behind it keeps its content and mode, and file_bytes
         // still reaches it for the comparison below.
         fs::rename(h.key_file(), h.key_folder() + "/verdadeira");
         fs::create_symlink("verdadeira", h.key_file());
       }, false},
  };
  for (const auto& r : rows) {
    if (r.needs_root && geteuid() != 0) continue;
    data_home home;
    std::string sealed = protect("segredo", home);
    std::string key = file_bytes(home.key_file());
    r.spoil(home);
    expect_cofre_error(vault("--proteger", "mais", home), protect_refused, r.what);
    expect_cofre_error(vault("--desproteger", sealed, home), open_refused, r.what);
    EXPECT_EQ(file_bytes(home.key_file()), key) << r.what << ": the key was replaced";
    // Runs the command once more in the same spoiled folder, this time for the reason in the
    // message. It also shows that the first refusal did not quietly repair the permissions.
    EXPECT_NE(vault("--proteger", "mais", home).out.find("(acesso negado)"), std::string::npos) << r.what;
  }
}

TEST(VaultKey, AKeyMadeMeanwhileIsKept) {
  // The moment a concurrent first run links its key just before this one does.
  data_home home;
  fs::create_directories(home.key_folder());
  // create_vault_key works on an open folder, so the test can call it directly without a process.
  // The descriptor stays the test's own and is closed after both calls.
  int folder = open(home.key_folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(create_vault_key(folder), s_ok);
  const std::string first = file_bytes(home.key_file());
  ASSERT_EQ(first.size(), 32u);
  // The second call plays the run that comes too late: it must report success and leave the first
  // key in place.
  EXPECT_EQ(create_vault_key(folder), s_ok);
  EXPECT_EQ(file_bytes(home.key_file()), first) << "the existing key was replaced";
  close(folder);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(home.key_folder())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"chave"}) << "a temporary key was left behind";
}

TEST(VaultKey, FirstRunsAtOnceEndWithOneKeyThatOpensEveryBlob) {
  constexpr int runs = 6;
  for (int round = 0; round < 5; ++round) {
    data_home home;
    // Every run waits for this file, then goes for the key at once.
    std::string signal = home.path() + "/sinal";
    std::vector<process_result> results(runs);
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i)
      threads.emplace_back([&, i] {
        process_options o;
        o.stdin_bytes = "valor " + std::to_string(i);
        o.close_stdin_after_ms = 0;
        o.environment = {"XDG_DATA_HOME=" + home.path()};
        // Each thread fills its own element of a vector that is not resized meanwhile, and the
        // results are read only after the joins.
        results[i] = run_process(ensaio, {"--ensaio-proteger-ao-sinal", signal}, o);
      });
    // Time for the processes to reach their wait. A slower one would merely miss the race, and the
    // checks would still hold for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::ofstream(signal).put('1');
    for (auto& t : threads) t.join();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.key_folder())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"chave"}) << "round " << round;
    for (int i = 0; i < runs; ++i) {
      std::string sealed = answer_of(results[i]);
      // Opens the blobs with the key that was left in the folder. A run that had used a key of its
      // own and lost it would show here.
      EXPECT_EQ(vault("--desproteger", sealed, home).out, "cofre " + base64("valor " + std::to_string(i)) + "\n")
          << "round " << round << ", run " << i;
    }
  }
}

}  // namespace
}  // namespace vortaline::media::testing
