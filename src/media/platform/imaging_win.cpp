// The imaging component on Windows (WIC). The factory is made here; the decoders, transforms and
// the PNG writer come with the commands that use them.
#include <windows.h>
#include <objbase.h>
#include <wincodec.h>

#include "media/platform/com_ptr_win.h"
#include "media/platform/imaging.h"
#include "media/platform/media_foundation_win.h"

namespace vortaline::media {
namespace {

constexpr GUID clsid_wic_imaging_factory = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID iid_wic_imaging_factory = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};

class wic_image_factory final : public image_factory {
 public:
  explicit wic_image_factory(com_ptr<IWICImagingFactory> factory) : factory_(std::move(factory)) {}
  hresult open_decoder(const os_string&, std::unique_ptr<image_decoder>*) override { return e_notimpl; }
  hresult transform(const bgr_picture&, image_transform, bgr_picture*) override { return e_notimpl; }
  hresult scale_fant(const bgr_picture&, std::uint32_t, std::uint32_t, bgr_picture*) override { return e_notimpl; }
  hresult write_png(const os_string&, const bgr_picture&) override { return e_notimpl; }

 private:
  com_ptr<IWICImagingFactory> factory_;
};

}  // namespace

hresult create_image_factory(std::unique_ptr<image_factory>* factory, start_failure* failure) {
  factory->reset();
  *failure = {};
  hresult hr = init_com();
  if (failed(hr)) {
    failure->step = start_step::com;
    return hr;
  }
  com_ptr<IWICImagingFactory> wic;
  HRESULT created = CoCreateInstance(clsid_wic_imaging_factory, nullptr, CLSCTX_INPROC_SERVER, iid_wic_imaging_factory,
                                     reinterpret_cast<void**>(wic.put()));
  if (FAILED(created)) {
    failure->step = start_step::image_component;
    return static_cast<hresult>(created);
  }
  *factory = std::make_unique<wic_image_factory>(std::move(wic));
  return s_ok;
}

}  // namespace vortaline::media
