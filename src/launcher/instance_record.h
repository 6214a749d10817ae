#pragma once
// The records that a running desktop application keeps in %LOCALAPPDATA%\Vortaline\instancias:
// one file per application, named after its Java runtime's process id ("<pid>.txt"), holding
// the loopback port on which it takes hand-offs and the token that proves a caller:
//   <port in decimal>\n<32 lowercase hexadecimal digits>\n
// The launcher only reads them; the application writes and removes its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vortaline::launcher {

inline constexpr std::size_t max_instances = 16;          // entries held per scan
inline constexpr std::size_t instance_record_limit = 127;  // bytes; one read of 128 tells a longer file

// The process id named by a record file: 1 to 10 decimal digits, then ".txt" in any letter
// case, and nothing else. Empty for any other name, and for a number beyond 32 bits.
std::optional<std::uint32_t> instance_record_pid(std::u16string_view file_name);

struct instance_record {
  std::uint16_t port = 0;
  std::string token;
};

// The record's content, exactly as read: at most 127 bytes, the port (digits only, leading
// zeros allowed, 1..65535), LF, the token, LF, and nothing after.
std::optional<instance_record> parse_instance_record(std::string_view bytes);

// The image path of a process ends with one of the product's two runtimes (any letter case):
// a copy of the product, possibly from another install folder.
bool is_product_runtime_path(std::u16string_view image_path);

}  // namespace vortaline::launcher
