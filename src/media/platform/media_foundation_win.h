#pragma once
// Media Foundation's entry points, resolved at run time from the system folder's libraries.
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>
#include <mftransform.h>

#include "media/platform/hresult.h"
#include "media/platform/media_types.h"

namespace vortaline::media {

struct media_foundation_functions {
  HRESULT(WINAPI* startup)(ULONG version, DWORD flags);
  HRESULT(WINAPI* shutdown)();
  HRESULT(WINAPI* create_attributes)(IMFAttributes** attributes, UINT32 initial_size);
  HRESULT(WINAPI* create_media_type)(IMFMediaType** type);
  HRESULT(WINAPI* tenum_ex)(GUID category, UINT32 flags, const MFT_REGISTER_TYPE_INFO* input,
                            const MFT_REGISTER_TYPE_INFO* output, IMFActivate*** activates, UINT32* count);
  HRESULT(WINAPI* create_sample)(IMFSample** sample);
  HRESULT(WINAPI* create_memory_buffer)(DWORD max_length, IMFMediaBuffer** buffer);
  HRESULT(WINAPI* create_source_reader_from_url)(LPCWSTR url, IMFAttributes* attributes, IMFSourceReader** reader);
  HRESULT(WINAPI* create_sink_writer_from_url)(LPCWSTR url, IMFByteStream* stream, IMFAttributes* attributes,
                                               IMFSinkWriter** writer);
};

// COM for this process, once (multithreaded; a thread already in another mode counts as ready).
hresult init_com();

// The loaded entry points; valid once start_media_platform succeeded.
const media_foundation_functions& media_foundation();

inline GUID to_windows_guid(const guid& g) {
  GUID out;
  out.Data1 = g.data1;
  out.Data2 = g.data2;
  out.Data3 = g.data3;
  for (int i = 0; i < 8; ++i) out.Data4[i] = g.data4[i];
  return out;
}

inline guid from_windows_guid(const GUID& g) {
  guid out;
  out.data1 = g.Data1;
  out.data2 = g.Data2;
  out.data3 = g.Data3;
  for (int i = 0; i < 8; ++i) out.data4[i] = g.Data4[i];
  return out;
}

}  // namespace vortaline::media
