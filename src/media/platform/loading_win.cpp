// Bringing up COM, Media Foundation and the imaging component. Nothing of Media Foundation is
// linked: its two libraries are loaded from the system folder when a command first needs them,
// so that a Windows without them gets a clear message instead of a program that does not start.
#include <windows.h>
#include <objbase.h>

#include "media/errors.h"
#include "media/platform/com_ptr_win.h"
#include "media/platform/loading.h"
#include "media/platform/media_foundation_win.h"

namespace vortaline::media {
namespace {

constexpr ULONG mf_version = 0x20070;
constexpr DWORD mfstartup_lite = 1;  // without the socket subsystem
constexpr HRESULT rpc_e_changed_mode = static_cast<HRESULT>(0x80010106);

bool com_ready = false;
bool mf_started = false;
media_foundation_functions functions{};

// The libraries stay loaded for the life of the process.
HMODULE mfplat = nullptr;
HMODULE mfreadwrite = nullptr;


std::uint32_t last_error_hresult() { return hresult_from_win32(GetLastError()); }

struct entry_point {
  HMODULE* module;
  const char* name;
  FARPROC* slot;
};

template <typename F>
FARPROC* slot_of(F& f) {
  return reinterpret_cast<FARPROC*>(&f);
}


}  // namespace

const media_foundation_functions& media_foundation() { return functions; }

int init_com() {
  if (com_ready) return 0;
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr) && hr != rpc_e_changed_mode)
    return record_error(err_interno, static_cast<std::uint32_t>(hr), "não foi possível iniciar o COM");
  com_ready = true;
  return 0;
}

int load_media_foundation() {
  if (mf_started) return 0;
  if (int e = init_com()) return e;
  if (!mfplat) {
    mfplat = LoadLibraryExW(L"mfplat.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!mfplat)
      return record_error(err_sem_media_foundation, last_error_hresult(),
                          "o Media Foundation (mfplat.dll) não existe neste Windows. %s", platform_hint());
  }
  if (!mfreadwrite) {
    mfreadwrite = LoadLibraryExW(L"mfreadwrite.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!mfreadwrite)
      return record_error(err_sem_media_foundation, last_error_hresult(),
                          "o Media Foundation (mfreadwrite.dll) não existe neste Windows. %s", platform_hint());
  }
  media_foundation_functions loaded{};
  const entry_point entry_points[] = {
      {&mfplat, "MFStartup", slot_of(loaded.startup)},
      {&mfplat, "MFShutdown", slot_of(loaded.shutdown)},
      {&mfplat, "MFCreateAttributes", slot_of(loaded.create_attributes)},
      {&mfplat, "MFCreateMediaType", slot_of(loaded.create_media_type)},
      {&mfplat, "MFTEnumEx", slot_of(loaded.tenum_ex)},
      {&mfplat, "MFCreateSample", slot_of(loaded.create_sample)},
      {&mfplat, "MFCreateMemoryBuffer", slot_of(loaded.create_memory_buffer)},
      {&mfreadwrite, "MFCreateSourceReaderFromURL", slot_of(loaded.create_source_reader_from_url)},
      {&mfreadwrite, "MFCreateSinkWriterFromURL", slot_of(loaded.create_sink_writer_from_url)},
  };
  for (const auto& e : entry_points) {
    *e.slot = GetProcAddress(*e.module, e.name);
    if (!*e.slot)
      return record_error(err_sem_media_foundation, last_error_hresult(), "o Media Foundation deste Windows não tem %s",
                          e.name);
  }
  HRESULT hr = loaded.startup(mf_version, mfstartup_lite);
  if (FAILED(hr))
    return record_error(err_sem_media_foundation, static_cast<std::uint32_t>(hr), "o Media Foundation não iniciou");
  functions = loaded;
  mf_started = true;
  return 0;
}

bool media_foundation_started() { return mf_started; }

void shutdown_media_foundation() {
  if (!mf_started) return;
  functions.shutdown();
  mf_started = false;
}

bool is_n_edition() {
  using get_product_info_fn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (!kernel) return false;
  auto get_product_info = reinterpret_cast<get_product_info_fn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "GetProductInfo")));
  if (!get_product_info) return false;
  DWORD product = 0;
  if (!get_product_info(10, 0, 0, 0, &product)) return false;
  return is_n_product_type(product);
}

bool mft_listed(const guid& category, const guid& major, const guid& subtype, transform_match match) {
  if (!mf_started || !functions.tenum_ex) return false;
  MFT_REGISTER_TYPE_INFO type{to_windows_guid(major), to_windows_guid(subtype)};
  IMFActivate** activates = nullptr;
  UINT32 count = 0;
  HRESULT hr = functions.tenum_ex(to_windows_guid(category),
                                  MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE,
                                  match == transform_match::input ? &type : nullptr,
                                  match == transform_match::output ? &type : nullptr, &activates, &count);
  if (FAILED(hr)) return false;
  for (UINT32 i = 0; i < count; ++i)
    if (activates[i]) activates[i]->Release();
  CoTaskMemFree(activates);
  return count > 0;
}

int create_wic_factory(std::unique_ptr<image_factory>* factory) {
  factory->reset();
  if (int e = init_com()) return e;
  hresult hr = create_image_factory(factory);
  if (failed(hr))
    return record_error(err_sem_decodificador_imagem, hr, "o Windows não iniciou o componente de imagens (WIC)");
  return 0;
}

}  // namespace vortaline::media
