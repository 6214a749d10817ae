// The converter's command line and temporary names on arbitrary input: arguments are the
// NUL-separated pieces of the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/midia_arguments.h"
#include "media/output_file.h"

// Parses the pieces as a command line, then derives a temporary name from each piece, even when
// the parse was refused.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vortaline::media;
  std::vector<std::string> args;
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  // The piece after the last NUL is kept even when empty, so args[0] exists below: no data gives
  // one empty argument.
  args.push_back(current);
  midia_arguments parsed;
  parse_result result = parse_midia_arguments(args, parsed);
  if (result.ok && parsed.command != args[0]) __builtin_trap();
  if (parsed.positional_count > max_positional) __builtin_trap();
  for (const auto& a : args) {
    std::string partial = partial_path<char>(a);
    if (partial.size() > partial_path_capacity - 1) __builtin_trap();
    // A name this short must grow by exactly 8 characters ("abc" gives 11); longer ones only have
    // to respect the bound above.
    if (a.size() < partial_path_capacity - 9 && partial.size() != a.size() + 8) __builtin_trap();
  }
  return 0;
}
