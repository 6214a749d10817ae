// The launch gate reads the whole journal and checks it (its seal, then every line) before it
// trusts its state. This measures that check on the largest journal, 4,097 entries, and on a
// small one, against the first-line read it replaced. Prints the machine line, then
//   journal case=<n>-entries-<size>-bytes ours_us=<median> first_line_us=<median>
// in microseconds of this thread's processor time per read.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench_machine_linux.h"
#include "updater/journal.h"

namespace {

using namespace vortaline::updater;

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string journal_of(std::size_t count) {
  std::string body = "ESTADO COMPROMETIDO\n";
  for (std::size_t k = 0; k < count; ++k) {
    body += "substituir app/lib/pacote" + std::to_string(k % 40) + "/arquivo" + std::to_string(k) + ".jar " +
            std::string(64, "0123456789abcdef"[k % 16]) + "\n";
  }
  return body + journal_seal(body);
}

template <class Read>
double per_read_us(Read read, int reads) {
  const double start = thread_seconds();
  for (int k = 0; k < reads; ++k) read();
  return (thread_seconds() - start) * 1e6 / reads;
}

}  // namespace

int main() {
  vortaline::bench::print_machine();
  for (std::size_t count : {std::size_t{8}, journal_entry_capacity}) {
    const std::string text = journal_of(count);
    const int reads = count > 100 ? 20 : 5000;
    std::vector<double> check, first_line;
    journal_state state = journal_state::none;
    std::vector<journal_entry> entries;
    for (int run = 0; run < 9; ++run) {
      check.push_back(per_read_us([&] {
        if (!parse_journal(text, journal_entry_capacity, state, entries)) std::abort();
      }, reads));
      first_line.push_back(per_read_us([&] { state = parse_state_line(text.data(), 64); }, reads * 100));
    }
    // Ours is the whole check the gate makes now (the seal and every line); the peer is the first
    // line's read alone, which is what the gate trusted before the seal.
    std::printf("journal case=%zu-entries-%zu-bytes ours_us=%.1f first_line_us=%.3f\n", count, text.size(),
                vortaline::bench::median(check), vortaline::bench::median(first_line));
  }
  return 0;
}
