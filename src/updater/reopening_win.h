#pragma once
// Starting the program again after an update, on the real machine.
#include <string>
#include <string_view>

#include "common/handle_win.h"
#include "common/log_sink.h"
#include "updater/reopening.h"

namespace vortaline::updater {

// Starts `program` (the module path: the launcher itself, without arguments, as the user starts
// it) in `install_folder`, inheriting nothing; its process handle, or none after logging
// "reabertura falhou (<error>)".
unique_handle reopen_application(const std::u16string& install_folder, const std::u16string& program, log_sink& log);

// The same, without keeping the process: for reopening the application after an update that
// failed or was undone. True when the program was started.
bool reopen_without_waiting(const std::u16string& install_folder, const std::u16string& program, log_sink& log);

// Reopens the program and waits up to 90 s (GetTickCount64) for the confirmation file at
// `confirmation_path`, watching its folder and the reopened process.
confirmation_wait await_confirmation(const std::u16string& install_folder, const std::u16string& program,
                                     std::u16string_view confirmation_path, const intent& order, log_sink& log);

}  // namespace vortaline::updater
