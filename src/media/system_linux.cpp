// The converter's operating-system seam on Linux: CLOCK_MONOTONIC for the tick count, a
// condition variable for the done event, the durable writes of common/durable_file_linux.h for
// the flush and the move, a fatal-signal handler for
// the crash filter and _exit for the forced end.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "common/durable_file_linux.h"
#include "media/crash.h"
#include "media/protocol.h"
#include "media/system.h"

namespace vortaline::media {
namespace {

std::atomic<int> protocol_fd{STDOUT_FILENO};

// The done event: a flag under a mutex, with a condition variable for the timed waits.
struct done_event_state {
  std::mutex mutex;
  std::condition_variable changed;
  bool signalled = false;
};
done_event_state done_state;
done_event_state* done = nullptr;  // set once the event is created

// Another program holds the target: it has a lock on it (as a program that keeps a file open
// for its own use takes), the Linux counterpart of a file that Windows refuses to replace.
bool target_locked_elsewhere(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  bool locked = fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return locked;
}

void crash_signal(int) { crash_filter(); }

}  // namespace

std::uint64_t tick_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
}

void sleep_ms(std::uint32_t ms) {
  timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

bool create_done_event() {
  done = &done_state;
  return true;
}

bool done_event_exists() { return done != nullptr; }

void signal_done_event() {
  if (!done) return;
  std::lock_guard<std::mutex> lock(done->mutex);
  done->signalled = true;
  done->changed.notify_all();
}

bool wait_done_event(std::uint32_t ms) {
  if (!done) {
    sleep_ms(ms);
    return false;
  }
  std::unique_lock<std::mutex> lock(done->mutex);
  return done->changed.wait_for(lock, std::chrono::milliseconds(ms), [] { return done->signalled; });
}

bool start_thread(void (*body)(void*), void* argument) {
  struct thread_call {
    void (*body)(void*);
    void* argument;
  };
  auto* call = new thread_call{body, argument};
  auto start = [](void* arg) -> void* {
    thread_call what = *static_cast<thread_call*>(arg);
    delete static_cast<thread_call*>(arg);
    what.body(what.argument);
    return nullptr;
  };
  pthread_t thread;
  if (pthread_create(&thread, nullptr, start, call) != 0) {
    delete call;
    return false;
  }
  pthread_detach(thread);
  return true;
}

bool standard_input_present() { return fcntl(STDIN_FILENO, F_GETFD) != -1; }

long read_standard_input(unsigned char* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, capacity);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

void terminate_process(int code) { _exit(code); }
void exit_process(int code) { _exit(code); }

std::uint32_t move_file_replacing(const char* from, const char* to) {
  if (target_locked_elsewhere(to)) return error_sharing_violation;
  int error = replace_file_durably(from, to);
  return error ? windows_error_from_errno(error) : 0;
}

std::uint32_t flush_file(const char* path) {
  int error = flush_file_at(path);
  return error ? windows_error_from_errno(error) : 0;
}

void delete_file(const char* path) { unlink(path); }

bool same_existing_file(const char* a, const char* b) {
  struct stat first {}, second {};
  if (::stat(a, &first) != 0 || ::stat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::uint64_t file_size(const char* path) {
  struct stat st {};
  if (stat(path, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

long read_file_head(const char* path, unsigned char* buffer, std::size_t capacity) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  std::size_t done = 0;
  while (done < capacity) {
    ssize_t n = read(fd, buffer + done, capacity - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return static_cast<long>(done);
}

void write_protocol(const char* bytes, std::size_t length) {
  int fd = protocol_fd.load();
  while (length > 0) {
    ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

void use_stderr_for_protocol() { protocol_fd.store(STDERR_FILENO); }

void install_crash_filter() {
  struct sigaction action {};
  action.sa_handler = crash_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &action, nullptr);
}

void apply_process_settings() {
  // A closed protocol pipe must not end the run: its lines are lost, the exit code still tells.
  signal(SIGPIPE, SIG_IGN);
  install_crash_filter();
}

bool temporary_folder(std::string* folder) {
  const char* tmp = std::getenv("TMPDIR");
  folder->assign(tmp && tmp[0] == '/' ? tmp : "/tmp");
  if (folder->back() != '/') folder->push_back('/');
  struct stat st;
  return ::stat(folder->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(getpid()); }

}  // namespace vortaline::media
