#pragma once
// The Windows error numbers that the programs decide on, named once. Portable: the Linux build of
// the converter reports the same numbers, and the updater's portable sequences classify them.
#include <cstdint>

namespace vortaline {

inline constexpr std::uint32_t error_file_not_found = 2;
inline constexpr std::uint32_t error_path_not_found = 3;
inline constexpr std::uint32_t error_access_denied = 5;
inline constexpr std::uint32_t error_not_enough_memory = 8;
inline constexpr std::uint32_t error_not_same_device = 17;
inline constexpr std::uint32_t error_crc = 23;
inline constexpr std::uint32_t error_bad_length = 24;
inline constexpr std::uint32_t error_write_fault = 29;
inline constexpr std::uint32_t error_read_fault = 30;
inline constexpr std::uint32_t error_gen_failure = 31;
inline constexpr std::uint32_t error_sharing_violation = 32;
inline constexpr std::uint32_t error_lock_violation = 33;
inline constexpr std::uint32_t error_handle_disk_full = 39;
inline constexpr std::uint32_t error_disk_full = 112;
inline constexpr std::uint32_t error_io_device = 1117;
inline constexpr std::uint32_t error_cancelled = 1223;  // the user declined the UAC prompt
inline constexpr std::uint32_t error_internal_error = 1359;
inline constexpr std::uint32_t error_no_system_resources = 1450;
inline constexpr std::uint32_t error_commitment_limit = 1455;
inline constexpr std::uint32_t error_not_enough_quota = 1816;

// The exit code a process reports while it still runs (STILL_ACTIVE).
inline constexpr std::uint32_t exit_code_still_running = 259;

}  // namespace vortaline
