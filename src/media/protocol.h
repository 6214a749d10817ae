#pragma once
// The protocol stream: standard output, or standard error for the two commands that send
// pictures on standard output. Lines are written unbuffered, so nothing needs flushing.
#include <cstddef>

namespace vortaline::media {

// A line of at most 2046 bytes and its "\n".
constexpr std::size_t protocol_line_capacity = 2048;

// Formats at most 2046 bytes (printf rules), appends "\n" and writes the line; a formatting
// failure prints nothing.
void print_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes every byte to the protocol stream, stopping at a failed or empty write; nothing is
// written when the stream is absent.
void write_protocol(const char* bytes, std::size_t length);

// Makes standard error the protocol stream and standard output a binary stream.
void use_stderr_for_protocol();

}  // namespace vortaline::media
