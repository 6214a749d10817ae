// --duracao: the duration of a media file, as a "duracao" line.
#include "media/commands/registry.h"
#include "media/errors.h"
#include "media/media_info.h"
#include "media/protocol.h"

namespace vortaline::media {
namespace {

// The media platform is started by the dispatch (the row asks for it).
int run_duracao(job_control&, const midia_arguments& arguments) {
  source_description d;
  if (int e = describe_source(arguments.positional[0], d)) return e;
  d.reader.reset();
  if (d.duration < 1) return record_error(err_entrada_ilegivel, 0, "o arquivo não informa a duração");
  print_line("duracao %.3f", static_cast<double>(d.duration) / 10000000.0);
  return 0;
}

}  // namespace

const command_row& duracao_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--duracao"),
    .positional = 1,
    .condition = nullptr,
    .default_limit_s = 60,
    .handler = run_duracao,
    .usage = "--duração <arq>",
    .needs_media_platform = true,
  };
  return row;
}

}  // namespace vortaline::media
