#pragma once
// The vault commands: "--proteger" turns the bytes of standard input into a blob that only the
// current account can open, "--desproteger" turns the Base64 of such a blob back into the bytes;
// both answer with one line "cofre <Base64>". They run without a time limit, threads or media
// components.
#include <cstddef>
#include <cstdint>
#include <span>

namespace vortaline::media {

enum class vault_direction { protect, unprotect };

// Standard input holds at most this many bytes.
constexpr std::size_t vault_input_capacity = 16384;
// The longest result that the answer line holds (its Base64 is 23216 characters).
constexpr std::size_t vault_result_capacity = 17412;

// The entropy every build uses (a build setting).
std::span<const std::uint8_t> vault_entropy();

// Reads standard input, protects or opens it with `entropy`, prints the answer line; returns 0 or
// the recorded error's code. Every buffer that held the input, the decoded blob, the result or
// the answer line is cleared before it returns.
int run_vault(vault_direction direction, std::span<const std::uint8_t> entropy);

}  // namespace vortaline::media
