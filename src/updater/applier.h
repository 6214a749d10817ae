#pragma once
// Applier mode ("--vortaline-aplicar"): the only process that changes the program files of an
// installation. Not built yet: it refuses before touching the installation.
#include <cstdint>
#include <string_view>

#include "common/program_location.h"
#include "updater/updater_system.h"

namespace vortaline::updater {

struct applier_arguments {
  std::u16string_view intent_path;
  std::u16string_view port;
  std::u16string_view secret;
};

// The sequence; returns the exit code.
std::uint32_t run_applier(updater_system& system, const applier_arguments& args);

// The mode on the real install folder (Windows). The entry sequence has already checked the
// install folder, the port and the secret, started Winsock and made the system folder current.
std::uint32_t run_applier_mode(const program_location& where, const applier_arguments& args);

}  // namespace vortaline::updater
