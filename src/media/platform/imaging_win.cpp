// The imaging factory on Windows: thin wrappers over the Windows Imaging Component. Each stage is
// the component's own (format converter, flip-rotator, Fant scaler, PNG encoder); the pixels are
// decoded when the encoder's frame pulls them through WriteSource.
#include <windows.h>
#include <objbase.h>
#include <propidl.h>
#include <wincodec.h>

#include <string>

#include "common/com_handle_win.h"
#include "common/handle_win.h"
#include "media/platform/com_ptr_win.h"
#include "media/platform/imaging.h"
#include "media/platform/media_foundation_win.h"

namespace vortaline::media {
namespace {

// Carries the portable imaging interfaces over to the Windows Imaging Component.
// create_image_factory starts COM and obtains the component's factory, which then makes the
// decoders, stages and PNG writers. Each frame and stage also implements wic_source, through which
// the next stage or the writer finds the component's own object, so the component sees one
// unbroken chain of bitmap sources. A source without that interface is refused with e_invalidarg.
// Other failures are mostly the component's codes passed on unchanged.
constexpr GUID clsid_wic_imaging_factory = {0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID iid_wic_imaging_factory = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
// Used both as the converter's target and as the encoder frame's format, so the two ends of the
// chain agree.
constexpr GUID pixel_format_24bpp_bgr = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0c}};

// Only the type changes; the code keeps its value, so callers see exactly what the component
// reported.
hresult as_hresult(HRESULT hr) { return static_cast<hresult>(hr); }

// Widens byte by byte with no decoding, which is right for ASCII only. The cast to unsigned char
// keeps a byte above 0x7F from being sign-extended.
std::wstring wide(const char* text) {
  std::wstring out;
  for (const char* p = text; *p; ++p) out.push_back(static_cast<unsigned char>(*p));  // queries are ASCII
  return out;
}

// Every source of this factory is one of these: the component's bitmap source behind it.
class wic_source {
 public:
  virtual ~wic_source() = default;
  // The pointer is borrowed: it holds no reference for the caller and is good while the wrapper
  // keeps its object.
  virtual IWICBitmapSource* bitmap() const = 0;
};

// Casts sideways from the portable interface to wic_source. Null comes back for a null source and
// for one made elsewhere, and callers turn both into e_invalidarg.
IWICBitmapSource* bitmap_of(image_source* source) {
  auto* s = dynamic_cast<wic_source*>(source);
  return s ? s->bitmap() : nullptr;
}

// Both sizes are written even on failure, as 0 unless GetSize set them; a missing bitmap gives
// E_POINTER.
hresult size_of(IWICBitmapSource* bitmap, std::uint32_t* width, std::uint32_t* height) {
  UINT w = 0, h = 0;
  HRESULT hr = bitmap ? bitmap->GetSize(&w, &h) : E_POINTER;
  *width = w;
  *height = h;
  return as_hresult(hr);
}

class wic_frame final : public image_frame, public wic_source {
 public:
  explicit wic_frame(com_ptr<IWICBitmapFrameDecode> frame) : frame_(std::move(frame)) {}
  IWICBitmapSource* bitmap() const override { return frame_.get(); }
  hresult size(std::uint32_t* width, std::uint32_t* height) override { return size_of(frame_.get(), width, height); }
  // A frame without a metadata reader, or without the queried name, returns the component's own
  // error code. The output is written only on success.
  hresult metadata_ushort(const char* query, std::uint16_t* value) override {
    com_ptr<IWICMetadataQueryReader> reader;
    HRESULT hr = frame_->GetMetadataQueryReader(reader.put());
    if (FAILED(hr)) return as_hresult(hr);
    unique_propvariant v;
    hr = reader->GetMetadataByName(wide(query).c_str(), v.put());
    if (FAILED(hr)) return as_hresult(hr);
    // Only an unsigned 16-bit value is accepted: an orientation of 6 stored as VT_UI2 yields 6,
    // while the same number as VT_UI4 is an unexpected type and leaves the output alone.
    bool ushort_value = v.get().vt == VT_UI2;
    if (ushort_value) *value = v.get().uiVal;
    return ushort_value ? s_ok : wincodec_err_unexpectedmetadatatype;
  }

