// --info: the description of a media file, as one JSON line.
#include "media/commands/registry.h"
#include "media/errors.h"
#include "media/json_builder.h"
#include "media/media_info.h"
#include "media/protocol.h"

namespace vortaline::media {
namespace {

// The media platform is started by the dispatch (the row asks for it).
int run_info(job_control&, const midia_arguments& arguments) {
  const os_string& path = arguments.positional[0];
  source_description d;
  int e = describe_source(path, d);
  json_builder json;
  if (e == err_entrada_ilegivel) {
    // An unreadable file is an answer, not a failure of the command.
    error_record unreadable = current_error();
    clear_pending_error();
    build_unreadable_line(json, unreadable.message);
  } else if (e != 0) {
    return e;
  } else {
    build_info_line(json, d, d.video_stream >= 0 ? source_rotation(path, d) : 0);
    d.reader.reset();
  }
  write_protocol(json.text(), json.length);
  write_protocol("\n", 1);
  return 0;
}

}  // namespace

const command_row& info_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--info"),
    .positional = 1,
    .condition = nullptr,
    .default_limit_s = 60,
    .handler = run_info,
    .usage = "--info <arq>",
    .needs_media_platform = true,
  };
  return row;
}

}  // namespace vortaline::media
