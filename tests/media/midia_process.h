#pragma once
// The converter run as a process, behind one interface on Linux (midia_process_linux.cpp, a
// native child) and on Windows (midia_process_win.cpp, a Windows child under Wine), so that an
// end-to-end test of vortaline-midia is written once and built into both suites.
//
// Text is UTF-8 everywhere: arguments, paths and names (the Windows side converts at its calls).
// Where the two systems legitimately differ, a test branches on `on_windows` and says why.
#include <memory>
#include <string>
#include <vector>

namespace vortaline::media::testing {

#ifdef _WIN32
inline constexpr bool on_windows = true;
#else
inline constexpr bool on_windows = false;
#endif

struct process_result {
  int exit_code = -1;  // -1 when it did not end by itself in time (it was killed)
  bool timed_out = false;
  std::string out;
  std::string err;
  long elapsed_ms = 0;
};

struct process_options {
  // closed_now: a pipe whose writing end is closed at once; kept_open: a pipe held open (and
  // written `stdin_bytes`); no_stdin: no standard input at all.
  enum class input { closed_now, kept_open, no_stdin } stdin_mode = input::kept_open;
  std::string stdin_bytes;         // written right after the start (kept_open)
  long close_stdin_after_ms = -1;  // kept_open: close it after this long (-1: at the end)
  bool close_stdout = false;       // the protocol pipe's reader goes away at once
  long timeout_ms = 60000;         // the process is killed after this
  // Changes to the inherited environment: "NAME=value" sets a variable, "NAME" removes it.
  // Honoured by the Linux runner only (the Linux vault's tests point XDG_DATA_HOME elsewhere).
  std::vector<std::string> environment;
};

// A message's words on each system: Windows' own, or the Linux build's, which speaks of "o
// sistema" and gives no Windows-only advice.
inline std::string system_text(const std::string& windows, const std::string& linux) {
  return on_windows ? windows : linux;
}

// The programs under test: the converter and its test build (vortaline-midia-ensaio).
const std::string& midia_program();
const std::string& ensaio_program();

// A file of the fixtures made at build time into `folder` beside the converter (midia-amostras,
// imagem-amostras).
inline std::string fixture_file(const std::string& folder, const std::string& name) {
  const std::string& program = midia_program();
  return program.substr(0, program.find_last_of("\\/") + 1) + folder + (on_windows ? "\\" : "/") + name;
}

// Runs `program` with `args`, pipes on its standard streams, and collects what it wrote.
process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const process_options& options = {});

// The lines of a text, without their "\n".
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A new empty folder under the system's temporary folder, removed with everything in it.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const;  // joined with the system's separator
  std::vector<std::string> names() const;                 // the entries, sorted

 private:
  std::string path_;
};

bool write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);  // empty when it cannot be read
bool file_exists(const std::string& path);

// A path that can be opened for reading but never gives a byte nor an end while this object
// lives (a named pipe or FIFO, held open for writing and never written), so that the
// converter's read of it does not return. It lives outside every temp_dir of the test.
class endless_input {
 public:
  endless_input();
  ~endless_input();
  endless_input(const endless_input&) = delete;
  endless_input& operator=(const endless_input&) = delete;
  bool ready() const;
  const std::string& path() const { return path_; }

 private:
  struct state;
  std::unique_ptr<state> state_;
  std::string path_;
};

// The file at `path` held by this test process the way another program holding it open for its
// own work does, so that replacing it fails until release(): on Windows an open handle that does
// not share deletion, on Linux a write lock.
class held_file {
 public:
  explicit held_file(const std::string& path);
  ~held_file();
  held_file(const held_file&) = delete;
  held_file& operator=(const held_file&) = delete;
  bool held() const;
  void release();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace vortaline::media::testing
