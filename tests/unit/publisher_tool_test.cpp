// The publisher's tool, run as a program from the folder these tests are built in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "updater/dev_signing_key.h"
#include "updater/manifest.h"
#include "updater/signature.h"

namespace vortaline::updater {
namespace {
namespace fs = std::filesystem;

struct tool_run {
  int exit_code = -1;
  std::string out, err;
};

fs::path tool_path() { return fs::read_symlink("/proc/self/exe").parent_path() / "vortaline-publicar"; }

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class PublisherTool : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("vortaline-publicar-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    folder_ = root_ / "preparo";
    write_all(folder_ / "app" / "Vortaline.jar", "jar bytes");
    write_all(folder_ / "app" / "lib" / "b.jar", std::string(70000, 'b'));
    write_all(folder_ / "drivers" / "leitor.sys", "");
  }
  void TearDown() override { fs::remove_all(root_); }

  // `input` is the tool's standard input.
  tool_run run(const std::vector<std::string>& args, const std::string& input = {}) {
    std::string command = "'" + tool_path().string() + "'";
    for (const auto& a : args) command += " '" + a + "'";
    write_all(root_ / "in", input);
    command += " >'" + (root_ / "out").string() + "' 2>'" + (root_ / "err").string() + "' <'" + (root_ / "in").string() + "'";
    int status = std::system(command.c_str());
    tool_run r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = read_all(root_ / "out");
    r.err = read_all(root_ / "err");
    return r;
  }

  // A window the tool accepts today: issued a day ago, valid for 30 days.
  static std::string utc(std::int64_t seconds_from_now) {
    const std::time_t t = std::time(nullptr) + seconds_from_now;
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
  }
  const std::string issued_ = utc(-86400);
  std::vector<std::string> publish_args(const std::string& validade = utc(30 * 86400)) {
    return {"--pasta",    folder_.string(), "--versao",     "10.2.0", "--buildid", "1234", "--base-compat", "base-a,base-b",
            "--emitido-em", issued_, "--validade", validade, "--allow-unprotected-key", "--chave", VORTALINE_DEV_PRIVATE_KEY};
  }

