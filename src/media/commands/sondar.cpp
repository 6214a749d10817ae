// --sondar: the capability probe: what this machine's media platform can do, as one JSON line. It starts
// the platform itself, because it reports a failure to start as a reason instead of ending.
#include "media/commands/registry.h"
#include "media/json_builder.h"
#include "media/probe.h"
#include "media/protocol.h"

namespace vortaline::media {
namespace {

int probe_command(job_control& job, const midia_arguments&) {
  probe_system system(job);
  probe_result result = run_probe(system);
  json_builder json;
  probe_json(result, json);
  write_protocol(json.text(), json.length);
  write_protocol("\n", 1);
  return 0;
}

}  // namespace

const command_row& sondar_command() {
  static constexpr command_row row{
    .command = VORTALINE_OS_TEXT("--sondar"),
    .positional = -1,
    .condition = nullptr,
    .default_limit_s = 40,
    .handler = probe_command,
    .usage = "--sondar",
  };
  return row;
}

}  // namespace vortaline::media
