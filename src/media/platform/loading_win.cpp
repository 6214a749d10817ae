// Bringing up COM and Media Foundation. Nothing of Media Foundation is
// linked: its two libraries are loaded from the system folder when a command first needs them,
// so that a Windows without them gets a clear message instead of a program that does not start.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <utility>

#include "common/system_library_win.h"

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

// The libraries stay loaded for the life of the process: their owners are never destroyed, so no
// thread still in Media Foundation while the process ends finds its code gone.
struct libraries {
  system_library mfplat;
  system_library mfreadwrite;
};
libraries& loaded_libraries() {
  static libraries* const held = new libraries;
  return *held;
}

hresult last_error_hresult() { return hresult_from_win32(GetLastError()); }

struct entry_point {
  const system_library* module;
  const char* name;
  FARPROC* slot;
};

template <typename F>
FARPROC* slot_of(F& f) {
  return reinterpret_cast<FARPROC*>(&f);
}

}  // namespace

const media_foundation_functions& media_foundation() { return functions; }

hresult init_com() {
  if (com_ready) return s_ok;
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr) && hr != rpc_e_changed_mode) return static_cast<hresult>(hr);
  com_ready = true;
  return s_ok;
}

// Each failure names its step; the converter words the message.
hresult start_media_platform(start_failure* failure) {
  if (mf_started) return s_ok;
  *failure = {};
  hresult hr = init_com();
  if (failed(hr)) {
    failure->step = start_step::com;
    return hr;
  }
  struct library {
    system_library* module;
    const char* name;
    const wchar_t* file;
  };
  system_library& mfplat = loaded_libraries().mfplat;
  system_library& mfreadwrite = loaded_libraries().mfreadwrite;
  const library libraries[] = {{&mfplat, "mfplat.dll", L"mfplat.dll"}, {&mfreadwrite, "mfreadwrite.dll", L"mfreadwrite.dll"}};
  for (const auto& l : libraries) {
    if (l.module->valid()) continue;
    system_library loaded(l.file);
    if (!loaded) {
      *failure = {start_step::library, l.name};
      return last_error_hresult();
    }
    *l.module = std::move(loaded);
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
    *e.slot = GetProcAddress(e.module->get(), e.name);
    if (!*e.slot) {
      *failure = {start_step::entry_point, e.name};
      return last_error_hresult();
    }
  }
  HRESULT started = loaded.startup(mf_version, mfstartup_lite);
  if (FAILED(started)) {
    failure->step = start_step::startup;
    return static_cast<hresult>(started);
  }
  functions = loaded;
  mf_started = true;
  return s_ok;
}

bool media_platform_started() { return mf_started; }

void stop_media_platform() {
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

std::string windows_version_text() {
  // RtlGetVersion tells the real version; GetVersionEx answers what the manifest allows.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return {};
  using rtl_get_version = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
  auto get = reinterpret_cast<rtl_get_version>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!get) return {};
  RTL_OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get(&info) != 0) return {};
  char text[64];
  std::snprintf(text, sizeof text, "%lu.%lu.%lu", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
  return text;
}

}  // namespace vortaline::media