 private:
  com_ptr<IWICBitmapFrameDecode> frame_;
};

class wic_decoder final : public image_decoder {
 public:
  explicit wic_decoder(com_ptr<IWICBitmapDecoder> decoder) : decoder_(std::move(decoder)) {}
  hresult container_format(guid* format) override {
    GUID g{};
    HRESULT hr = decoder_->GetContainerFormat(&g);
    // On failure the caller's format keeps its old value, unlike frame_count, which writes its
    // count either way.
    if (SUCCEEDED(hr)) *format = from_windows_guid(g);
    return as_hresult(hr);
  }
  hresult frame_count(std::uint32_t* count) override {
    UINT n = 0;
    HRESULT hr = decoder_->GetFrameCount(&n);
    *count = n;
    return as_hresult(hr);
  }
  hresult frame(std::uint32_t index, std::shared_ptr<image_frame>* frame) override {
    com_ptr<IWICBitmapFrameDecode> f;
    HRESULT hr = decoder_->GetFrame(index, f.put());
    if (FAILED(hr)) return as_hresult(hr);
    *frame = std::make_shared<wic_frame>(std::move(f));
    return s_ok;
  }

 private:
  com_ptr<IWICBitmapDecoder> decoder_;
};

// A stage: the component's object and the source it was initialised on, kept alive with it.
template <typename T>
class wic_stage : public wic_source {
 public:
  IWICBitmapSource* bitmap() const override { return object_.get(); }

 protected:
  com_ptr<T> object_;
  std::shared_ptr<image_source> input_;
};

// Wraps a converter that has been created but has no source yet; initialize_bgr24 connects it, so
// that a failure to create and a failure to convert stay apart.
class wic_converter final : public image_converter, public wic_stage<IWICFormatConverter> {
 public:
  explicit wic_converter(com_ptr<IWICFormatConverter> converter) { object_ = std::move(converter); }
  hresult initialize_bgr24(std::shared_ptr<image_source> source) override {
    IWICBitmapSource* in = bitmap_of(source.get());
    if (!in) return e_invalidarg;
    // The target format has no palette, so no palette is passed and the alpha threshold of 0.0
    // plays no part.
    HRESULT hr = object_->Initialize(in, pixel_format_24bpp_bgr, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom);
    // The source is kept only when the component accepted it.
    if (SUCCEEDED(hr)) input_ = std::move(source);
    return as_hresult(hr);
  }
  hresult size(std::uint32_t* width, std::uint32_t* height) override { return size_of(object_.get(), width, height); }
};

// Serves both the flip-rotator and the scaler. Their objects are initialised by the factory before
// they are wrapped, so unlike the converter this stage has no step that can fail.
template <typename T>
class wic_plain_stage final : public image_source, public wic_stage<T> {
 public:
  wic_plain_stage(com_ptr<T> object, std::shared_ptr<image_source> input) {
    // The base class depends on T, so its members are found only through this.
    this->object_ = std::move(object);
    this->input_ = std::move(input);
  }
  hresult size(std::uint32_t* width, std::uint32_t* height) override {
    return size_of(this->object_.get(), width, height);
  }
};

class wic_png_writer final : public png_writer {
 public:
  wic_png_writer(IWICImagingFactory* factory, com_ptr<IWICStream> stream)
      : factory_(factory), stream_(std::move(stream)) {}
  // Each step runs only if the one before it succeeded, and the order is the component's: the
  // encoder gets its stream before it makes a frame, and the frame is initialised before its size
  // and format are set. The first failure is the one returned.
  hresult begin(std::uint32_t width, std::uint32_t height) override {
    HRESULT hr = factory_->CreateEncoder(to_windows_guid(image_guids::container_png), nullptr, encoder_.put());
    if (SUCCEEDED(hr)) hr = encoder_->Initialize(stream_.get(), WICBitmapEncoderNoCache);
    if (SUCCEEDED(hr)) hr = encoder_->CreateNewFrame(frame_.put(), properties_.put());
    if (SUCCEEDED(hr)) hr = frame_->Initialize(properties_.get());
    if (SUCCEEDED(hr)) hr = frame_->SetSize(width, height);
    if (SUCCEEDED(hr)) {
      // SetPixelFormat takes its argument by pointer and may replace it with the format it settled
      // on, so it is given a copy and not the constant.
      WICPixelFormatGUID format = pixel_format_24bpp_bgr;
      hr = frame_->SetPixelFormat(&format);
    }
    if (SUCCEEDED(hr)) {
      // Stored only when the whole setup succeeded, for the rectangle in write_source.
      width_ = width;
      height_ = height;
    }
    return as_hresult(hr);
  }
  hresult write_source(image_source& source) override {
    IWICBitmapSource* in = bitmap_of(&source);
    // The frame is null until begin has created it, so a call made too early ends here.
    if (!in || !frame_) return e_invalidarg;
    // Covers exactly the size given to begin: after begin(1000, 750) the rectangle is 0, 0, 1000,
    // 750.
    WICRect whole{0, 0, static_cast<INT>(width_), static_cast<INT>(height_)};
    return as_hresult(frame_->WriteSource(in, &whole));
  }
  hresult commit() override {
    if (!frame_) return e_invalidarg;
    // The frame has to be committed before the encoder, which then finishes the file; if the frame
    // fails, the encoder is not committed.
    HRESULT hr = frame_->Commit();
    if (SUCCEEDED(hr)) hr = encoder_->Commit();
    return as_hresult(hr);
  }

