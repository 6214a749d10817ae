// The vault commands run as processes, on Linux natively and on Windows under Wine (the same
// file is built into both suites): "--proteger" and "--desproteger" with what they read on
// standard input, the answer line, every input error, and blobs that must not open.
#include "midia_vault_support.h"

namespace vortaline::vault_testing {
namespace {

TEST(Vault, ProtectedBytesComeBackExactly) {
  data_home home;
  // The largest input whose blob is at most 12288 bytes, whose Base64 is at most the 16384 bytes
  // that --desproteger reads. Blobs grow with the input, in steps on Windows.
  std::size_t largest = 12288 - (unbase64(protect("x", home))->size() - 1);
  std::string largest_plain, largest_sealed;
  for (; largest > 0; --largest) {
    largest_plain = random_bytes(largest, 5);
    largest_sealed = protect(largest_plain, home);
    if (unbase64(largest_sealed)->size() <= 12288) break;
  }
  const std::vector<std::size_t> sizes = {1, 2, 3, 4, 57, 255, 256, 1000, 4095, 4096, 8191, 10000};
  for (std::size_t n : sizes) {
    std::string plain = random_bytes(n, static_cast<unsigned>(n));
    run_result opened = vault("--desproteger", protect(plain, home), home);
    EXPECT_EQ(opened.out, "cofre " + base64(plain) + "\n") << n;
    EXPECT_EQ(opened.exit_code, 0) << n;
  }
  EXPECT_GT(largest, 12000u);
  EXPECT_EQ(vault("--desproteger", largest_sealed, home).out, "cofre " + base64(largest_plain) + "\n") << largest;
  // 12288 bytes of input are protected, but their blob's Base64 no longer fits the input limit.
  std::string sealed = protect(random_bytes(12288, 1), home);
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
  const row rows[] = {
      {"--proteger", full + "y", too_big},
      {"--desproteger", std::string(16385, 'A'), too_big},
      {"--proteger", "", error_line("USO", "cofre: nada a proteger")},
      {"--desproteger", "", not_base64},
      {"--desproteger", " \r\n\t", not_base64},
  };
  for (const auto& r : rows) {
    run_result p = vault(r.command, r.input, home);
    EXPECT_EQ(p.out, r.out) << r.command << " with " << r.input.size() << " bytes";
    EXPECT_EQ(p.exit_code, 2) << r.command;
  }
}

TEST(Vault, NoStandardInput) {
  data_home home;
  for (const char* command : {"--proteger", "--desproteger"}) {
    run_result p = vault(command, "", home, input_mode::none);
    EXPECT_EQ(p.out, error_line("USO", "cofre: sem entrada padrão")) << command;
    EXPECT_EQ(p.exit_code, 2) << command;
  }
}

TEST(Vault, BlobTextOverLinesWithOrWithoutPaddingAndNothingStray) {
  data_home home;
  // A plain text whose blob's Base64 ends in padding.
  std::string plain, sealed;
  for (std::size_t n = 1; n < 64 && sealed.find('=') == std::string::npos; ++n) {
    plain = random_bytes(n, 3);
    sealed = protect(plain, home);
  }
  ASSERT_NE(sealed.find('='), std::string::npos);
  const std::string expected = "cofre " + base64(plain) + "\n";

  std::string lines;
  for (std::size_t i = 0; i < sealed.size(); i += 20) lines += sealed.substr(i, 20) + (i % 40 ? "\n" : "\r\n");
  std::string unpadded = sealed.substr(0, sealed.find('='));
  std::string middle = sealed.substr(0, sealed.size() / 2);

  struct row {
    std::string input;
    std::string out;
    const char* what;
  };
  const row rows[] = {
      {lines, expected, "over several lines"},
      {" \t" + unpadded + "\n", expected, "without padding"},
      {sealed + "\n", expected, "with padding and a line end"},
      {middle + "-" + sealed.substr(middle.size()), not_base64, "a stray -"},
      {middle + "_" + sealed.substr(middle.size()), not_base64, "a stray _"},
      {sealed + "=", not_base64, "one padding character too many"},
  };
  for (const auto& r : rows) {
    run_result p = vault("--desproteger", r.input, home);
    EXPECT_EQ(p.out, r.out) << r.what;
    EXPECT_EQ(p.exit_code, r.out == expected ? 0 : 2) << r.what;
  }
}

TEST(Vault, AChangedBlobOrOtherEntropyDoesNotOpen) {
  data_home home;
  std::string blob = *unbase64(protect("uma senha", home));
  // The head, the sealed bytes and the end (the authentication tag, DPAPI's signature). Wine's
  // DPAPI does not derive its key from the blob's salt (the middle of the head), so a change there
  // goes unnoticed under Wine, unlike on Windows; the sealed bytes stand for it.
  for (std::size_t at : {std::size_t{0}, blob.size() - 30, blob.size() - 1}) {
    std::string changed = blob;
    changed[at] = static_cast<char>(changed[at] ^ 0x01);
    expect_cofre_error(vault("--desproteger", base64(changed), home), open_refused,
                       "byte " + std::to_string(at) + " changed");
  }
  std::string other = protect("uma senha", home, "--ensaio-proteger-outra-entropia");
  ASSERT_FALSE(other.empty());
  expect_cofre_error(vault("--desproteger", other, home), open_refused, "other entropy");
  EXPECT_EQ(vault("--desproteger", protect("uma senha", home), home).out, "cofre " + base64("uma senha") + "\n");
}

TEST(Vault, TheAnswerNeverHoldsThePlainText) {
  data_home home;
  const std::string plain = "senha-secreta-0123456789-senha-secreta";
  run_result p = vault("--proteger", plain, home);
  std::string sealed = answer_of(p);
  for (std::size_t shift = 0; shift < 3; ++shift) {
    std::string piece = base64(plain.substr(shift)).substr(0, 24);
    EXPECT_EQ(p.out.find(piece), std::string::npos) << "the plain text's Base64";
  }
  EXPECT_EQ(p.out.find("senha"), std::string::npos);
  EXPECT_EQ(unbase64(sealed)->find("senha"), std::string::npos) << "the blob holds the plain text";
  EXPECT_TRUE(p.err.empty()) << p.err;
}

}  // namespace
}  // namespace vortaline::vault_testing
