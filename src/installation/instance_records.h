#pragma once
// The names of the records that a running desktop application keeps in
// %LOCALAPPDATA%\Vortaline\instancias: one file per application, named after its Java runtime's
// process id ("<pid>.txt"). The launcher reads them to find an instance to hand files to; the
// applier, to wait for every instance to end. The application writes and removes its own.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vortaline::installation {

// Records taken from one look at the folder: the launcher keeps at most this many live
// instances, the applier watches the processes of at most this many record names.
inline constexpr std::size_t max_instance_records = 16;

// The number a record file's name gives: 1 to 10 decimal digits, then ".txt" in any letter case,
// and nothing else. Empty for any other name; the value may lie beyond any process id.
std::optional<std::uint64_t> instance_record_number(std::u16string_view file_name);

// The process id named by a record file: its number, when it fits 32 bits.
std::optional<std::uint32_t> instance_record_pid(std::u16string_view file_name);

}  // namespace vortaline::installation
