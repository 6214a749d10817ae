// --versao: the version line. Positional arguments are ignored.
#include "media/commands/registry.h"
#include "media/protocol.h"
#include "media/version.h"

namespace vortaline::media {

namespace {

int print_version(job_control&, const midia_arguments&) {
  print_line("vortaline-midia %s", version_text);
  return 0;
}

}  // namespace

const command_row& versao_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--versao"),
    .positional = -1,
    .condition = nullptr,
    .default_limit_s = 0,  // never used: the command runs at once
    .handler = print_version,
    .usage = "--versão",
    .immediate = true,
  };
  return row;
}

}  // namespace vortaline::media
