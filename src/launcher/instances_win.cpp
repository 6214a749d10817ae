#include "launcher/instances_win.h"

#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "common/handle_win.h"
#include "common/loopback_peer_win.h"
#include "common/loopback_win.h"
#include "launcher/hand_off_exchange.h"
#include "launcher/instance_record.h"

namespace vortaline::launcher {
namespace {

constexpr DWORD environment_buffer = 32768;
constexpr DWORD image_path_buffer = 32768;

class windows_process final : public instance_process {
 public:
  explicit windows_process(unique_handle handle) : handle_(std::move(handle)) {}
  bool ends_within(std::uint32_t ms) override { return WaitForSingleObject(handle_.get(), ms) == WAIT_OBJECT_0; }

 private:
  unique_handle handle_;
};

// %LOCALAPPDATA%\Vortaline\instancias, or empty without a usable variable.
std::wstring records_folder() {
  std::vector<wchar_t> base(environment_buffer);
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), environment_buffer);
  if (n < 1 || n > environment_buffer - 1) return {};
  return std::wstring(base.data(), n) + L"\\Vortaline" + L"\\instancias";
}

std::optional<instance_record> read_record(const std::wstring& path) {
  unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
  if (!file) return std::nullopt;
  char bytes[instance_record_limit + 1];
  DWORD got = 0;
  if (!ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr)) return std::nullopt;
  return parse_instance_record(std::string_view(bytes, got));
}

std::wstring image_path_of(HANDLE process) {
  std::vector<wchar_t> path(image_path_buffer);
  DWORD size = image_path_buffer;
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  return std::wstring(path.data(), size);
}

struct file_identity {
  bool known = false;
  bool has_id = false;  // FileIdInfo: volume serial and 128-bit id
  FILE_ID_INFO id{};
  BY_HANDLE_FILE_INFORMATION info{};  // the older volume serial and 64-bit index
};

file_identity identity_of(const std::wstring& path) {
  file_identity identity;
  unique_handle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return identity;
  identity.has_id = GetFileInformationByHandleEx(file.get(), FileIdInfo, &identity.id, sizeof identity.id) != 0;
  identity.known = GetFileInformationByHandle(file.get(), &identity.info) != 0 || identity.has_id;
  return identity;
}

}  // namespace

bool same_file(const std::wstring& a, const std::wstring& b) {
  if (CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
      CSTR_EQUAL) {
    return true;
  }
  file_identity x = identity_of(a);
  file_identity y = identity_of(b);
  if (!x.known || !y.known) return false;
  if (x.has_id && y.has_id) {
    return x.id.VolumeSerialNumber == y.id.VolumeSerialNumber &&
           std::memcmp(&x.id.FileId, &y.id.FileId, sizeof x.id.FileId) == 0;
  }
  return x.info.dwVolumeSerialNumber == y.info.dwVolumeSerialNumber && x.info.nFileIndexHigh == y.info.nFileIndexHigh &&
         x.info.nFileIndexLow == y.info.nFileIndexLow;
}

instance_scan scan_instances(const std::u16string& install_folder) {
  instance_scan scan;
  std::wstring folder = records_folder();
  if (folder.empty()) return scan;

  const std::wstring base(as_wide(install_folder.c_str()));
  const std::wstring runtimes[] = {base + L"\\runtime\\bin\\javaw.exe", base + L"\\runtime-x86\\bin\\javaw.exe"};
  DWORD own_session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &own_session)) return scan;

  WIN32_FIND_DATAW found;
  find_handle search(FindFirstFileW((folder + L"\\*.txt").c_str(), &found));
  if (!search.valid()) return scan;
  do {
    std::optional<std::uint32_t> pid = instance_record_pid(as_u16(found.cFileName));
    if (!pid || scan.entries.size() >= max_instances) continue;
    unique_handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid));
    if (!process) continue;
    DWORD session = 0;
    if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT || !ProcessIdToSessionId(*pid, &session) ||
        session != own_session) {
      continue;
    }
    std::wstring image = image_path_of(process.get());
    if (image.empty()) continue;
    std::optional<instance_record> record = read_record(folder + L"\\" + found.cFileName);
    if (!record) continue;
    if (same_file(image, runtimes[0]) || same_file(image, runtimes[1])) {
      instance_entry entry;
      entry.process_id = *pid;
      entry.port = record->port;
      entry.token = record->token;
      entry.process = std::make_unique<windows_process>(std::move(process));
      scan.entries.push_back(std::move(entry));
    } else if (is_product_runtime_path(std::u16string_view(as_u16(image.c_str()), image.size()))) {
      if (loopback_connect(record->port)) scan.other_folder = true;
    }
  } while (FindNextFileW(search.get(), &found));
  return scan;
}

reply_kind hand_off(const instance_entry& entry, const file_batch& batch) {
  AllowSetForegroundWindow(entry.process_id);
  std::vector<char> request(open_request_capacity(batch.paths));
  if (encode_open_request(entry.token, batch.paths, request.data(), request.size()) == 0) {
    return reply_kind::unrecognised;  // nothing to connect for
  }
  unique_socket socket = loopback_connect(entry.port);
  if (!socket) return reply_kind::unrecognised;
  // The token and the paths go only to the process that wrote the record: after it has ended,
  // any process may be listening on its old port.
  if (!listener_is_process(socket.get(), entry.process_id)) return reply_kind::unrecognised;
  socket_connection connection(socket.get());
  system_clock clock;
  return open_request_exchange(connection, clock, entry.token, batch);
}

}  // namespace vortaline::launcher