 private:
  IWICImagingFactory* factory_;  // owned by the factory, which outlives its writers
  com_ptr<IWICStream> stream_;
  com_ptr<IWICBitmapEncoder> encoder_;
  com_ptr<IWICBitmapFrameEncode> frame_;
  com_ptr<IPropertyBag2> properties_;
  std::uint32_t width_ = 0, height_ = 0;

 public:
  // The frame, its property bag, the encoder and then the stream, so that the file is closed.
  ~wic_png_writer() override {
    frame_.reset();
    properties_.reset();
    encoder_.reset();
    stream_.reset();
  }
};

class wic_factory final : public image_factory {
 public:
  explicit wic_factory(com_ptr<IWICImagingFactory> factory) : factory_(std::move(factory)) {}
  hresult open_decoder(const os_string& path, std::unique_ptr<image_decoder>* decoder) override {
    com_ptr<IWICBitmapDecoder> d;
    // No decoder vendor is preferred. Metadata is read when it is asked for and not at opening, so
    // the file is still needed while the decoder and its frames are in use.
    HRESULT hr = factory_->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                     WICDecodeMetadataCacheOnDemand, d.put());
    if (FAILED(hr)) return as_hresult(hr);
    *decoder = std::make_unique<wic_decoder>(std::move(d));
    return s_ok;
  }
  hresult create_converter(std::shared_ptr<image_converter>* converter) override {
    com_ptr<IWICFormatConverter> c;
    HRESULT hr = factory_->CreateFormatConverter(c.put());
    if (FAILED(hr)) return as_hresult(hr);
    *converter = std::make_shared<wic_converter>(std::move(c));
    return s_ok;
  }
  hresult flip_rotate(std::shared_ptr<image_source> source, image_transform how,
                      std::shared_ptr<image_source>* stage) override {
    IWICBitmapSource* in = bitmap_of(source.get());
    if (!in) return e_invalidarg;
    com_ptr<IWICBitmapFlipRotator> r;
    HRESULT hr = factory_->CreateBitmapFlipRotator(r.put());
    // The cast works because image_transform has the component's own numbers, such as 1 for a 90
    // degree turn and 8 for a horizontal flip; renumbering the enum would break it.
    if (SUCCEEDED(hr)) hr = r->Initialize(in, static_cast<WICBitmapTransformOptions>(how));
    if (FAILED(hr)) return as_hresult(hr);
    *stage = std::make_shared<wic_plain_stage<IWICBitmapFlipRotator>>(std::move(r), std::move(source));
    return s_ok;
  }
  hresult scale_fant(std::shared_ptr<image_source> source, std::uint32_t width, std::uint32_t height,
                     std::shared_ptr<image_source>* stage) override {
    IWICBitmapSource* in = bitmap_of(source.get());
    if (!in) return e_invalidarg;
    com_ptr<IWICBitmapScaler> s;
    HRESULT hr = factory_->CreateBitmapScaler(s.put());
    // The requested size is not compared with the source's here; the component's answer decides.
    if (SUCCEEDED(hr)) hr = s->Initialize(in, width, height, WICBitmapInterpolationModeFant);
    if (FAILED(hr)) return as_hresult(hr);
    *stage = std::make_shared<wic_plain_stage<IWICBitmapScaler>>(std::move(s), std::move(source));
    return s_ok;
  }
  hresult create_png_writer(const os_string& path, std::unique_ptr<png_writer>* writer) override {
    com_ptr<IWICStream> stream;
    HRESULT hr = factory_->CreateStream(stream.put());
    // The file is opened at this point, so a bad path or a denied access is reported here and not
    // later by begin.
    if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
    if (FAILED(hr)) return as_hresult(hr);
    *writer = std::make_unique<wic_png_writer>(factory_.get(), std::move(stream));
    return s_ok;
  }

