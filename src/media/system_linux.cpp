// The converter's operating-system seam on Linux: CLOCK_MONOTONIC for the tick count, a
// condition variable for the done event, the durable writes of common/durable_file_linux.h for
// the flush and the move, a fatal-signal handler for
// the crash filter and _exit for the forced end.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "common/durable_file_linux.h"
#include "common/unique_fd_linux.h"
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

namespace {

// The run's temporary file, locked (flock) from before its name appears until the process ends:
// the lock travels with the file through the move, and marks it as a running job's.
unique_fd claimed_file;

// Makes the name `path` free when what is there is not a running job's: a file no one holds
// locked (left by a run ended by force), a link, a pipe or a device node (the name removed, never
// what it names). 0, or ERROR_SHARING_VIOLATION for a file a running job holds.
std::uint32_t free_left_behind_name(const char* path) {
  struct stat named {};
  if (::lstat(path, &named) != 0) return errno == ENOENT ? 0 : windows_error_from_errno(errno);
  if (S_ISREG(named.st_mode)) {
    unique_fd old(::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!old.valid()) return errno == ENOENT ? 0 : windows_error_from_errno(errno);
    if (::flock(old.get(), LOCK_EX | LOCK_NB) != 0)
      return errno == EWOULDBLOCK ? error_sharing_violation : windows_error_from_errno(errno);
    // Locked now: unless the name was given to another file meanwhile, nobody else uses it.
    struct stat held {};
    if (::fstat(old.get(), &held) != 0 || ::lstat(path, &named) != 0) return 0;
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) return 0;
  }
  if (::unlink(path) != 0 && errno != ENOENT) return windows_error_from_errno(errno);
  return 0;
}

// Gives the file `from` the name `to` unless that name is taken (EEXIST): a rename that does not
// replace, or, where the file system has none, a second name made and the first one removed.
int name_without_replacing(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from, to) != 0) return errno;
  ::unlink(from);
  return 0;
}

}  // namespace

std::uint32_t claim_new_file(const char* path) {
  // Made and locked under a private name, then given the temporary name only if that name is free
  // (rename without replacing): no other run ever sees the file unlocked.
  std::string private_name = std::string(path) + ".XXXXXX";
  unique_fd file(::mkostemp(private_name.data(), O_CLOEXEC));
  // A missing folder is what Windows calls a path not found.
  if (!file.valid()) return errno == ENOENT ? error_path_not_found : windows_error_from_errno(errno);
  mode_t mask = ::umask(0);
  ::umask(mask);
  int error = 0;
  if (::fchmod(file.get(), 0666 & ~mask) != 0 || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0) error = errno;
  for (int attempt = 0; error == 0; ++attempt) {
    int named = name_without_replacing(private_name.c_str(), path);
    if (named == 0) {
      claimed_file = std::move(file);
      return 0;
    }
    if (named != EEXIST || attempt > 0) {
      error = named;
      break;
    }
    if (std::uint32_t taken = free_left_behind_name(path)) {
      ::unlink(private_name.c_str());
      return taken;
    }
  }
  ::unlink(private_name.c_str());
  return windows_error_from_errno(error);
}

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
