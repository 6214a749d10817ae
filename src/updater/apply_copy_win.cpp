#include "updater/apply_copy_win.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <set>

#include "common/hex.h"
#include "common/sha256.h"
#include "updater/file_io_win.h"
#include "updater/install_location_win.h"
#include "updater/install_path.h"
#include "updater/swap_fs_win.h"
#include "updater/user_path_win.h"

namespace vortaline::updater {

namespace {

// Threads that copy at once, the calling one included: enough to overlap one file's opening and
// creating with another's reading and writing, few enough not to thrash a disk.
constexpr std::size_t copy_threads = 4;
// Copies written and left open before they are flushed; bounds the handles held. Flushing
// right after each copy made every file wait for the disk (under Wine, with every other request
// of the process waiting behind the flush).
constexpr std::size_t copy_group = 512;

// Threads started to help the calling thread; each is waited for before it is closed.
class helper_threads {
 public:
  helper_threads() = default;
  helper_threads(const helper_threads&) = delete;
  helper_threads& operator=(const helper_threads&) = delete;
  ~helper_threads() {
    for (std::size_t i = 0; i < started_; ++i) WaitForSingleObject(threads_[i].get(), INFINITE);
  }

  // Starts `work()` on a new thread; false when no thread could be started (the caller's own
  // thread still does the work).
  template <typename Work>
  bool start(Work& work) {
    if (started_ == threads_.size()) return false;
    unique_handle thread(CreateThread(nullptr, 0, run<Work>, &work, 0, nullptr));
    if (!thread) return false;
    threads_[started_++] = std::move(thread);
    return true;
  }

 private:
  template <typename Work>
  static DWORD WINAPI run(void* work) {
    (*static_cast<Work*>(work))();
    return 0;
  }
  std::array<unique_handle, copy_threads - 1> threads_;
  std::size_t started_ = 0;
};

// Runs `work()` on the calling thread and up to copy_threads - 1 more; returns when all ended.
template <typename Work>
void run_on_threads(std::size_t jobs, Work& work) {
  helper_threads helpers;
  for (std::size_t i = 1; i < std::min(jobs, copy_threads); ++i) {
    if (!helpers.start(work)) break;
  }
  work();
}

// The copies' parent folders, each created once however many files it receives.
class parent_folders {
 public:
  explicit parent_folders(std::size_t create_from) : create_from_(create_from) {}

  // make_parent_folders, skipping the folders already made or found.
  bool make(const std::u16string& path) {
    for (std::size_t at = path.find(u'\\', create_from_); at != std::u16string::npos; at = path.find(u'\\', at + 1)) {
      std::u16string folder = path.substr(0, at);
      if (made_.count(folder)) continue;
      if (!CreateDirectoryW(w(folder), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
      made_.insert(std::move(folder));
    }
    return true;
  }

 private:
  std::size_t create_from_;
  std::set<std::u16string> made_;
};

// One file of a group: its parent folders' outcome, then the copy's, and the copy left open for
// the group's flush.
struct copy_job {
  bool folders_made = false;
  copy_result result = copy_result::copied;
  unique_handle copy;
};

// Reads, hashes and writes one staged file. A copy that was written to the end stays open in
// `job.copy` for the flush, with the result its length and digest give (copied or hash).
void copy_one(const staged_copy& file, const std::u16string& folder, std::uint8_t* piece, copy_job& job) {
  unique_handle in(create_file_waiting_holds(w(file.source), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING,
                                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | user_path_flags));
  job.result = copy_result::preparation;
  if (!in) return;
  LARGE_INTEGER staged_size;
  if (!opened_file_inside(in.get(), folder) || !GetFileSizeEx(in.get(), &staged_size) || staged_size.QuadPart < 0 ||
      static_cast<std::uint64_t>(staged_size.QuadPart) != file.size) {
    return;
  }
  job.result = copy_result::copy;
  if (!job.folders_made) return;
  unique_handle out(create_file_waiting_holds(w(file.copy), GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
  if (!out) return;

  sha256_state state;
  sha256_start(state);
  std::uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), piece, copy_piece, &got, nullptr)) {
      job.result = copy_result::preparation;
      return;
    }
    if (got == 0) break;
    total += got;
    // The size was checked before the copy; a file that grows while it is read is refused at
    // the first piece that passes it.
    if (total > file.size) {
      job.result = copy_result::preparation;
      return;
    }
    sha256_add(state, piece, got);
    if (!write_all(out.get(), piece, got)) return;
  }
  job.result = total == file.size && hex_lower(sha256_finish(state)) == file.hash ? copy_result::copied
                                                                                   : copy_result::hash;
  job.copy = std::move(out);
}

// Lowers `first` to `index` unless it is lower already.
void lower_to(std::atomic<std::size_t>& first, std::size_t index) {
  std::size_t seen = first.load();
  while (index < seen && !first.compare_exchange_weak(seen, index)) {
  }
}

// One group: folders made in order on the calling thread, the files copied on several threads,
// then every copy written to the end flushed; the result of the first file that failed, in order.
copy_result copy_group_of(std::span<const staged_copy> files, const std::u16string& folder, parent_folders& folders) {
  std::vector<copy_job> jobs(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) jobs[i].folders_made = folders.make(files[i].copy);

  // Files after one that failed are not needed: whatever they come to, that one decides.
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failed{files.size()};
  auto copy_work = [&] {
    const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[copy_piece]);
    for (std::size_t i = next++; i < files.size() && i <= first_failed.load(); i = next++) {
      copy_one(files[i], folder, piece.get(), jobs[i]);
      if (jobs[i].result != copy_result::copied) lower_to(first_failed, i);
    }
  };
  run_on_threads(files.size(), copy_work);

