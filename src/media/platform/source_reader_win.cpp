// The source reader on Media Foundation: a thin pass-through that converts media types between
// Windows' attribute stores and the interface's.
#include <windows.h>
#include <mferror.h>
#include <propvarutil.h>

#include "common/text.h"
#include "media/platform/com_ptr_win.h"
#include "media/platform/loading.h"
#include "media/platform/media_foundation_win.h"
#include "media/platform/mf_objects_win.h"
#include "media/platform/source_reader.h"

namespace vortaline::media {
namespace {

// Holds one Media Foundation reader and turns each interface call into one or a few calls on it,
// handing failures back as the same HRESULT number. Its only state of its own is seek_unread_,
// which set_current_position raises, read_sample lowers and the destructor consults.
class mf_source_reader final : public source_reader {
 public:
  explicit mf_source_reader(com_ptr<IMFSourceReader> reader) : reader_(std::move(reader)) {}

  hresult native_media_type(std::uint32_t stream, std::uint32_t type_index, media_type* type) override {
    // The COM reference lives only for this call: the values are copied into *type, which is left
    // untouched when the reader reports a failure, such as an index past the last native type.
    com_ptr<IMFMediaType> t;
    HRESULT hr = reader_->GetNativeMediaType(stream, type_index, t.put());
    if (FAILED(hr)) return static_cast<hresult>(hr);
    from_windows_type(t.get(), type);
    return s_ok;
  }

  hresult current_media_type(std::uint32_t stream, media_type* type) override {
    com_ptr<IMFMediaType> t;
    HRESULT hr = reader_->GetCurrentMediaType(stream, t.put());
    if (FAILED(hr)) return static_cast<hresult>(hr);
    from_windows_type(t.get(), type);
    return s_ok;
  }

  hresult set_current_media_type(std::uint32_t stream, const media_type& type) override {
    com_ptr<IMFMediaType> t;
    // A type that cannot be converted returns here, before the reader is touched, so its current
    // type stays in force.
    if (hresult hr = to_windows_type(type, &t); failed(hr)) return hr;
    return static_cast<hresult>(reader_->SetCurrentMediaType(stream, nullptr, t.get()));
  }

  hresult set_stream_selection(std::uint32_t stream, bool selected) override {
    return static_cast<hresult>(reader_->SetStreamSelection(stream, selected ? TRUE : FALSE));
  }

  hresult read_sample(std::uint32_t stream, std::uint32_t* actual_stream, std::uint32_t* flags, std::int64_t* timestamp,
                      std::unique_ptr<media_sample>* sample) override {
    // Emptied first, so a sample from an earlier read cannot be mistaken for the result of this
    // one.
    sample->reset();
    DWORD actual = 0, read_flags = 0;
    LONGLONG time = 0;
    com_ptr<IMFSample> s;
    HRESULT hr = reader_->ReadSample(stream, 0, &actual, &read_flags, &time, s.put());
    // Lowered whatever the read returned: even a failed read counts as the one that must follow a
    // seek.
    seek_unread_ = false;
    // The optional outputs are written on failure too, with the zeros set above unless the reader
    // replaced them.
    if (actual_stream) *actual_stream = actual;
    if (flags) *flags = read_flags;
    if (timestamp) *timestamp = time;
    // A successful read can carry no sample, for example at the end of the stream, so callers must
    // check both the flags and the pointer, not just the result.
    if (s) *sample = std::make_unique<mf_sample>(std::move(s));
    return static_cast<hresult>(hr);
  }

  hresult set_current_position(std::int64_t position) override {
    PROPVARIANT at;
    PropVariantInit(&at);
    // With GUID_NULL as the time format, the position must be a VT_I8 in 100-nanosecond units:
    // 15,000,000 is 1.5 seconds.
    at.vt = VT_I8;
    at.hVal.QuadPart = position;
    HRESULT hr = reader_->SetCurrentPosition(GUID_NULL, at);
    PropVariantClear(&at);
    // A refused seek leaves the flag as it was, so an earlier seek that is still unread is not
    // forgotten.
    if (SUCCEEDED(hr)) seek_unread_ = true;
    return static_cast<hresult>(hr);
  }

  hresult duration(std::uint64_t* value) override {
    PROPVARIANT v;
    PropVariantInit(&v);
    HRESULT hr = reader_->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &v);
    // This answer stands when the attribute is read but is not a VT_UI8; *value is then left
    // unwritten. A duration of 10,000,000 is one second.
    hresult result = mf_e_attributenotfound;
    if (SUCCEEDED(hr) && v.vt == VT_UI8) {
      *value = v.uhVal.QuadPart;
      result = s_ok;
    } else if (FAILED(hr)) {
      result = static_cast<hresult>(hr);
    }
    PropVariantClear(&v);
    return result;
  }

