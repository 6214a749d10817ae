#pragma once
// The output path of a command must name a regular file or nothing: the finished file is moved
// onto it, and a move onto a device, a pipe, a socket, a folder or a link would replace that
// object (a null device, or a link to it, turned into a file) or fail late, after all the work. Such a path is refused
// before the command starts and again right before the move.
#include <string_view>

#include "media/platform/os_text.h"

namespace vortaline::media {

// True when `path` exists and is not a regular file (a device, a pipe, a socket, a folder; on
// Windows also a reserved device name, which names a device in every folder). A link is refused
// on both systems, whatever it names: the move would replace the link, not write through it. A
// path that does not exist, or that cannot be examined, is left to the write and the move to
// report.
bool output_is_not_a_file(const os_string& path);

// True when the last name of a Windows path is a reserved device name (CON, PRN, AUX, NUL,
// COM0-COM9, LPT0-LPT9, with any extension and trailing spaces, in any case; CONIN$, CONOUT$),
// or the path is in the device namespace (\\.\...). Windows opens the device for these names
// whatever folder they are in.
bool windows_device_path(std::wstring_view path);

// 0 when `path` may be the output; otherwise records SAIDA_NAO_GRAVOU naming the path and
// returns its code.
int refuse_output_not_a_file(const os_string& path);

// 0 when `output` is not the file `input` names; otherwise records SAIDA_NAO_GRAVOU saying so and
// returns its code. The move of the finished file would replace the input, which the command
// reads until then.
int refuse_output_that_is_input(const os_string& input, const os_string& output);

}  // namespace vortaline::media
