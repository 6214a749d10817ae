#include "launcher/instances_win.h"

#include <winsock2.h>
#include <windows.h>

#include <array>
#include <vector>

#include "common/handle_win.h"
#include "common/loopback_peer_win.h"
#include "common/loopback_win.h"
#include "common/system_clock_win.h"
#include "installation/file_identity_win.h"
#include "installation/install_layout.h"
#include "installation/instance_records.h"
#include "installation/local_folder_win.h"
#include "launcher/hand_off_exchange.h"
#include "launcher/instance_record.h"

namespace vortaline::launcher {
namespace {

constexpr DWORD image_path_buffer = 32768;

class windows_process final : public instance_process {
 public:
  explicit windows_process(unique_handle handle) : handle_(std::move(handle)) {}
  // 0 ms only polls. A failed wait gives the same answer as a timeout: not ended.
  bool ends_within(std::uint32_t ms) override { return WaitForSingleObject(handle_.get(), ms) == WAIT_OBJECT_0; }

 private:
  unique_handle handle_;
};

// %LOCALAPPDATA%\Vortaline\instancias, or empty without a usable variable.
std::wstring records_folder() {
  const std::wstring folder = installation::local_program_folder();
  if (folder.empty()) return {};
  return folder + L"\\instancias";
}

std::optional<instance_record> read_record(const std::wstring& path) {
  unique_handle file(CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr));
  if (!file) return std::nullopt;
  // One byte over the limit, so an oversized file reaches the parser with a length above the limit
  // instead of looking like a record of exactly the permitted size.
  char bytes[instance_record_limit + 1];
  DWORD got = 0;
  if (!ReadFile(file.get(), bytes, sizeof bytes, &got, nullptr)) return std::nullopt;
  return parse_instance_record(std::string_view(bytes, got));
}

std::wstring image_path_of(HANDLE process) {
  std::vector<wchar_t> path(image_path_buffer);
  // Goes in as the capacity and comes back as the path's length without the NUL.
  DWORD size = image_path_buffer;
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  return std::wstring(path.data(), size);
}

}  // namespace

instance_scan scan_instances(const std::u16string& install_folder) {
  instance_scan scan;
  std::wstring folder = records_folder();
  if (folder.empty()) return scan;

  const std::array<std::u16string, 2> runtimes = installation::runtime_paths(install_folder);
  DWORD own_session = 0;
  if (!ProcessIdToSessionId(GetCurrentProcessId(), &own_session)) return scan;

  WIN32_FIND_DATAW found;
  find_handle search(FindFirstFileW((folder + L"\\*.txt").c_str(), &found));
  if (!search.valid()) return scan;
  do {
    std::optional<std::uint32_t> pid = installation::instance_record_pid(as_u16(found.cFileName));
    // In a do-while loop, continue jumps to the FindNextFileW condition, so a skipped file still
    // advances the search. Once the entries are full, the remaining files are read past without
    // setting other_folder either.
    if (!pid || scan.entries.size() >= installation::max_instance_records) continue;
    // Windows does not reuse a process id while a handle to the process is open, so the checks
    // below, by handle and by id, concern the same process.
    unique_handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid));
    if (!process) continue;
    DWORD session = 0;
    // WAIT_TIMEOUT from a zero wait means the process is still running; a record can outlive the
    // process that it names.
    if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT || !ProcessIdToSessionId(*pid, &session) ||
        session != own_session) {
      continue;
    }
    std::wstring image = image_path_of(process.get());
    if (image.empty()) continue;
    std::optional<instance_record> record = read_record(folder + L"\\" + found.cFileName);
    if (!record) continue;
    if (installation::same_file(image, as_wide(runtimes[0].c_str())) ||
        installation::same_file(image, as_wide(runtimes[1].c_str()))) {
      instance_entry entry;
      entry.process_id = *pid;
      entry.port = record->port;
      entry.token = record->token;
      // The entry takes over the handle, which keeps the process id from being reused for as long
      // as the entry exists.
      entry.process = std::make_unique<windows_process>(std::move(process));
      scan.entries.push_back(std::move(entry));
    } else if (installation::is_product_runtime_path(std::u16string_view(as_u16(image.c_str()), image.size()))) {
      // A matching image is not enough: the flag is set only if something accepts a connection on
      // the recorded port. Nothing is sent on it.
      if (loopback_connect(record->port)) scan.other_folder = true;
    }
  } while (FindNextFileW(search.get(), &found));
  return scan;
}

reply_kind hand_off(const instance_entry& entry, const file_batch& batch) {
  // Called before the request goes out, so that the instance may already bring its window to the
  // front while it handles the files. The result is ignored: the hand-off goes on without it.
  AllowSetForegroundWindow(entry.process_id);
  std::vector<char> request(open_request_capacity(batch.paths));
  // Only the length is used here: 0 means that the request cannot be encoded. The exchange below
  // is given the token and the batch, not these bytes.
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
