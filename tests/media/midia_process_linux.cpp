// The converter run as a native Linux process, and the files around it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "midia_process.h"

// Runs a child program for the tests and provides the files, folders and locks they set around it.
// run_process prepares pipes, arguments and environment, forks, and then does everything in one
// loop: it closes the input when due, drains both outputs, reaps the child and enforces the
// timeout. Draining both together keeps the child from blocking on one full pipe while the other
// is read. A descriptor of -1 means closed, which poll, the end of the loop and the last cleanup
// rely on.
extern char** environ;

namespace vortaline::media::testing {
namespace fs = std::filesystem;

namespace {
long now_ms() {
  using namespace std::chrono;
  return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The parent's environment with `changes` applied, made before fork: the child only calls exec.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) result.emplace_back(*e);
  for (const auto& change : changes) {
    std::string prefix = change.substr(0, change.find('=')) + "=";
    // The "=" in the prefix keeps "HOME" from also removing "HOMEDIR=x". The old entry goes before
    // the new one is added, so a name that is set appears once.
    std::erase_if(result, [&](const std::string& v) { return v.compare(0, prefix.size(), prefix) == 0; });
    if (change.find('=') != std::string::npos) result.push_back(change);
  }
  return result;
}
}  // namespace

const std::string& midia_program() {
  static const std::string path = VORTALINE_MIDIA;
  return path;
}

const std::string& ensaio_program() {
  static const std::string path = VORTALINE_MIDIA_ENSAIO;
  return path;
}

process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const process_options& options) {
  process_result result;
  int in[2], out[2], err[2];
  // O_CLOEXEC drops the child's spare pipe ends at exec. If it kept a copy of in[1], it would
  // never see its own input end.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return result;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = child_environment(options.environment);
  std::vector<char*> envp;
  // envp and argv point into strings owned by environment, args and program, which must stay
  // unchanged until the child's execve.
  for (auto& v : environment) envp.push_back(v.data());
  envp.push_back(nullptr);
  long start = now_ms();
  pid_t pid = fork();
  if (pid == 0) {
    if (options.stdin_mode == process_options::input::no_stdin)
      close(0);
    else
      dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when execve fails; _exit skips the exit handlers and stream buffers copied from
    // the parent.
    _exit(127);
  }
  // While the parent held these writing ends, its reads of out and err would never reach an end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (options.close_stdout) {
    close(out[0]);
    out[0] = -1;
  }
  if (!options.stdin_bytes.empty() && options.stdin_mode == process_options::input::kept_open) {
    ssize_t ignored = write(in[1], options.stdin_bytes.data(), options.stdin_bytes.size());
    (void)ignored;
  }
  if (options.stdin_mode != process_options::input::kept_open) {
    close(in[1]);
    in[1] = -1;
  }
  int status = 0;
  bool ended = false;
  for (;;) {
    long elapsed = now_ms() - start;
    if (in[1] >= 0 && options.close_stdin_after_ms >= 0 && elapsed >= options.close_stdin_after_ms) {
      close(in[1]);
      in[1] = -1;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    // The 20 ms cap lets a silent child still meet the close time, the exit check and the timeout.
    poll(fds, 2, 20);
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      // POLLHUP alone must reach the read too: its 0 bytes are how the end of a pipe is found.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0)
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      else {
        close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
      }
    }
    if (!ended && waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      result.elapsed_ms = now_ms() - start;
    }
    // The child can end with output still in the pipes, so the loop goes on until both are read
    // out.
    if (ended && out[0] < 0 && err[0] < 0) break;
    if (now_ms() - start > options.timeout_ms) {
      result.timed_out = true;
      if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
      }
      ended = true;
      break;
    }
  }
  for (int fd : {in[1], out[0], err[0]})
    if (fd >= 0) close(fd);
  // A child ended by a signal keeps exit_code -1, as does one that timed out.
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (result.elapsed_ms == 0) result.elapsed_ms = now_ms() - start;
  return result;
}

temp_dir::temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "midia-XXXXXX").string();
  // mkdtemp writes the final name into pattern itself; on failure path_ stays empty and the
  // destructor removes nothing.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  if (!path_.empty()) fs::remove_all(path_, ec);
}

std::string temp_dir::operator/(const std::string& name) const { return path_ + "/" + name; }

std::vector<std::string> temp_dir::names() const {
  std::vector<std::string> all;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(path_, ec)) all.push_back(e.path().filename().string());
  // Directory order is unspecified, and tests compare the whole list.
  std::sort(all.begin(), all.end());
  return all;
}

bool write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool file_exists(const std::string& path) {
  struct stat s {};
  return lstat(path.c_str(), &s) == 0;
}

// A FIFO in a folder of its own, held open for reading and writing by this process: an open
// for reading does not wait for a writer, and a read finds neither bytes nor an end.
struct endless_input::state {
  temp_dir folder;
  int writer = -1;
  ~state() {
    if (writer >= 0) close(writer);
  }
};

endless_input::endless_input() : state_(std::make_unique<state>()) {
  path_ = state_->folder / "entrada";
  // O_RDWR opens at once on Linux, where O_WRONLY would wait for a reader.
  if (mkfifo(path_.c_str(), 0600) == 0) state_->writer = open(path_.c_str(), O_RDWR | O_CLOEXEC);
}

endless_input::~endless_input() = default;

bool endless_input::ready() const { return state_->writer >= 0; }

// An open file description lock (F_OFD_SETLK): the converter's commit tests for it before it
// moves its output over the target, as it tests on Windows for a handle that refuses deletion.
struct held_file::state {
  int fd = -1;
  bool locked = false;
  ~state() {
    if (fd >= 0) close(fd);
  }
};

held_file::held_file(const std::string& path) : state_(std::make_unique<state>()) {
  // A write lock needs a descriptor open for writing. O_CLOEXEC matters for release(): a child
  // that kept a copy across exec would keep the lock alive after this process closed its own.
  state_->fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  // Zeroed start and length cover the whole file, and F_OFD_SETLK requires l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  state_->locked = state_->fd >= 0 && fcntl(state_->fd, F_OFD_SETLK, &lock) == 0;
}

held_file::~held_file() = default;

bool held_file::held() const { return state_->locked; }

void held_file::release() {
  if (state_->fd >= 0) close(state_->fd);
  // With -1 here, a second release() and the destructor do not close the number again.
  state_->fd = -1;
}

}  // namespace vortaline::media::testing
