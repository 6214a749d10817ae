/*
 * Starts a program with pipes on its standard streams and gathers its output until it has ended
 * and both output pipes are closed, or until the time limit kills it. Everything the child needs
 * (argument pointers, environment) is built before the fork. The parent then runs one polling loop
 * that feeds the result, closes stdin on time, reaps the child and watches the clock. A descriptor
 * set to -1 means closed throughout.
 */
#include "run_process_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vortaline::media::testing {
namespace {
long now_ms() {
  using namespace std::chrono;
  // The steady clock keeps the timeouts right when the system time is changed during a test.
  return static_cast<long>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The parent's environment with `changes` applied, made before fork: the child only calls exec.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) result.emplace_back(*e);
  for (const auto& change : changes) {
    // Without a '=' find gives npos, so the whole change is the name. "A=1" drops an inherited
    // "A=0" and is appended; "A" only drops it. Matching on name plus "=" leaves "AB=2" alone.
    std::string name = change.substr(0, change.find('='));
    std::erase_if(result, [&](const std::string& v) { return v.compare(0, name.size() + 1, name + "=") == 0; });
    if (change.find('=') != std::string::npos) result.push_back(change);
  }
  return result;
}
}  // namespace

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without "\n" still counts, and a final "\n" adds no empty line: "a\n\nb\n" gives
    // "a", "", "b".
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

process_result run_process(const std::string& program, const std::vector<std::string>& args,
                           const process_options& options) {
  process_result result;
  int in[2], out[2], err[2];
  // Close-on-exec keeps the pipes' original descriptors out of the program; the copies dup2 makes
  // on 0, 1 and 2 lack the flag and survive exec.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return result;
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = child_environment(options.environment);
  std::vector<char*> envp;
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
    if (!options.working_folder.empty() && chdir(options.working_folder.c_str()) != 0) _exit(127);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held the write ends, its reads would never see the end of the output.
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
    // poll skips negative descriptors, so a closed stream needs no special case. The 20 ms limit
    // keeps the exit, stdin and timeout checks running when the child is silent.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    poll(fds, 2, 20);
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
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
  // A child ended by a signal keeps exit code -1, as does one that timed out.
  if (!result.timed_out && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (result.elapsed_ms == 0) result.elapsed_ms = now_ms() - start;
  return result;
}

}  // namespace vortaline::media::testing