  fs::path root_, folder_;
};

TEST_F(PublisherTool, HelpDescribesEveryOptionAndTheEarlierSpellings) {
  tool_run r = run({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  for (const char* word :
       {"--folder", "--update-version", "--build-id", "--compatible-bases", "--valid-until", "--issued-at", "--key",
        "--pass-file", "--pass-stdin", "--pass-env", "--generate-key", "--show-key", "--verify", "--public-key",
        "--remove-list", "--remove-absent", "--previous", "--sign-next-key", "--key-statements",
        "--allow-unprotected-key", "--help", "--version", "VORTALINE_SIGNING_PUBLIC_KEY", "VORTALINE_SIGNING_KEY_ID",
        // The Portuguese spellings, still accepted.
        "--pasta", "--versao", "--buildid", "--base-compat", "--validade", "--emitido-em", "--chave", "--senha-arquivo",
        "--gerar-chave", "--mostrar-chave", "--verificar"}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(run({"--ajuda"}).out, r.out);
  tool_run version = run({"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, std::string("vortaline-publicar ") + VORTALINE_VERSION_TEXT + "\n");
  tool_run unknown = run({"--nada", "x"});
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_NE(unknown.err.find("unknown option: --nada"), std::string::npos) << unknown.err;
  EXPECT_EQ(run({"--pasta", folder_.string()}).exit_code, 2);
  EXPECT_EQ(run({"--folder", folder_.string(), "--pasta", folder_.string()}).exit_code, 2) << "one option, two spellings";
}

TEST_F(PublisherTool, WritesAManifestThatTheApplierParsesAndAPkcs1Sha256Signature) {
  if (std::string(VORTALINE_DEV_PRIVATE_KEY).empty()) GTEST_SKIP() << "built with the publisher's key";
  tool_run r = run(publish_args());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string text = read_all(folder_ / "manifesto.txt");
  manifest_header header;
  std::vector<manifest_entry> entries(manifest_entry_room);
  ASSERT_EQ(parse_manifest(text, header, entries), manifest_result::ok) << text;
  EXPECT_EQ(header.versao, "10.2.0");
  EXPECT_EQ(header.buildid, 1234u);
  EXPECT_EQ(header.base_compat, "base-a,base-b");
  EXPECT_EQ(header.key_id, signing_key_id()) << "the identifier the build derived from the same key";
  ASSERT_EQ(header.entry_count, 3u);
  EXPECT_EQ(entries[0].path, "app/Vortaline.jar");
  EXPECT_EQ(entries[1].path, "app/lib/b.jar");
  EXPECT_EQ(entries[2].path, "drivers/leitor.sys");
  EXPECT_EQ(entries[1].size, 70000u);
  EXPECT_EQ(entries[1].hash, sha256_hex(std::string(70000, 'b')));
  EXPECT_EQ(entries[2].hash, sha256_hex(""));

  // The signature checks with OpenSSL's verifier under the public half.
  const std::string public_pem = (root_ / "public.pem").string();
  std::string command = "openssl pkey -in '" + std::string(VORTALINE_DEV_PRIVATE_KEY) + "' -pubout -out '" +
                        public_pem + "' && openssl dgst -sha256 -verify '" + public_pem + "' -signature '" +
                        (folder_ / "manifesto.sig").string() + "' '" + (folder_ / "manifesto.txt").string() +
                        "' >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(fs::file_size(folder_ / "manifesto.sig"), 384u);

  // A second run over the same folder writes the same text: a stable order.
  ASSERT_EQ(run(publish_args()).exit_code, 0);
  EXPECT_EQ(read_all(folder_ / "manifesto.txt"), text);
}

TEST_F(PublisherTool, RefusesWhatTheApplierWouldRefuseAndWritesNothing) {
  if (std::string(VORTALINE_DEV_PRIVATE_KEY).empty()) GTEST_SKIP() << "built with the publisher's key";
  struct row {
    const char* what;
    std::function<std::vector<std::string>()> prepare;  // changes the folder, returns the arguments
    const char* message;                                // part of the message on standard error
  };
  const row rows[] = {
      {"reserved name", [&] { write_all(folder_ / "app" / "con.txt", "x"); return publish_args(); }, "app/con.txt"},
      {"reserved name in a folder", [&] { write_all(folder_ / "drivers" / "x" / "COM1", "x"); return publish_args(); },
       "drivers/x/COM1"},
      {"component ending in a dot", [&] { write_all(folder_ / "app" / "a." / "b", "x"); return publish_args(); },
       "app/a./b"},
      {"space in a name", [&] { write_all(folder_ / "app" / "a b.txt", "x"); return publish_args(); }, "app/a b.txt"},
      {"names that differ only in case",
       [&] { write_all(folder_ / "app" / "LIB" / "B.JAR", "x"); return publish_args(); }, "app/lib/b.jar"},
      {"file over 300 MiB",
       [&] {
         std::ofstream(folder_ / "app" / "grande.bin");
         fs::resize_file(folder_ / "app" / "grande.bin", manifest_max_file_size + 1);
         return publish_args();
       },
       "app/grande.bin"},
      {"4,097 files",
       [&] {
         for (int k = 0; k < 4094; ++k) std::ofstream(folder_ / "app" / ("f" + std::to_string(k)));
         return publish_args();
       },
       "4097"},
      {"validity ends before it starts", [&] { return publish_args(issued_); }, "--valid-until"},
      {"February 29th of 2027", [&] { return publish_args("2027-02-29T00:00:00Z"); }, "--valid-until"},
      {"folder outside app and drivers", [&] { write_all(folder_ / "runtime" / "x.dll", "x"); return publish_args(); },
       "runtime"},
      {"version file the applier would not write",
       [&] { write_all(folder_ / "app" / "VERSAO.txt", "VORTALINE-VERSAO 1\n"); return publish_args(); },
       "app/VERSAO.txt"},
      {"bad version",
       [&] {
         auto args = publish_args();
         args[3] = "10.2.0.0.1";
         return args;
       },
       "--update-version"},
      {"bad base list",
       [&] {
         auto args = publish_args();
         args[7] = "base-a,";
         return args;
       },
       "--compatible-bases"},
  };
  for (const auto& r : rows) {
    SetUp();
    std::vector<std::string> args = r.prepare();
    tool_run result = run(args);
    EXPECT_EQ(result.exit_code, 1) << r.what;
    EXPECT_NE(result.err.find(r.message), std::string::npos) << r.what << ": " << result.err;
    EXPECT_FALSE(fs::exists(folder_ / "manifesto.txt")) << r.what;
    EXPECT_FALSE(fs::exists(folder_ / "manifesto.sig")) << r.what;
  }
}

TEST_F(PublisherTool, MakesAnEncryptedKeyPairAndPrintsTheBuildSettings) {
  write_all(root_ / "senha", "uma senha longa\n");
  const std::string key = (root_ / "chave.pem").string();
  tool_run r = run({"--gerar-chave", key, "--senha-arquivo", (root_ / "senha").string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string pem = read_all(key);
  EXPECT_EQ(pem.rfind("-----BEGIN ENCRYPTED PRIVATE KEY-----", 0), 0u) << "never stored in the clear";
  struct stat st {};
  ASSERT_EQ(stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::string blob_prefix = "VORTALINE_SIGNING_PUBLIC_KEY=", id_prefix = "VORTALINE_SIGNING_KEY_ID=";
  std::size_t at = r.out.find(blob_prefix);
  ASSERT_NE(at, std::string::npos);
  std::string hex = r.out.substr(at + blob_prefix.size(), r.out.find('\n', at) - at - blob_prefix.size());
  ASSERT_EQ(hex.size(), 822u);
  std::vector<std::uint8_t> blob;
  for (std::size_t k = 0; k < hex.size(); k += 2) blob.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(k, 2), nullptr, 16)));
  EXPECT_EQ(check_public_key_blob(blob), 3072u);
  at = r.out.find(id_prefix);
  ASSERT_NE(at, std::string::npos);
  std::string id = r.out.substr(at + id_prefix.size(), key_id_length);
  EXPECT_TRUE(is_key_id_form(id)) << id;

  EXPECT_EQ(run({"--mostrar-chave", key, "--senha-arquivo", (root_ / "senha").string()}).out, r.out);
  write_all(root_ / "errada", "outra\n");
  EXPECT_EQ(run({"--mostrar-chave", key, "--senha-arquivo", (root_ / "errada").string()}).exit_code, 1);
  EXPECT_EQ(run({"--gerar-chave", key, "--senha-arquivo", (root_ / "senha").string()}).exit_code, 1)
      << "an existing key is never overwritten";

  // A key Vortaline cannot trust is refused for signing.
  const std::string small = (root_ / "pequena.pem").string();
  ASSERT_EQ(std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out '" + small + "' 2>/dev/null").c_str()), 0);
  auto args = publish_args();
  args.back() = small;
  tool_run refused = run(args);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("3072"), std::string::npos) << refused.err;
}

// Files of the base that the new folder lacks become "remover" lines: named in a list, or found
// against the earlier manifest.
TEST_F(PublisherTool, NamesTheFilesAnUpdateRemovesFromAListOrAgainstTheEarlierManifest) {
  if (std::string(VORTALINE_DEV_PRIVATE_KEY).empty()) GTEST_SKIP() << "built with the publisher's key";
  const std::string hash(64, 'c');
  const std::string earlier =
      "VORTALINE-ATUALIZACAO-WINDOWS 1\nplataforma windows-x64\nversao 10.1.0\nbuildid 1000\nbase_compat base-a\n"
      "emitido_em 2026-11-01T00:00:00Z\nvalidade 2026-12-01T00:00:00Z\nkey_id vortaline-0123456789abcdef\n" +
      hash + " 1 app/Vortaline.jar\n" + hash + " 1 app/VERSAO.txt\n" + hash + " 1 app/lib/old-1.0.jar\n" + hash +
      " 1 app/LIB/B.jar\nremover app/gone-before.jar\n";
  write_all(root_ / "earlier.txt", earlier);
  write_all(root_ / "removed.txt", "drivers/x/velho.sys\n\napp/lib/old-1.0.jar\n");
  auto args = publish_args();
  args.insert(args.end(), {"--remove-absent", (root_ / "earlier.txt").string(), "--remove-list",
                           (root_ / "removed.txt").string()});
  tool_run r = run(args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string text = read_all(folder_ / "manifesto.txt");
  // Sorted after the files, each once; app/LIB/B.jar is still there as app/lib/b.jar.
  EXPECT_NE(text.find("drivers/leitor.sys\nremover app/lib/old-1.0.jar\nremover drivers/x/velho.sys\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("VERSAO"), std::string::npos) << "the applier writes the version file";
  EXPECT_EQ(text.find("gone-before"), std::string::npos);
  manifest_header header;
  std::vector<manifest_entry> entries(manifest_entry_room);
  ASSERT_EQ(parse_manifest(text, header, entries), manifest_result::ok);
  EXPECT_EQ(header.entry_count, 5u);

  struct row {
    const char* list;
    const char* message;
  };
  const row refusals[] = {
      {"app/Vortaline.jar\n", "the update installs app/Vortaline.jar"},
      {"app/VERSAO.txt\n", "version file"},
      {"runtime/bin/java.exe\n", "runtime/bin/java.exe"},
      {"app/a.jar\napp/A.jar\n", "named twice"},
  };
  for (const row& refusal : refusals) {
    SetUp();
    write_all(root_ / "removed.txt", refusal.list);
    auto refused_args = publish_args();
    refused_args.insert(refused_args.end(), {"--remove-list", (root_ / "removed.txt").string()});
    tool_run refused = run(refused_args);
    EXPECT_EQ(refused.exit_code, 1) << refusal.list;
    EXPECT_NE(refused.err.find(refusal.message), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(folder_ / "manifesto.txt"));
  }
}

// --generate-key writes the public block's file beside the key (what configure and the release
// take), and --verify checks a signed folder against such a file before it is uploaded.
TEST_F(PublisherTool, WritesThePublicKeyFileAndVerifiesASignedFolderAgainstIt) {
  write_all(root_ / "senha", "uma senha longa\n");
  const std::string key = (root_ / "chave.pem").string();
  tool_run made = run({"--generate-key", key, "--pass-file", (root_ / "senha").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::string block = made.out.substr(made.out.find('=') + 1, 822);
  EXPECT_EQ(read_all(root_ / "chave.pub"), block + "\n");
  // Neither file is ever overwritten: with the public file in the way, no key is made either.
  fs::remove(key);
  EXPECT_EQ(run({"--generate-key", key, "--pass-file", (root_ / "senha").string()}).exit_code, 1);
  EXPECT_FALSE(fs::exists(key));

  if (std::string(VORTALINE_DEV_PRIVATE_KEY).empty()) GTEST_SKIP() << "built with the publisher's key";
  tool_run shown = run({"--show-key", VORTALINE_DEV_PRIVATE_KEY});
  ASSERT_EQ(shown.exit_code, 0) << shown.err;
  write_all(root_ / "dev.pub", shown.out.substr(shown.out.find('=') + 1, 822) + "\n");
  ASSERT_EQ(run(publish_args()).exit_code, 0);
  const std::vector<std::string> verify = {"--verify", folder_.string(), "--public-key", (root_ / "dev.pub").string()};
  tool_run good = run(verify);
  EXPECT_EQ(good.exit_code, 0) << good.err;
  EXPECT_NE(good.out.find("3 files"), std::string::npos) << good.out;
  EXPECT_EQ(run({"--verificar", folder_.string(), "--public-key", (root_ / "dev.pub").string()}).exit_code, 0);

  struct row {
    const char* what;
    std::function<void()> spoil;
    const char* message;
  };
  const std::string manifest = read_all(folder_ / "manifesto.txt");
  const row rows[] = {
      {"another key's block", [&] { fs::copy_file(root_ / "chave.pub", root_ / "dev.pub", fs::copy_options::overwrite_existing); },
       "not a signature of manifesto.txt"},
      {"a file changed after signing", [&] { write_all(folder_ / "app" / "Vortaline.jar", "jar bytez"); },
       "app/Vortaline.jar: its SHA-256"},
      {"a file added after signing", [&] { write_all(folder_ / "app" / "extra.jar", "x"); }, "app/extra.jar"},
      {"a file taken away", [&] { fs::remove(folder_ / "drivers" / "leitor.sys"); }, "drivers/leitor.sys"},
      {"the manifest changed", [&] { write_all(folder_ / "manifesto.txt", manifest + "remover app/x.jar\n"); },
       "not a signature"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_all(folder_ / "app" / "Vortaline.jar", "jar bytes");
    write_all(folder_ / "drivers" / "leitor.sys", "");
    fs::remove(folder_ / "app" / "extra.jar");
    write_all(root_ / "dev.pub", shown.out.substr(shown.out.find('=') + 1, 822) + "\n");
    write_all(folder_ / "manifesto.txt", manifest);
    ASSERT_EQ(run(verify).exit_code, 0);
    r.spoil();
    tool_run bad = run(verify);
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.err.find(r.message), std::string::npos) << bad.err;
  }
}

// The tool refuses what the applier would refuse on the clock, and numbers that go backwards or
// jump so far that no later release could follow, saying what it expected.
TEST_F(PublisherTool, RefusesAWindowTheApplierWouldRefuseAndNumbersThatAreNotSaneAfterThePreviousRelease) {
  if (std::string(VORTALINE_DEV_PRIVATE_KEY).empty()) GTEST_SKIP() << "built with the publisher's key";
  const std::int64_t day = 86400;
  const std::string previous =
      "VORTALINE-ATUALIZACAO-WINDOWS 1\nplataforma windows-x64\nversao 10.1.5\nbuildid 1000\nbase_compat base-a\n"
      "emitido_em 2026-11-01T00:00:00Z\nvalidade 2026-12-01T00:00:00Z\nkey_id vortaline-0123456789abcdef\n" +
      std::string(64, 'c') + " 1 app/Vortaline.jar\n";
  struct row {
    const char* what;
    std::string issued, until, versao, buildid;
    bool with_previous;
    const char* message;  // empty: signed
  };
  const row rows[] = {
      {"a window that has ended", utc(-30 * day), utc(-60), "10.2.0", "1234", false, "has ended"},
      {"issued 25 hours ahead", utc(25 * 3600), utc(30 * day), "10.2.0", "1234", false, "more than a day ahead"},
      {"issued 23 hours ahead", utc(23 * 3600), utc(30 * day), "10.2.0", "1234", false, ""},
      {"a window of 401 days", utc(-day), utc(400 * day), "10.2.0", "1234", false, "longer than 400 days"},
      {"a window of 400 days", utc(-day), utc(399 * day), "10.2.0", "1234", false, ""},
      {"newer than the previous release", utc(-day), utc(30 * day), "10.2.0", "1234", true, ""},
      {"the same version, a higher build", utc(-day), utc(30 * day), "10.1.5", "1001", true, ""},
      {"a lower version", utc(-day), utc(30 * day), "10.1.4", "1234", true, "expected 10.1.5 or higher"},
      {"the same build id", utc(-day), utc(30 * day), "10.2.0", "1000", true, "expected 1001 or higher"},
      {"an 18-digit build id", utc(-day), utc(30 * day), "10.2.0", "999999999999999999", true,
       "expected at most 1002000"},
      {"a version part far ahead", utc(-day), utc(30 * day), "10.1.9999", "1234", true, "at most 110"},
      {"a major version far ahead", utc(-day), utc(30 * day), "200.0", "1234", true, "at most 120"},
  };
  for (const row& r : rows) {
    SetUp();
    write_all(root_ / "previous.txt", previous);
    std::vector<std::string> args = {"--folder",      folder_.string(), "--update-version", r.versao,
                                     "--build-id",    r.buildid,        "--compatible-bases", "base-a",
                                     "--issued-at",   r.issued,         "--valid-until",      r.until,
                                     "--key",         VORTALINE_DEV_PRIVATE_KEY, "--allow-unprotected-key"};
    if (r.with_previous) args.insert(args.end(), {"--previous", (root_ / "previous.txt").string()});
    tool_run result = run(args);
    if (std::string(r.message).empty()) {
      EXPECT_EQ(result.exit_code, 0) << r.what << ": " << result.err;
      continue;
    }
    EXPECT_EQ(result.exit_code, 1) << r.what;
    EXPECT_NE(result.err.find(r.message), std::string::npos) << r.what << ": " << result.err;
    EXPECT_FALSE(fs::exists(folder_ / "manifesto.txt")) << r.what;
  }
}

// A planned key change on the publisher's side: a statement signed by the current key names the
// next, goes beside every manifest the next key signs, and is followed forward only.
TEST_F(PublisherTool, HandsTrustToANextKeyThroughStatementsThatOnlyGoForward) {
  if (std::string(VORTALINE_DEV_PRIVATE_KEY).empty()) GTEST_SKIP() << "built with the publisher's key";
  write_all(root_ / "senha", "uma senha longa\n");
  fs::permissions(root_ / "senha", fs::perms::owner_read | fs::perms::owner_write);
  const std::string pass = (root_ / "senha").string(), next = (root_ / "proximo.pem").string();
  ASSERT_EQ(run({"--generate-key", next, "--pass-file", pass}).exit_code, 0);
  tool_run shown = run({"--show-key", VORTALINE_DEV_PRIVATE_KEY});
  write_all(root_ / "dev.pub", shown.out.substr(shown.out.find('=') + 1, 822) + "\n");
  const std::string statements = (root_ / "chaves.txt").string();

  tool_run linked = run({"--sign-next-key", (root_ / "proximo.pub").string(), "--key", VORTALINE_DEV_PRIVATE_KEY,
                         "--key-statements", statements, "--allow-unprotected-key"});
  ASSERT_EQ(linked.exit_code, 0) << linked.err;
  EXPECT_EQ(read_all(statements).rfind("VORTALINE-CHAVES 1\nelo ", 0), 0u);
  // The chain ends at the next key now: only it may add the following link, and never one back.
  EXPECT_NE(run({"--sign-next-key", (root_ / "dev.pub").string(), "--key", VORTALINE_DEV_PRIVATE_KEY,
                 "--key-statements", statements, "--allow-unprotected-key"})
                .err.find("the chain ends at"),
            std::string::npos);
  tool_run back = run({"--sign-next-key", (root_ / "dev.pub").string(), "--key", next, "--pass-file", pass,
                       "--key-statements", statements});
  EXPECT_EQ(back.exit_code, 1);
  EXPECT_NE(back.err.find("goes only forward"), std::string::npos) << back.err;

  auto args = publish_args();
  args[args.size() - 1] = next;
  args.insert(args.end(), {"--pass-file", pass, "--key-statements", statements});
  tool_run signed_by_next = run(args);
  ASSERT_EQ(signed_by_next.exit_code, 0) << signed_by_next.err;
  EXPECT_EQ(read_all(folder_ / "chaves.txt"), read_all(statements));
  EXPECT_EQ(run({"--verify", folder_.string(), "--public-key", (root_ / "dev.pub").string()}).exit_code, 0);
  // From the next key itself the chain does not start: its first link is the built-in key's.
  tool_run from_next = run({"--verify", folder_.string(), "--public-key", (root_ / "proximo.pub").string()});
  EXPECT_EQ(from_next.exit_code, 1);
  EXPECT_NE(from_next.err.find("chaves.txt"), std::string::npos) << from_next.err;

  // The built-in key signs again without statements: a stale chaves.txt would make the applier
  // look for the next key's signature, so it goes.
  ASSERT_EQ(run(publish_args()).exit_code, 0);
  EXPECT_FALSE(fs::exists(folder_ / "chaves.txt"));
  EXPECT_EQ(run({"--verify", folder_.string(), "--public-key", (root_ / "dev.pub").string()}).exit_code, 0);
}

// The tool's own guards: a refused link is named by its own path; a refusal leaves no manifest of
// an earlier signing; a key stored in the clear, or a key or passphrase file others may read, is
// refused unless the risk is accepted by name; the passphrase comes from a file, standard input or
// the environment, never from the command line.
TEST_F(PublisherTool, GuardsTheFolderTheKeyAndThePassphrase) {
  if (std::string(VORTALINE_DEV_PRIVATE_KEY).empty()) GTEST_SKIP() << "built with the publisher's key";
  // A link is refused under its own name, not its target's.
  write_all(folder_ / "app" / "lib" / "real-1.0.jar", "real");
  fs::create_symlink("real-1.0.jar", folder_ / "app" / "lib" / "current.jar");
  tool_run linked = run(publish_args());
  EXPECT_EQ(linked.exit_code, 1);
  EXPECT_NE(linked.err.find("app/lib/current.jar: symbolic links are refused"), std::string::npos) << linked.err;
  EXPECT_EQ(linked.err.find("real-1.0.jar:"), std::string::npos) << linked.err;
  fs::remove(folder_ / "app" / "lib" / "current.jar");

  // A refusal removes the manifest of the folder's earlier signing, and says so.
  ASSERT_EQ(run(publish_args()).exit_code, 0);
  write_all(folder_ / "app" / "con.txt", "x");
  tool_run refused = run(publish_args());
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("earlier manifesto.txt and manifesto.sig were removed"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(folder_ / "manifesto.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "manifesto.sig"));
  fs::remove(folder_ / "app" / "con.txt");

  // Keys: the development key is stored unencrypted.
  std::vector<std::string> args = publish_args();
  args.erase(std::find(args.begin(), args.end(), "--allow-unprotected-key"));
  tool_run clear = run(args);
  EXPECT_EQ(clear.exit_code, 1);
  EXPECT_NE(clear.err.find("stored unencrypted"), std::string::npos) << clear.err;
  EXPECT_NE(clear.err.find("--allow-unprotected-key"), std::string::npos) << clear.err;

  const std::string key = (root_ / "chave.pem").string(), pass = (root_ / "senha").string();
  write_all(pass, "uma senha longa\n");
  fs::permissions(pass, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(run({"--generate-key", key, "--pass-file", pass}).exit_code, 0);
  args[args.size() - 1] = key;
  args.insert(args.end(), {"--pass-file", pass});
  EXPECT_EQ(run(args).exit_code, 0) << "encrypted, owner only";
  fs::permissions(pass, fs::perms::group_read, fs::perm_options::add);
  tool_run shared_pass = run(args);
  EXPECT_EQ(shared_pass.exit_code, 1);
  EXPECT_NE(shared_pass.err.find("the passphrase file " + pass + " may be read"), std::string::npos) << shared_pass.err;
  fs::permissions(pass, fs::perms::group_read, fs::perm_options::remove);
  fs::permissions(key, fs::perms::others_read, fs::perm_options::add);
  tool_run shared_key = run(args);
  EXPECT_EQ(shared_key.exit_code, 1);
  EXPECT_NE(shared_key.err.find("the key " + key + " may be read"), std::string::npos) << shared_key.err;
  fs::permissions(key, fs::perms::others_read, fs::perm_options::remove);

  // The passphrase from standard input or a variable, as from the file.
  tool_run from_file = run({"--show-key", key, "--pass-file", pass});
  ASSERT_EQ(from_file.exit_code, 0);
  EXPECT_EQ(run({"--show-key", key, "--pass-stdin"}, "uma senha longa\n").out, from_file.out);
  ::setenv("VORTALINE_TEST_PASSPHRASE", "uma senha longa", 1);
  EXPECT_EQ(run({"--show-key", key, "--pass-env", "VORTALINE_TEST_PASSPHRASE"}).out, from_file.out);
  ::setenv("VORTALINE_TEST_PASSPHRASE", "outra", 1);
  EXPECT_EQ(run({"--show-key", key, "--pass-env", "VORTALINE_TEST_PASSPHRASE"}).exit_code, 1);
  ::unsetenv("VORTALINE_TEST_PASSPHRASE");
  tool_run unset = run({"--show-key", key, "--pass-env", "VORTALINE_TEST_PASSPHRASE"});
  EXPECT_EQ(unset.exit_code, 1);
  EXPECT_NE(unset.err.find("VORTALINE_TEST_PASSPHRASE is not set"), std::string::npos) << unset.err;
  EXPECT_EQ(run({"--show-key", key, "--pass-stdin"}, "").exit_code, 1);
  EXPECT_EQ(run({"--show-key", key, "--pass-stdin", "--pass-file", pass}).exit_code, 2) << "one source at a time";
}

}  // namespace
}  // namespace vortaline::updater
