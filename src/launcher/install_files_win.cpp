/*
 * Reads the part of each file that a check needs and passes the bytes to the pure functions of
 * install_checks. Files are opened by path for each check and closed when the handle leaves scope.
 * A file that cannot be opened or read gives false, the same answer as wrong content.
 */
#include "launcher/install_files_win.h"

#include <windows.h>

#include <cstdint>
#include <vector>

#include "common/handle_win.h"
#include "launcher/install_checks.h"

namespace vortaline::launcher {
namespace {

// Sharing read, write and delete lets the open succeed while another process holds the file open
// for any of these.
unique_handle open_for_reading(const std::wstring& path) {
  return unique_handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// One ReadFile of up to `limit` bytes; the bytes that arrived.
std::vector<std::uint8_t> read_once(HANDLE file, std::size_t limit) {
  std::vector<std::uint8_t> bytes(limit);
  DWORD got = 0;
  // A failed read becomes an empty result, which each caller's check rejects.
  if (!ReadFile(file, bytes.data(), static_cast<DWORD>(limit), &got, nullptr)) got = 0;
  bytes.resize(got);
  return bytes;
}

}  // namespace

bool is_x64_image(const std::wstring& path) {
  unique_handle file = open_for_reading(path);
  if (!file) return false;
  return is_x64_image_bytes(read_once(file.get(), pe_probe_size));
}

bool exists_as_file(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool looks_like_zip(const std::wstring& path) {
  unique_handle file = open_for_reading(path);
  LARGE_INTEGER size;
  // The order matters: the size is read only after the open succeeded, and a file shorter than one
  // end record cannot be a ZIP.
  if (!file || !GetFileSizeEx(file.get(), &size) || size.QuadPart < static_cast<LONGLONG>(zip_end_record_size)) {
    return false;
  }
  std::size_t tail = size.QuadPart < static_cast<LONGLONG>(zip_tail_size) ? static_cast<std::size_t>(size.QuadPart)
                                                                          : zip_tail_size;
  LARGE_INTEGER at;
  // For a file of 100,000 bytes the tail is 65,557 bytes and reading starts at 34,443; a file
  // smaller than the tail is read from 0.
  at.QuadPart = size.QuadPart - static_cast<LONGLONG>(tail);
  if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN)) return false;
  std::vector<std::uint8_t> bytes = read_once(file.get(), tail);
  // A short read is rejected, since the bytes would no longer reach the end of the file.
  return bytes.size() == tail && looks_like_zip_tail(bytes);
}

bool is_plain_text_file(const std::wstring& path) {
  unique_handle file = open_for_reading(path);
  if (!file) return false;
  return is_plain_text_bytes(read_once(file.get(), plain_text_read_limit));
}

}  // namespace vortaline::launcher
