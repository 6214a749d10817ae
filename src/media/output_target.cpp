/*
 * Decides whether a path is acceptable as an output and turns a refusal into a recorded error. The
 * device-name test works on the text alone and opens nothing; the two refuse functions rely on
 * file-system checks defined elsewhere and return 0 when the path may be used.
 */
#include "media/output_target.h"

#include "media/errors.h"
#include "media/system.h"
#include "media/system_texts.h"

namespace vortaline::media {
namespace {

constexpr wchar_t ascii_upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

// Only `a` is folded to upper case, so `b` must already be upper case, as the tables below are.
// Letters outside ASCII compare exactly.
bool same_name(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != b[i]) return false;
  return true;
}

// The names with a number after them (COM1, LPT9) and the plain ones.
constexpr std::wstring_view numbered_devices[] = {L"COM", L"LPT"};
constexpr std::wstring_view plain_devices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
// Names that are devices only as the whole name, extension and all.
constexpr std::wstring_view whole_name_devices[] = {L"CONIN$", L"CONOUT$"};

}  // namespace

bool windows_device_path(std::wstring_view path) {
  if (path.size() >= 4 && (path[0] == L'\\' || path[0] == L'/') && (path[1] == L'\\' || path[1] == L'/') &&
      path[2] == L'.' && (path[3] == L'\\' || path[3] == L'/'))
    return true;
  // The colon counts as a separator so that a drive-relative path such as C:NUL yields NUL.
  std::size_t separator = path.find_last_of(L"\\/:");
  std::wstring_view name = separator == std::wstring_view::npos ? path : path.substr(separator + 1);
  for (std::wstring_view device : whole_name_devices)
    if (same_name(name, device)) return true;
  // The base ends at the first dot, not the last, and then loses its trailing spaces: "nul
  // .tar.gz" gives "nul " and then "nul", which matches.
  std::wstring_view base = name.substr(0, name.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  for (std::wstring_view device : plain_devices)
    if (same_name(base, device)) return true;
  // Exactly one digit may follow: "com1.mp4" matches through its base "com1", while "COM10" has
  // five characters and does not.
  for (std::wstring_view device : numbered_devices)
    if (base.size() == 4 && same_name(base.substr(0, 3), device) && base[3] >= L'0' && base[3] <= L'9') return true;
  return false;
}

int refuse_output_not_a_file(const os_string& path) {
  if (!output_is_not_a_file(path)) return 0;
  std::string name = os_to_utf8(path);
  return record_error(err_saida_nao_gravou, hresult_from_win32(error_access_denied),
                      "não foi possível gravar «%s»: não é um arquivo comum", name.c_str());
}

int refuse_output_that_is_input(const os_string& input, const os_string& output) {
  if (!same_existing_file(input.c_str(), output.c_str())) return 0;
  std::string name = os_to_utf8(output);
  return record_error(err_saida_nao_gravou, hresult_from_win32(error_access_denied), platform_texts().output_is_input,
                      name.c_str());
}

}  // namespace vortaline::media
