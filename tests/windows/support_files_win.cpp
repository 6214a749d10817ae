// Test support: files and folders, and the test installations made of them.
#include "support_win.h"

#include <cstdint>
#include <string>

#include "common/handle_win.h"
#include "common/text.h"

namespace vortaline::testing {
namespace {

// Starts the search at index 3 to skip the root of a path like C:\, then creates each prefix that
// ends before a separator. The last component is left to the caller, and a prefix that already
// exists just makes its call fail, which is ignored.
void make_parent_folders(const std::wstring& path) {
  for (std::size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  }
}


// Low byte first, the order zip records use; put32 keeps it by writing its low half first.
void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

}  // namespace

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The inner subtraction gives an all-ones mask when the low bit is set and zero otherwise, so
    // the polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string narrow(const std::wstring& text) {
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::wstring bin_folder() {
  wchar_t path[4096];
  DWORD n = GetModuleFileNameW(nullptr, path, 4096);
  std::wstring full(path, n);
  return full.substr(0, full.rfind(L'\\'));
}

temp_folder::temp_folder(const std::wstring& name_hint) : temp_folder(name_hint, std::wstring()) {}

temp_folder::temp_folder(const std::wstring& name_hint, const std::wstring& parent) {
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  std::wstring base = parent.empty() ? std::wstring(temp) : parent + L"\\";
  static unsigned counter = 0;
  // A name already taken, such as a folder left by an earlier process with the same id, makes
  // CreateDirectoryW fail, and the next counter value is tried.
  for (;;) {
    path_ = base + name_hint + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(++counter);
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
  }
}

temp_folder::~temp_folder() { delete_tree(path_); }

// Works depth first, because RemoveDirectoryW takes only an empty folder. Failures are not
// reported, and a path that does not exist is left at that.
void delete_tree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  find_handle search(FindFirstFileW((path + L"\\*").c_str(), &found));
  if (search.valid()) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        delete_tree(child);
      } else {
        // DeleteFileW refuses a read-only file, so the attribute is cleared first.
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(search.get(), &found));
  }
  RemoveDirectoryW(path.c_str());
}

// Replaces an existing file and creates missing parent folders, so callers can name a deep path
// directly. A short write counts as failure.
bool write_file(const std::wstring& path, const std::string& bytes) {
  make_parent_folders(path);
  unique_handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::string read_file(const std::wstring& path) {
  // Sharing everything lets a file be read while another process still has it open for writing.
  unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A file that cannot be opened reads the same as an empty one; file_exists tells a missing file
  // apart.
  if (!file) return {};
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

// True for a folder too.
bool file_exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// One stored entry, so both size fields hold the same number. The local header takes 30 bytes, the
// name 20 and the data 23, which puts the central directory at offset 73; its single record is 46
// + 20 = 66 bytes.
std::string small_zip() {
  const std::string name = "META-INF/MANIFEST.MF";
  const std::string data = "Manifest-Version: 1.0\r\n";
  std::uint32_t crc = crc32(data);
  std::string zip;
  put32(zip, 0x04034b50);
  put16(zip, 10), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
  put32(zip, crc), put32(zip, data.size()), put32(zip, data.size());
  put16(zip, name.size()), put16(zip, 0);
  zip += name + data;
  std::uint32_t central = zip.size();
  put32(zip, 0x02014b50);
  put16(zip, 20), put16(zip, 10), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
  put32(zip, crc), put32(zip, data.size()), put32(zip, data.size());
  put16(zip, name.size()), put16(zip, 0), put16(zip, 0), put16(zip, 0), put16(zip, 0);
  // The second zero is the offset of the local header, which opens the archive.
  put32(zip, 0), put32(zip, 0);
  zip += name;
  std::uint32_t central_size = zip.size() - central;
  put32(zip, 0x06054b50);
  put16(zip, 0), put16(zip, 0), put16(zip, 1), put16(zip, 1);
  put32(zip, central_size), put32(zip, central);
  put16(zip, 0);
  return zip;
}

test_install::test_install(const install_knobs& knobs, const std::wstring& folder_name)
    : root_(L"inst", knobs.parent), folder_(root_.path() + L"\\" + folder_name) {
  CreateDirectoryW(folder_.c_str(), nullptr);
  // Folders of at most 100 units each, the last one making up the rest (never a single unit).
  while (folder_.size() < knobs.folder_length) {
    const std::size_t rest = knobs.folder_length - folder_.size();
    // With 102 units left, a name of 100 plus its separator would leave 1, room for a separator
    // and no name; 99 leaves 2, enough for one more folder. With 250 left the names are 100, 100
    // and 47 long.
    const std::size_t name = rest <= 101 ? rest - 1 : (rest == 102 ? 99 : 100);
    folder_ += L"\\" + std::wstring(name, L'p');
    CreateDirectoryW(folder_.c_str(), nullptr);
  }
  std::string stub = read_file(bin_folder() + L"\\fake_javaw.exe");
  std::string javaw = stub;
  switch (knobs.javaw) {
    case install_knobs::javaw_kind::x64: break;
    case install_knobs::javaw_kind::x86: {
      // Offset 60 of the DOS header holds the position of the PE signature. The machine field
      // follows the signature's four bytes, so only that label changes and the rest of the stub
      // stays as it was.
      std::uint32_t pe = static_cast<unsigned char>(javaw[60]) | (static_cast<unsigned char>(javaw[61]) << 8);
      javaw[pe + 4] = 0x4C;  // IMAGE_FILE_MACHINE_I386
      javaw[pe + 5] = 0x01;
      break;
    }
    case install_knobs::javaw_kind::not_an_image: javaw = "not a program"; break;
    case install_knobs::javaw_kind::missing: break;
  }
  if (knobs.javaw != install_knobs::javaw_kind::missing) write_file(*this / L"runtime\\bin\\javaw.exe", javaw);
  if (knobs.java_exe) write_file(*this / L"runtime\\bin\\java.exe", stub);
  if (knobs.jvm_dll) write_file(*this / L"runtime\\bin\\server\\jvm.dll", stub);
  // An empty knobs.jar selects the small valid archive, so it cannot be used to ask for a jar of
  // zero bytes.
  if (knobs.jar_present) write_file(*this / L"app\\Vortaline.jar", knobs.jar.empty() ? small_zip() : knobs.jar);
  if (knobs.args_present) write_file(*this / L"app\\Vortaline.args", knobs.args);
  // CopyFileW creates no folders, so this relies on the install folder made above.
  CopyFileW((bin_folder() + L"\\Vortaline.exe").c_str(), exe().c_str(), FALSE);
}

}  // namespace vortaline::testing
