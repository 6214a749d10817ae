#include "updater/apply_copy_win.h"

#include <memory>

#include "common/hex.h"
#include "common/sha256.h"
#include "updater/file_io_win.h"
#include "updater/install_location_win.h"
#include "updater/install_path.h"
#include "updater/swap_fs_win.h"

namespace vortaline::updater {

bool opened_file_inside(HANDLE file, const std::u16string& folder) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  const std::u16string resolved = final_path(file);
  return !resolved.empty() && is_inside_folder(resolved, folder);
}

unique_handle read_staged_file(const std::u16string& path, const std::u16string& folder, std::size_t limit,
                               std::vector<char>& bytes, std::size_t& length) {
  unique_handle file(
      CreateFileW(w(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || !opened_file_inside(file.get(), folder) || !read_whole_file(file.get(), limit, bytes, length)) {
    return unique_handle();
  }
  return file;
}

copy_result copy_staged_file(const std::u16string& source, const std::u16string& folder, const std::u16string& copy,
                             std::size_t create_from, std::uint64_t size, std::string_view hash) {
  unique_handle in(CreateFileW(w(source), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in) return copy_result::preparation;
  LARGE_INTEGER staged_size;
  if (!opened_file_inside(in.get(), folder) || !GetFileSizeEx(in.get(), &staged_size) || staged_size.QuadPart < 0 ||
      static_cast<std::uint64_t>(staged_size.QuadPart) != size) {
    return copy_result::preparation;
  }
  if (!make_parent_folders(copy, create_from)) return copy_result::copy;
  unique_handle out(CreateFileW(w(copy), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out) return copy_result::copy;

  const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[copy_piece]);
  sha256_state state;
  sha256_start(state);
  std::uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), piece.get(), copy_piece, &got, nullptr)) return copy_result::preparation;
    if (got == 0) break;
    total += got;
    // The size was checked before the copy; a file that grows while it is read is refused at
    // the first piece that passes it.
    if (total > size) return copy_result::preparation;
    sha256_add(state, piece.get(), got);
    if (!write_all(out.get(), piece.get(), got)) return copy_result::copy;
  }
  if (!FlushFileBuffers(out.get())) return copy_result::copy;
  out.reset();
  in.reset();
  if (total != size || hex_lower(sha256_finish(state)) != hash) return copy_result::hash;
  return copy_result::copied;
}

bool write_new_file(const std::u16string& path, std::size_t create_from, const void* bytes, std::size_t length) {
  if (!make_parent_folders(path, create_from)) return false;
  unique_handle out(CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  return out && write_all(out.get(), bytes, length) && FlushFileBuffers(out.get());
}

}  // namespace vortaline::updater
