// The barriers the power-loss model (tests/unit/volatile_disk.h) counts on, seen in the calls the
// Windows operations make: this test executable's import table is pointed at recorders of
// FlushFileBuffers and MoveFileExW (which then call the real ones), so each barrier shows up
// with the file it was issued on, in order. The converter's commit of an output is held to the
// same two barriers.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "common/handle_win.h"
#include "interrupted_swap_win.h"
#include "media/errors.h"
#include "media/job.h"
#include "media/output_file.h"
#include "support_win.h"
#include "updater/apply_copy_win.h"
#include "updater/install_location_win.h"
#include "updater/swap_fs_win.h"
#include "updater/work_folder_win.h"

namespace vortaline::testing {
namespace {

using namespace vortaline::updater;

// One recorded call: "flush <final path>" or "move <from> -> <to>" with the flags.
struct call {
  std::wstring what;
  std::wstring from;
  std::wstring to;
  DWORD flags = 0;
};

SRWLOCK record_lock = SRWLOCK_INIT;
std::vector<call>* record = nullptr;
decltype(&FlushFileBuffers) real_flush = nullptr;
decltype(&MoveFileExW) real_move = nullptr;

void add(call c) {
  AcquireSRWLockExclusive(&record_lock);
  if (record) record->push_back(std::move(c));
  ReleaseSRWLockExclusive(&record_lock);
}

std::wstring name_of(HANDLE file) {
  wchar_t buffer[MAX_PATH * 2];
  DWORD n = GetFinalPathNameByHandleW(file, buffer, MAX_PATH * 2, FILE_NAME_NORMALIZED);
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(buffer, n) : std::wstring();
}

BOOL WINAPI recording_flush(HANDLE file) {
  add({L"flush", name_of(file), {}, 0});
  return real_flush(file);
}

BOOL WINAPI recording_move(LPCWSTR from, LPCWSTR to, DWORD flags) {
  add({L"move", from, to ? to : L"", flags});
  return real_move(from, to, flags);
}

// Points this executable's import of `function` (from any DLL) at `replacement` for its
// lifetime; the previous target is kept in `*previous`.
class import_patch {
 public:
  import_patch(const char* function, void* replacement, void** previous) {
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name != 0; ++d) {
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
      for (; names->u1.AddressOfData != 0; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        auto* by_name = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::string_view(reinterpret_cast<const char*>(by_name->Name)) != function) continue;
        slot_ = reinterpret_cast<void**>(&slots->u1.Function);
        original_ = *slot_;
        *previous = original_;
        write(replacement);
        return;
      }
    }
  }
  ~import_patch() {
    if (slot_) write(original_);
  }
  import_patch(const import_patch&) = delete;
  import_patch& operator=(const import_patch&) = delete;
  bool patched() const { return slot_ != nullptr; }

 private:
  void write(void* target) {
    DWORD was = 0;
    VirtualProtect(slot_, sizeof(void*), PAGE_READWRITE, &was);
    *slot_ = target;
    VirtualProtect(slot_, sizeof(void*), was, &was);
  }
  void** slot_ = nullptr;
  void* original_ = nullptr;
};

bool ends_with(const std::wstring& text, const std::wstring& tail) {
  return text.size() >= tail.size() && _wcsicmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

class BarrierCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(flush_patch_.patched() && move_patch_.patched()) << "the test executable imports both calls";
    AcquireSRWLockExclusive(&record_lock);
    record = &calls_;
    ReleaseSRWLockExclusive(&record_lock);
    paths_ = make_update_paths(std::u16string(as_u16(dir_.path().c_str()), dir_.path().size()));
  }
  void TearDown() override {
    AcquireSRWLockExclusive(&record_lock);
    record = nullptr;
    ReleaseSRWLockExclusive(&record_lock);
  }

  // Index of the first call at or after `from` that `match` accepts, or -1.
  template <typename Match>
  long find(long from, Match match) const {
    for (std::size_t i = static_cast<std::size_t>(from); i < calls_.size(); ++i) {
      if (match(calls_[i])) return static_cast<long>(i);
    }
    return -1;
  }

  // A flush of the file whose path ends with `from`, then its write-through move onto the path
  // that ends with `to`.
  void expect_flushed_then_moved(const std::wstring& from, const std::wstring& to) {
    const long flushed = find(0, [&](const call& c) { return c.what == L"flush" && ends_with(c.from, from); });
    ASSERT_GE(flushed, 0) << from << L" is never flushed";
    const long moved = find(flushed, [&](const call& c) {
      return c.what == L"move" && ends_with(c.from, from) && ends_with(c.to, to);
    });
    ASSERT_GE(moved, 0) << from << L" is not moved onto " << to << L" after its flush";
    EXPECT_EQ(calls_[static_cast<std::size_t>(moved)].flags & MOVEFILE_WRITE_THROUGH,
              static_cast<DWORD>(MOVEFILE_WRITE_THROUGH));
  }

  import_patch flush_patch_{"FlushFileBuffers", reinterpret_cast<void*>(&recording_flush),
                            reinterpret_cast<void**>(&real_flush)};
  import_patch move_patch_{"MoveFileExW", reinterpret_cast<void*>(&recording_move),
                           reinterpret_cast<void**>(&real_move)};
  std::vector<call> calls_;
  temp_folder dir_;
  update_paths paths_;
};