  // A copy whose flush fails is a failed copy, whatever its digest said.
  const std::size_t last = std::min(first_failed.load() + 1, files.size());
  std::atomic<std::size_t> next_flush{0};
  auto flush_work = [&] {
    for (std::size_t i = next_flush++; i < last; i = next_flush++) {
      if (jobs[i].copy && !flush_to_disk(jobs[i].copy.get())) jobs[i].result = copy_result::copy;
      jobs[i].copy.reset();
    }
  };
  run_on_threads(last, flush_work);
  for (std::size_t i = 0; i < last; ++i) {
    if (jobs[i].result != copy_result::copied) return jobs[i].result;
  }
  return copy_result::copied;
}

}  // namespace

bool opened_file_inside(HANDLE file, const std::u16string& folder) {
  // The attribute-and-tag query answers from the open file alone; the full information query
  // also asks for the volume's serial number, which costs far more under Wine.
  FILE_ATTRIBUTE_TAG_INFO info;
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info)) return false;
  if (info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  const std::u16string resolved = final_path(file);
  return !resolved.empty() && is_inside_folder(resolved, folder);
}

unique_handle read_staged_file(const std::u16string& path, const std::u16string& folder, std::size_t limit,
                               std::vector<char>& bytes, std::size_t& length) {
  unique_handle file(
      CreateFileW(w(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | user_path_flags,
                  nullptr));
  if (!file || !opened_file_inside(file.get(), folder) || !read_whole_file(file.get(), limit, bytes, length)) {
    return unique_handle();
  }
  return file;
}

copy_result copy_staged_files(std::span<const staged_copy> files, const std::u16string& folder,
                              std::size_t create_from) {
  parent_folders folders(create_from);
  for (std::size_t from = 0; from < files.size(); from += copy_group) {
    const copy_result r = copy_group_of(files.subspan(from, std::min(copy_group, files.size() - from)), folder, folders);
    if (r != copy_result::copied) return r;
  }
  return copy_result::copied;
}

copy_result copy_staged_file(const std::u16string& source, const std::u16string& folder, const std::u16string& copy,
                             std::size_t create_from, std::uint64_t size, std::string_view hash) {
  const staged_copy file{source, copy, size, hash};
  return copy_staged_files(std::span<const staged_copy>(&file, 1), folder, create_from);
}

bool write_new_file(const std::u16string& path, std::size_t create_from, const void* bytes, std::size_t length) {
  if (!make_parent_folders(path, create_from)) return false;
  unique_handle out(CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  return out && write_all(out.get(), bytes, length) && flush_to_disk(out.get());
}

}  // namespace vortaline::updater
