// The codec listing on Windows: the transforms Media Foundation enumerates.
#include <windows.h>
#include <objbase.h>

#include <string>

#include "common/com_handle_win.h"
#include "common/handle_win.h"
#include "media/platform/loading.h"
#include "media/platform/media_foundation_win.h"
#include "media/platform/transforms.h"

namespace vortaline::media {

bool transform_listed(const guid& category, const guid& major, const guid& subtype, transform_match match) {
  const media_foundation_functions& functions = media_foundation();
  // The enumeration entry point may be absent from the function table, and that counts as "not
  // listed" rather than as an error.
  if (!media_platform_started() || !functions.tenum_ex) return false;
  MFT_REGISTER_TYPE_INFO type{to_windows_guid(major), to_windows_guid(subtype)};
  unique_cotaskmem<IMFActivate*> activates;
  UINT32 count = 0;
  // Only the side named by match is constrained; the null on the other side accepts any type
  // there. For a decoder query, the type is the input and the output is left open.
  HRESULT hr = functions.tenum_ex(to_windows_guid(category),
                                  MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE,
                                  match == transform_match::input ? &type : nullptr,
                                  match == transform_match::output ? &type : nullptr, activates.put(), &count);
  if (FAILED(hr)) return false;
  // Each activation object carries a reference the caller must release; activates frees only the
  // array that holds them.
  for (UINT32 i = 0; i < count; ++i)
    if (activates[i]) activates[i]->Release();
  return count > 0;
}

bool mp4_writer_available() {
  wchar_t folder[MAX_PATH + 1];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH + 1);
  // Zero means failure, and a buffer that is too small yields the needed size, which is over 220
  // as well. At the limit, the 16 characters appended below give 236, still under MAX_PATH.
  if (length < 1 || length > 220) return false;
  std::wstring path(folder, length);
  path += L"\\mfmp4srcsnk.dll";
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace vortaline::media
