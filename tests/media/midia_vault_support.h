#pragma once
// What the vault's end-to-end tests share on both platforms: running the real converter (or its
// test build) with bytes on standard input, Base64 both ways, and the expected lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/base64.h"

#include "midia_process.h"

namespace vortaline::vault_testing {

inline const std::string open_refused =
    vortaline::media::testing::system_text("cofre: o Windows não abriu o cifrado (outra conta, outra máquina ou dado alterado)",
                           "cofre: o sistema não abriu o cifrado (outra conta, outra máquina ou dado alterado)");
inline const std::string protect_refused =
    vortaline::media::testing::system_text("cofre: o Windows recusou cifrar (DPAPI)", "cofre: o sistema recusou cifrar");
inline const std::string too_big = "erro USO 0x00000000 cofre: entrada maior que 16384 bytes\n";
inline const std::string not_base64 = "erro USO 0x00000000 cofre: o cifrado não é base64 válido\n";

struct run_result {
  long exit_code = -1;
  std::string out;
  std::string err;
};

enum class input_mode { bytes, none };

// A data folder of its own for the runs of one test, removed afterwards: XDG_DATA_HOME for the
// Linux vault; DPAPI under Wine keeps its keys with the prefix's account whatever the folder.
class data_home {
 public:
  const std::string& path() const { return folder_.path(); }
  std::string key_folder() const { return path() + "/vortaline/cofre"; }
  std::string key_file() const { return key_folder() + "/chave"; }

 private:
  media::testing::temp_dir folder_;
};

// `environment`: changes on top of XDG_DATA_HOME pointing at `home`.
inline run_result run_converter(bool test_build, const std::vector<std::string>& args, const std::string& input,
                                input_mode mode, const data_home& home, const std::vector<std::string>& environment = {}) {
  using media::testing::process_options;
  process_options o;
  o.stdin_mode = mode == input_mode::none ? process_options::input::no_stdin : process_options::input::kept_open;
  o.stdin_bytes = input;
  o.close_stdin_after_ms = 0;
  o.environment = {"XDG_DATA_HOME=" + home.path()};
  o.environment.insert(o.environment.end(), environment.begin(), environment.end());
  media::testing::process_result r = media::testing::run_process(
      test_build ? media::testing::ensaio_program() : media::testing::midia_program(), args, o);
  return {r.exit_code, r.out, r.err};
}

inline std::string base64(const std::string& bytes) {
  std::string out(base64_encoded_length(bytes.size()), '\0');
  base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, out.data());
  return out;
}

inline std::optional<std::string> unbase64(const std::string& text) {
  std::vector<std::uint8_t> out(text.size());
  std::size_t length = 0;
  if (!base64_decode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, out, &length)) return {};
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
}

inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(random());
  return s;
}

// One run of the converter's "--proteger" or "--desproteger" (or a test build command).
inline run_result vault(const std::string& command, const std::string& input, const data_home& home,
                        input_mode mode = input_mode::bytes) {
  return run_converter(command.rfind("--ensaio", 0) == 0, {command}, input, mode, home);
}

// The Base64 text of a "cofre" answer, checked for its form; empty when the run failed.
inline std::string answer_of(const run_result& p) {
  if (p.exit_code != 0) {
    ADD_FAILURE() << "exit " << p.exit_code << ": " << p.out;
    return {};
  }
  EXPECT_EQ(p.out.rfind("cofre ", 0), 0u) << p.out;
  EXPECT_EQ(std::count(p.out.begin(), p.out.end(), '\n'), 1) << p.out;
  EXPECT_EQ(p.out.back(), '\n');
  std::string text = p.out.substr(6, p.out.size() - 7);
  EXPECT_TRUE(unbase64(text).has_value()) << text;
  return text;
}

inline std::string protect(const std::string& plain, const data_home& home,
                           const std::string& command = "--proteger") {
  return answer_of(vault(command, plain, home));
}

inline std::string error_line(const std::string& name, const std::string& message) {
  return "erro " + name + " 0x00000000 " + message + "\n";
}

// An "erro COFRE" line with the message, whatever the service's HRESULT.
inline void expect_cofre_error(const run_result& p, const std::string& message, const std::string& what) {
  EXPECT_EQ(p.exit_code, 15) << what;
  ASSERT_EQ(p.out.rfind("erro COFRE 0x", 0), 0u) << what << ": " << p.out;
  EXPECT_EQ(p.out.substr(22, message.size()), message) << what << ": " << p.out;
  EXPECT_EQ(std::count(p.out.begin(), p.out.end(), '\n'), 1) << what;
}

}  // namespace vortaline::vault_testing
