#pragma once
// The records that a running desktop application keeps in %LOCALAPPDATA%\Vortaline\instancias:
// one file per application, named after its Java runtime's process id ("<pid>.txt"), holding
// the loopback port on which it takes hand-offs and the token that proves a caller:
//   <port in decimal>\n<32 lowercase hexadecimal digits>\n
// The launcher only reads them; the application writes and removes its own. Their file names
// are installation/instance_records.h.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vortaline::launcher {

inline constexpr std::size_t instance_record_limit = 127;  // bytes; one read of 128 tells a longer file

struct instance_record {
  std::uint16_t port = 0;
  std::string token;
};

// The record's content, exactly as read: at most 127 bytes, the port (digits only, leading
// zeros allowed, 1..65535), LF, the token, LF, and nothing after.
std::optional<instance_record> parse_instance_record(std::string_view bytes);

}  // namespace vortaline::launcher