// Each journal write: journal.tmp flushed, then renamed over the journal with write-through.
TEST_F(BarrierCalls, EveryJournalWriteFlushesTheTemporaryFileThenRenamesItWithWriteThrough) {
  stage_small_update(dir_.path());
  for (journal_state state : {journal_state::preparado, journal_state::comprometido, journal_state::aplicado}) {
    SCOPED_TRACE(static_cast<int>(state));
    calls_.clear();
    ASSERT_TRUE(write_journal(paths_, state, small_update));
    expect_flushed_then_moved(L"\\journal.tmp", L"\\journal");
  }
}

// Every move of the swap, forward and back, is a write-through move.
TEST_F(BarrierCalls, EverySwapMoveIsWriteThrough) {
  stage_small_update(dir_.path());
  ASSERT_EQ(take_update_lock(paths_), lock_result::taken);
  fs_swap_context context = make_fs_swap_context(paths_, small_update);
  const swap_ops ops = fs_swap_ops(context);
  calls_.clear();
  ASSERT_FALSE(roll_forward(ops, small_update).has_value());
  ASSERT_TRUE(roll_back(ops, small_update));
  std::size_t moves = 0;
  for (const call& c : calls_) {
    if (c.what != L"move") continue;
    ++moves;
    EXPECT_EQ(c.flags & MOVEFILE_WRITE_THROUGH, static_cast<DWORD>(MOVEFILE_WRITE_THROUGH)) << c.from << L" -> " << c.to;
  }
  EXPECT_EQ(moves, 6u);  // a.jar to old and from novo, novo.dll in, velho.txt to old; back: a.jar, velho.txt
  release_update_lock(paths_, false);
}

// The copy pass flushes every copy before it reports them copied, and the version file written
// into novo is flushed too.
TEST_F(BarrierCalls, EveryCopyInNovoIsFlushedBeforeTheCopyPassReturns) {
  temp_folder staging(L"stg");
  const std::wstring names[] = {L"app\\a.bin", L"app\\sub\\b.bin", L"drivers\\c.dll"};
  std::vector<std::u16string> sources;
  std::vector<std::u16string> copies;
  std::vector<staged_copy> files;
  for (const std::wstring& name : names) {
    ASSERT_TRUE(write_file(staging / name, "abc"));
    const std::wstring copy = dir_ / (L".atualizacao\\novo\\" + name);
    sources.emplace_back(as_u16((staging / name).c_str()));
    copies.emplace_back(as_u16(copy.c_str()));
  }
  for (std::size_t i = 0; i < sources.size(); ++i) files.push_back({sources[i], copies[i], 3, small_update_abc_hash});
  const std::u16string staging_final = final_path(std::u16string(as_u16(staging.path().c_str())));
  ASSERT_FALSE(staging_final.empty());
  calls_.clear();
  ASSERT_EQ(copy_staged_files(files, staging_final, paths_.install_folder.size() + 1), copy_result::copied);
  for (const std::wstring& name : names) {
    EXPECT_GE(find(0, [&](const call& c) { return c.what == L"flush" && ends_with(c.from, L"\\novo\\" + name); }), 0)
        << name << " is never flushed";
  }
  calls_.clear();
  const std::wstring version_file = dir_ / L".atualizacao\\novo\\app\\VERSAO.txt";
  ASSERT_TRUE(write_new_file(std::u16string(as_u16(version_file.c_str())), paths_.install_folder.size() + 1, "1.2.3", 5));
  EXPECT_GE(find(0, [](const call& c) { return c.what == L"flush" && ends_with(c.from, L"\\novo\\app\\VERSAO.txt"); }), 0);
}

// The converter's commit of an output (the WAV it wrote itself, the MP4 the media writer closed):
// the temporary file flushed, then moved onto the final name with write-through.
TEST_F(BarrierCalls, TheConvertersCommitFlushesTheOutputBeforeItsWriteThroughMove) {
  const std::wstring partial = dir_ / L"som.parcial.wav";
  const std::wstring output = dir_ / L"som.wav";
  ASSERT_TRUE(write_file(partial, std::string(4096, 'w')));
  media::job_control job(media::system_job_clock());
  calls_.clear();
  ASSERT_EQ(media::commit_output(job, partial, output), 0);
  expect_flushed_then_moved(L"\\som.parcial.wav", L"\\som.wav");
  media::reset_error_state_for_tests();
}

}  // namespace
}  // namespace vortaline::testing
