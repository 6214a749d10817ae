#pragma once
// Checks of Vortaline.exe's own location and of the install folder's files, as pure functions
// over the bytes that the Windows side reads.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace vortaline::launcher {

// Module path: buffer sizes start at 260 units and double until the path fits; a path that
// still does not fit in 33,280 units fails.
inline constexpr std::uint32_t module_path_first_size = 260;
inline constexpr std::uint32_t module_path_last_size = 33280;

// Fills the buffer like GetModuleFileNameW: returns the length written, 0 on failure, and the
// buffer size when the path was cut.
using module_path_query = std::function<std::uint32_t(char16_t* buffer, std::uint32_t size)>;

// The full path of the running program, or an empty string when it cannot be obtained.
std::u16string find_module_path(const module_path_query& query);

// The folder that holds the module path, without the backslash; empty when there is none.
std::u16string install_folder_of(std::u16string_view module_path);

// Every unit of the install folder is printable ASCII (0x20..0x7E): the bundled Java runtime
// cannot cope with anything else in its own path.
bool is_plain_folder(std::u16string_view folder);

// The first bytes of a file (up to pe_probe_size) are an x64 PE image.
inline constexpr std::size_t pe_probe_size = 1024;
bool is_x64_image_bytes(std::span<const std::uint8_t> head);

// The ZIP end-of-central-directory record is searched in the last zip_tail_size bytes:
// the 22-byte record plus the longest comment.
inline constexpr std::size_t zip_end_record_size = 22;
inline constexpr std::size_t zip_tail_size = 22 + 65535;
bool looks_like_zip_tail(std::span<const std::uint8_t> tail);

// The argument file: read with a limit of plain_text_read_limit bytes, it holds 1..65,535 bytes,
// each printable ASCII, tab, LF or CR.
inline constexpr std::size_t plain_text_read_limit = 65536;
bool is_plain_text_bytes(std::span<const std::uint8_t> data);

}  // namespace vortaline::launcher
