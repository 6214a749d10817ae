// --proteger: seals standard input with the account-bound vault. With a positional argument it is a usage
// error.
#include "media/commands/registry.h"
#include "media/vault.h"

namespace vortaline::media {
namespace {

int protect_input(job_control&, const midia_arguments&) { return run_vault(vault_direction::protect, vault_entropy()); }

}  // namespace

const command_row& proteger_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--proteger"),
    .positional = 0,
    .condition = nullptr,
    .default_limit_s = 0,  // never used: the command runs at once
    .handler = protect_input,
    .usage = "--proteger",
    .immediate = true,
  };
  return row;
}

}  // namespace vortaline::media
