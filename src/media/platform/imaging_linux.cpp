// The imaging component on Linux. Not built yet: the factory exists, and it has no decoder for
// any picture (the answer Windows gives for a format without a decoder).
#include "media/platform/imaging.h"

namespace vortaline::media {
namespace {

class missing_image_factory final : public image_factory {
 public:
  hresult open_decoder(const os_string&, std::unique_ptr<image_decoder>*) override {
    return wincodec_err_componentnotfound;
  }
  hresult transform(const bgr_picture&, image_transform, bgr_picture*) override { return e_notimpl; }
  hresult scale_fant(const bgr_picture&, std::uint32_t, std::uint32_t, bgr_picture*) override { return e_notimpl; }
  hresult write_png(const os_string&, const bgr_picture&) override { return e_notimpl; }
};

}  // namespace

hresult create_image_factory(std::unique_ptr<image_factory>* factory, start_failure*) {
  *factory = std::make_unique<missing_image_factory>();
  return s_ok;
}

}  // namespace vortaline::media
