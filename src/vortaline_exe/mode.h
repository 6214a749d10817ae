#pragma once
// Which of the five modes a run of Vortaline.exe is, from its argument vector.
#include <span>
#include <string_view>

namespace vortaline::exe {

enum class run_mode { launch, orchestrator, applier, recovery, invalid };

inline constexpr std::u16string_view internal_prefix = u"--vortaline-";
inline constexpr std::u16string_view orchestrator_command = u"--vortaline-orquestrar";
inline constexpr std::u16string_view applier_command = u"--vortaline-aplicar";
inline constexpr std::u16string_view recovery_command = u"--vortaline-recuperar";

// args[0] is the program path; a null entry counts as missing.
run_mode parse_mode(std::span<const char16_t* const> args);

// The applier's port argument: 1..65535 written without a leading zero, at most 5 digits.
bool is_valid_applier_port(std::u16string_view text);

// The applier's secret: exactly 32 lowercase hexadecimal digits.
bool is_valid_applier_secret(std::u16string_view text);

}  // namespace vortaline::exe
