#pragma once
// The bytes exchanged with the desktop application over loopback: the open request to a running
// instance, the readiness exchange with a freshly started one, and the reply line of both.
//
//   open request     "VORTALINE-ABRIR 1\n" <instance token>\n <file list>
//   readiness        "VORTALINE-PRONTO 1\n" <ready token>\n          (application to launcher)
//   readiness answer <answer token>\n <file list>                   (launcher to application)
//   file list        <count>\n then every path followed by \n
//   reply            "ACEITO <count>" | "RECUSADO[ reason]" | "TROCANDO", LF (a CR before it is tolerated)
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vortaline::launcher {

inline constexpr std::string_view open_request_header = "VORTALINE-ABRIR 1";
inline constexpr std::string_view ready_header = "VORTALINE-PRONTO 1";
inline constexpr std::size_t token_length = 32;
inline constexpr int max_list_count = 1000;

// Time limits and line buffers of both exchanges (each read goes through receive_line).
inline constexpr std::uint32_t reply_wait_ms = 15000;           // the reply to a request or an answer
inline constexpr std::uint32_t readiness_line_wait_ms = 5000;   // each of the two readiness lines
// Sending a request or an answer: a peer that accepts the connection but never reads must not
// hold a launcher (and the session mutex it owns) for longer than this.
inline constexpr std::uint32_t send_wait_ms = 15000;
inline constexpr std::size_t open_reply_buffer = 128;
inline constexpr std::size_t readiness_line_buffer = 64;

// Buffer sizes of the encoders for these paths: always enough for accepted paths.
std::size_t open_request_capacity(std::span<const std::string> paths);
std::size_t ready_answer_capacity(std::span<const std::string> paths);

// Each returns the number of bytes written (a NUL follows, not counted), or 0 when the message
// cannot be encoded: more than 1,000 paths, an empty path or one with CR or LF, a token that is
// not 32 bytes, or no room.
std::size_t encode_file_list(std::span<const std::string> paths, char* out, std::size_t size);
std::size_t encode_open_request(std::string_view token, std::span<const std::string> paths, char* out,
                                std::size_t size);
std::size_t encode_ready_answer(std::string_view answer_token, std::span<const std::string> paths, char* out,
                                std::size_t size);

enum class reply_kind : int { accepted = 1, swapping = 2, refused = 3, unrecognised = -1 };

// Classifies a reply line (received without its LF) to a message that carried `count_sent` paths.
reply_kind parse_open_reply(std::string_view line, int count_sent);

// Exactly 32 lowercase hexadecimal digits.
bool is_token(std::string_view text);

// Equal tokens, compared over the whole common length whatever the first difference, so the
// time taken tells a guessing peer nothing.
bool same_token(std::string_view received, std::string_view expected);

// The readiness message's two lines: the header exactly (no CR), then the ready token.
bool is_ready_header_line(std::string_view line);

}  // namespace vortaline::launcher
