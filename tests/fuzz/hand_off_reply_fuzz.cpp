// The launcher's readers of what other processes write: reply lines, instance records and their
// file names. None may crash, read out of bounds, or accept what its rules refuse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "launcher/hand_off_protocol.h"
#include "installation/instance_records.h"
#include "launcher/instance_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortaline::launcher;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  int count = size > 0 ? data[0] * 4 : 0;
  reply_kind kind = parse_open_reply(bytes, count);
  if (kind == reply_kind::accepted && (size >= 64 || !bytes.starts_with("ACEITO "))) std::abort();
  if (kind != reply_kind::unrecognised && bytes.find('\0') != std::string_view::npos) std::abort();

  if (std::optional<instance_record> record = parse_instance_record(bytes)) {
    if (size > instance_record_limit || record->port == 0 || !is_token(record->token)) std::abort();
  }

  std::u16string name;
  for (std::size_t k = 0; k + 1 < size; k += 2) name += static_cast<char16_t>(data[k] | (data[k + 1] << 8));
  if (std::optional<std::uint32_t> pid = vortaline::installation::instance_record_pid(name)) {
    if (name.size() < 5 || name.size() > 14) std::abort();
  }
  return 0;
}