  // Every decoder the component lists, one at a time; one that does not answer is skipped.
  hresult decoder_containers(std::vector<guid>* containers) override {
    // Cleared before anything can fail, so a failure leaves an empty list and not the caller's old
    // entries.
    containers->clear();
    com_ptr<IEnumUnknown> components;
    HRESULT hr = factory_->CreateComponentEnumerator(WICDecoder, WICComponentEnumerateDefault, components.put());
    if (FAILED(hr)) return as_hresult(hr);
    for (;;) {
      com_ptr<IUnknown> component;
      ULONG fetched = 0;
      // The end of the list gives S_FALSE. An error ends the loop in the same way, and the formats
      // gathered so far are returned with s_ok.
      if (components->Next(1, component.put(), &fetched) != S_OK || fetched != 1) break;
      com_ptr<IWICBitmapDecoderInfo> info;
      if (FAILED(component->QueryInterface(IID_IWICBitmapDecoderInfo, reinterpret_cast<void**>(info.put())))) continue;
      GUID format;
      // Repeats are not removed: two decoders for the same container give two entries.
      if (SUCCEEDED(info->GetContainerFormat(&format))) containers->push_back(from_windows_guid(format));
    }
    return s_ok;
  }

 private:
  com_ptr<IWICImagingFactory> factory_;
};

}  // namespace

hresult create_image_factory(std::unique_ptr<image_factory>* factory, start_failure* failure) {
  // The caller's factory is null after any failure below.
  factory->reset();
  *failure = {};
  // COM has to be running in this thread before CoCreateInstance can work, so it comes first, and
  // its failure is marked as COM's own.
  hresult started = init_com();
  if (failed(started)) {
    failure->step = start_step::com;
    return started;
  }
  com_ptr<IWICImagingFactory> wic;
  HRESULT hr = CoCreateInstance(clsid_wic_imaging_factory, nullptr, CLSCTX_INPROC_SERVER, iid_wic_imaging_factory,
                                reinterpret_cast<void**>(wic.put()));
  if (FAILED(hr)) {
    // Tells the caller that COM started but the imaging component could not be created.
    failure->step = start_step::image_component;
    return as_hresult(hr);
  }
  *factory = std::make_unique<wic_factory>(std::move(wic));
  return s_ok;
}

}  // namespace vortaline::media
