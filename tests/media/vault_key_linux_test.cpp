// The Linux vault's per-user key: where it is made, who may use it, and first runs at once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "media/platform/vault_key_linux.h"
#include "midia_vault_support.h"

namespace vortaline::vault_testing {
namespace {

namespace fs = std::filesystem;
using media::create_vault_key;
using media::s_ok;

// Gives 0 when stat fails, so a missing path fails the comparison with 0700 or 0600 instead of
// passing unnoticed. The mask keeps the setuid, setgid and sticky bits too, so a stray one would
// also break the match. stat follows links.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A file that cannot be opened reads as an empty string, so the checks for 32 bytes also prove
// that the key exists.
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
  // The listing must hold just "chave": a temporary file left over from making the key would show
  // up as a second name.
  for (const auto& e : fs::directory_iterator(home.key_folder())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"chave"});

  // Without XDG_DATA_HOME the key lives under ~/.local/share.
  fs::create_directory(home.path() + "/casa");
  // HOME points into this test's own directory, so the fallback key does not land in the home of
  // whoever runs the tests.
  run_result p = run_converter(false, {"--proteger"}, "a", input_mode::bytes, home,
                               {"XDG_DATA_HOME", "HOME=" + home.path() + "/casa"});
  EXPECT_EQ(p.exit_code, 0) << p.out;
  EXPECT_EQ(file_bytes(home.path() + "/casa/.local/share/vortaline/cofre/chave").size(), 32u);
}

// Two data homes stand in for two users. The order matters: the first refusal must come before
// protect("b", theirs), because that call makes the second key and the case of no key at all could
// then no longer be tested.
TEST(VaultKey, AnotherUsersKeyDoesNotOpenTheBlob) {
  data_home mine, theirs;
  std::string sealed = protect("de outra conta", mine);
  expect_cofre_error(vault("--desproteger", sealed, theirs), open_refused, "no key at all");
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
  // A row spoils one thing about a good key. With modes such as 0644 the owner can still read the
  // file, so the refusal has to come from the command's own check and not from the system. The
  // chown rows need root, since an ordinary user cannot give files away.
  const row rows[] = {
      {"key file 0644", [](const data_home& h) { chmod(h.key_file().c_str(), 0644); }, false},
      {"key file 0620", [](const data_home& h) { chmod(h.key_file().c_str(), 0620); }, false},
      {"key folder 0755", [](const data_home& h) { chmod(h.key_folder().c_str(), 0755); }, false},
      {"key file of another user", [](const data_home& h) { ASSERT_EQ(chown(h.key_file().c_str(), 65534, 65534), 0); }, true},
      {"key folder of another user",
       [](const data_home& h) { ASSERT_EQ(chown(h.key_folder().c_str(), 65534, 65534), 0); }, true},
      {"key file a link", [](const data_home& h) {
         // The real key keeps its bytes and its mode under the new name, so the link is the only
         // thing left to object to. The link target is relative and resolves inside the key
         // folder, which lets file_bytes still read the key through it.
         fs::rename(h.key_file(), h.key_folder() + "/verdadeira");
         fs::create_symlink("verdadeira", h.key_file());
       }, false},
      // Whoever may write in a folder above the key's can move the key's folder away.
      {"program folder 0775", [](const data_home& h) { chmod((h.path() + "/vortaline").c_str(), 0775); }, false},
      {"data home 0757", [](const data_home& h) { chmod(h.path().c_str(), 0757); }, false},
      {"program folder a link", [](const data_home& h) {
         fs::rename(h.path() + "/vortaline", h.path() + "/verdadeira");
         fs::create_directory_symlink("verdadeira", h.path() + "/vortaline");
       }, false},
      {"program folder of another user",
       [](const data_home& h) { ASSERT_EQ(chown((h.path() + "/vortaline").c_str(), 65534, 65534), 0); }, true},
      {"data home of another user", [](const data_home& h) { ASSERT_EQ(chown(h.path().c_str(), 65534, 65534), 0); }, true},
  };
  for (const auto& r : rows) {
    if (r.needs_root && geteuid() != 0) continue;
    data_home home;
    std::string sealed = protect("segredo", home);
    // Read before the spoiling, so that the later comparison shows whether a refused command
    // replaced the key with a new one.
    std::string key = file_bytes(home.key_file());
    r.spoil(home);
    expect_cofre_error(vault("--proteger", "mais", home), protect_refused, r.what);
    expect_cofre_error(vault("--desproteger", sealed, home), open_refused, r.what);
    EXPECT_EQ(file_bytes(home.key_file()), key) << r.what << ": the key was replaced";
    EXPECT_NE(vault("--proteger", "mais", home).out.find("(acesso negado)"), std::string::npos) << r.what;
  }
}

TEST(VaultKey, AKeyMadeMeanwhileIsKept) {
  // The moment a concurrent first run links its key just before this one does.
  data_home home;
  fs::create_directories(home.key_folder());
  int folder = open(home.key_folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(create_vault_key(folder), s_ok);
  const std::string first = file_bytes(home.key_file());
  ASSERT_EQ(first.size(), 32u);
  // An existing key counts as success, so a run that loses the race can go on and read the
  // winner's key. The bytes must stay those of the first call.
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
    std::vector<run_result> results(runs);
    std::vector<std::thread> threads;
    for (int i = 0; i < runs; ++i)
      threads.emplace_back([&, i] {
        // The vector has its final size before the threads start and each thread writes only its
        // own element, so no lock is needed. The index is captured by value because the loop goes
        // on changing it.
        results[i] = run_converter(true, {"--ensaio-proteger-ao-sinal", signal}, "valor " + std::to_string(i),
                                   input_mode::bytes, home);
      });
    // Gives the processes time to start and reach their wait. One that is late finds the signal
    // already there, which makes the race weaker but leaves the expected result the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::ofstream(signal).put('1');
    for (auto& t : threads) t.join();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(home.key_folder())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"chave"}) << "round " << round;
    for (int i = 0; i < runs; ++i) {
      std::string sealed = answer_of(results[i]);
      // A run that sealed its value with a key that was then thrown away would fail here, because
      // only the key kept in the folder can open the blobs.
      EXPECT_EQ(vault("--desproteger", sealed, home).out, "cofre " + base64("valor " + std::to_string(i)) + "\n")
          << "round " << round << ", run " << i;
    }
  }
}

}  // namespace
}  // namespace vortaline::vault_testing
