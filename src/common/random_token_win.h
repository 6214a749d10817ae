#pragma once
#include <string>

namespace vortaline {
// 16 bytes from the system's preferred random generator as 32 lowercase hexadecimal digits.
// A failing generator ends the process with exit code 1: no secret may be predictable.
std::string random_hex_token();
}