  // MF_SD_LANGUAGE of the stream's descriptor in the media source.
  hresult stream_language(std::uint32_t stream, std::string* language) override {
    language->clear();
    // The presentation descriptor takes only a plain zero-based index, so the two symbolic "first
    // stream" values are resolved to one beforehand; other values go through as given.
    std::uint32_t index = stream;
    if (stream == reader_first_video_stream || stream == reader_first_audio_stream) {
      hresult hr = first_of_kind(stream == reader_first_video_stream, &index);
      if (failed(hr)) return hr;
    }
    com_ptr<IMFMediaSource> source;
    HRESULT hr = reader_->GetServiceForStream(MF_SOURCE_READER_MEDIASOURCE, GUID_NULL, IID_IMFMediaSource,
                                              reinterpret_cast<void**>(source.put()));
    if (FAILED(hr)) return static_cast<hresult>(hr);
    com_ptr<IMFPresentationDescriptor> presentation;
    hr = source->CreatePresentationDescriptor(presentation.put());
    if (FAILED(hr)) return static_cast<hresult>(hr);
    BOOL selected = FALSE;
    com_ptr<IMFStreamDescriptor> descriptor;
    hr = presentation->GetStreamDescriptorByIndex(index, &selected, descriptor.put());
    if (FAILED(hr)) return static_cast<hresult>(hr);
    WCHAR* text = nullptr;
    UINT32 length = 0;
    // A stream without a language is not an error: the result is s_ok with an empty string. The
    // text is allocated by the callee, and length excludes its terminator, so the view covers
    // exactly the characters before the memory is freed.
    if (SUCCEEDED(descriptor->GetAllocatedString(MF_SD_LANGUAGE, &text, &length)) && text) {
      language->assign(utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length)));
      CoTaskMemFree(text);
    }
    return s_ok;
  }

  // Releasing this reader right after a seek, with no read since, has crashed inside the media
  // source's shutdown (seen under Wine); one read settles the source first.
  ~mf_source_reader() override {
    // This body runs before reader_ is destroyed, so the settling read still has a live reader.
    // Its result is ignored, and the sample it may return is released on leaving.
    if (!seek_unread_) return;
    DWORD actual = 0, flags = 0;
    LONGLONG time = 0;
    com_ptr<IMFSample> s;
    reader_->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &actual, &flags, &time, s.put());
  }

 private:
  // Walks the streams from 0 and judges each by the major type of its first native type. With
  // audio at 0 and video at 1, asking for video passes over 0 and stores 1.
  hresult first_of_kind(bool video, std::uint32_t* index) {
    for (std::uint32_t i = 0;; ++i) {
      com_ptr<IMFMediaType> t;
      HRESULT hr = reader_->GetNativeMediaType(i, 0, t.put());
      // The reader gives this code once i is past the last stream, which means that no stream of
      // the wanted kind was found; *index is unchanged.
      if (hr == MF_E_INVALIDSTREAMNUMBER) return static_cast<hresult>(hr);
      if (FAILED(hr)) continue;
      GUID major;
      if (SUCCEEDED(t->GetGUID(MF_MT_MAJOR_TYPE, &major)) && major == (video ? MFMediaType_Video : MFMediaType_Audio))
        return *index = i, s_ok;
    }
  }

  com_ptr<IMFSourceReader> reader_;
  bool seek_unread_ = false;
};

}  // namespace

hresult open_source_reader(const os_string& path, const source_reader_options& options,
                           std::unique_ptr<source_reader>* reader) {
  // Emptied before the first check, so every failure below leaves the caller without a reader.
  reader->reset();
  if (!media_platform_started()) return e_fail;
  const media_foundation_functions& mf = media_foundation();
  com_ptr<IMFAttributes> attributes;
  // The 2 is only an initial capacity, enough for both options; an option that is off leaves its
  // attribute unset and the reader's default in force.
  HRESULT hr = mf.create_attributes(attributes.put(), 2);
  if (FAILED(hr)) return static_cast<hresult>(hr);
  if (options.advanced_video_processing) attributes->SetUINT32(MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, 1);
  if (options.hardware_transforms) attributes->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, 1);
  com_ptr<IMFSourceReader> r;
  hr = mf.create_source_reader_from_url(path.c_str(), attributes.get(), r.put());
  if (FAILED(hr)) return static_cast<hresult>(hr);
  *reader = std::make_unique<mf_source_reader>(std::move(r));
  return s_ok;
}

}  // namespace vortaline::media
