// The source reader on Media Foundation: a thin pass-through that converts media types between
// Windows' attribute stores and the interface's.
#include <windows.h>
#include <mferror.h>
#include <propvarutil.h>

#include "common/text.h"
#include "media/platform/com_ptr_win.h"
#include "media/platform/loading.h"
#include "media/platform/media_foundation_win.h"
#include "media/platform/source_reader.h"

namespace vortaline::media {
namespace {

enum class attribute_kind { guid_value, u32_value, u64_value, blob_value };
struct attribute_row {
  media_key key;
  const GUID* windows_key;
  attribute_kind kind;
};

const attribute_row attribute_table[] = {
    {media_key::major_type, &MF_MT_MAJOR_TYPE, attribute_kind::guid_value},
    {media_key::subtype, &MF_MT_SUBTYPE, attribute_kind::guid_value},
    {media_key::frame_size, &MF_MT_FRAME_SIZE, attribute_kind::u64_value},
    {media_key::frame_rate, &MF_MT_FRAME_RATE, attribute_kind::u64_value},
    {media_key::pixel_aspect_ratio, &MF_MT_PIXEL_ASPECT_RATIO, attribute_kind::u64_value},
    {media_key::video_rotation, &MF_MT_VIDEO_ROTATION, attribute_kind::u32_value},
    {media_key::interlace_mode, &MF_MT_INTERLACE_MODE, attribute_kind::u32_value},
    {media_key::default_stride, &MF_MT_DEFAULT_STRIDE, attribute_kind::u32_value},
    {media_key::yuv_matrix, &MF_MT_YUV_MATRIX, attribute_kind::u32_value},
    {media_key::nominal_range, &MF_MT_VIDEO_NOMINAL_RANGE, attribute_kind::u32_value},
    {media_key::all_samples_independent, &MF_MT_ALL_SAMPLES_INDEPENDENT, attribute_kind::u32_value},
    {media_key::avg_bitrate, &MF_MT_AVG_BITRATE, attribute_kind::u32_value},
    {media_key::mpeg2_profile, &MF_MT_MPEG2_PROFILE, attribute_kind::u32_value},
    {media_key::geometric_aperture, &MF_MT_GEOMETRIC_APERTURE, attribute_kind::blob_value},
    {media_key::minimum_display_aperture, &MF_MT_MINIMUM_DISPLAY_APERTURE, attribute_kind::blob_value},
    {media_key::audio_channels, &MF_MT_AUDIO_NUM_CHANNELS, attribute_kind::u32_value},
    {media_key::audio_samples_per_second, &MF_MT_AUDIO_SAMPLES_PER_SECOND, attribute_kind::u32_value},
    {media_key::audio_bits_per_sample, &MF_MT_AUDIO_BITS_PER_SAMPLE, attribute_kind::u32_value},
    {media_key::audio_block_alignment, &MF_MT_AUDIO_BLOCK_ALIGNMENT, attribute_kind::u32_value},
    {media_key::audio_avg_bytes_per_second, &MF_MT_AUDIO_AVG_BYTES_PER_SECOND, attribute_kind::u32_value},
    {media_key::aac_payload_type, &MF_MT_AAC_PAYLOAD_TYPE, attribute_kind::u32_value},
    {media_key::aac_profile_level, &MF_MT_AAC_AUDIO_PROFILE_LEVEL_INDICATION, attribute_kind::u32_value},
    {media_key::user_data, &MF_MT_USER_DATA, attribute_kind::blob_value},
};

void from_windows_type(IMFMediaType* in, media_type* out) {
  out->clear();
  for (const auto& row : attribute_table) {
    switch (row.kind) {
      case attribute_kind::guid_value: {
        GUID g;
        if (SUCCEEDED(in->GetGUID(*row.windows_key, &g))) out->set_guid(row.key, from_windows_guid(g));
        break;
      }
      case attribute_kind::u32_value: {
        UINT32 v;
        if (SUCCEEDED(in->GetUINT32(*row.windows_key, &v))) out->set_u32(row.key, v);
        break;
      }
      case attribute_kind::u64_value: {
        UINT64 v;
        if (SUCCEEDED(in->GetUINT64(*row.windows_key, &v))) out->set_u64(row.key, v);
        break;
      }
      case attribute_kind::blob_value: {
        UINT32 size = 0;
        if (FAILED(in->GetBlobSize(*row.windows_key, &size))) break;
        std::vector<std::uint8_t> bytes(size);
        if (SUCCEEDED(in->GetBlob(*row.windows_key, bytes.data(), size, &size))) out->set_blob(row.key, bytes);
        break;
      }
    }
  }
}

hresult to_windows_type(const media_type& in, com_ptr<IMFMediaType>* out) {
  HRESULT hr = media_foundation().create_media_type(out->put());
  if (FAILED(hr)) return static_cast<hresult>(hr);
  for (const auto& row : attribute_table) {
    IMFMediaType* t = out->get();
    switch (row.kind) {
      case attribute_kind::guid_value: {
        guid g;
        if (in.get_guid(row.key, g) == s_ok) hr = t->SetGUID(*row.windows_key, to_windows_guid(g));
        break;
      }
      case attribute_kind::u32_value: {
        std::uint32_t v;
        if (in.get_u32(row.key, v) == s_ok) hr = t->SetUINT32(*row.windows_key, v);
        break;
      }
      case attribute_kind::u64_value: {
        std::uint64_t v;
        if (in.get_u64(row.key, v) == s_ok) hr = t->SetUINT64(*row.windows_key, v);
        break;
      }
      case attribute_kind::blob_value: {
        std::vector<std::uint8_t> v;
        if (in.get_blob(row.key, v) == s_ok) hr = t->SetBlob(*row.windows_key, v.data(), static_cast<UINT32>(v.size()));
        break;
      }
    }
    if (FAILED(hr)) return static_cast<hresult>(hr);
  }
  return s_ok;
}

// A sample buffer of Media Foundation; the 2-D form when the buffer has one (decoded pictures
// usually do, with the decoder's own pitch).
class mf_buffer final : public media_buffer {
 public:
  explicit mf_buffer(com_ptr<IMFMediaBuffer> buffer) : buffer_(std::move(buffer)) {}
  hresult lock(std::uint8_t** data, std::uint32_t* max_length, std::uint32_t* current_length) override {
    DWORD max = 0, current = 0;
    HRESULT hr = buffer_->Lock(data, &max, &current);
    if (FAILED(hr)) return static_cast<hresult>(hr);
    if (max_length) *max_length = max;
    if (current_length) *current_length = current;
    return s_ok;
  }
  hresult unlock() override { return static_cast<hresult>(buffer_->Unlock()); }
  hresult lock_2d(std::uint8_t** scan0, std::int32_t* pitch) override {
    if (!two_d_) {
      HRESULT hr = buffer_->QueryInterface(IID_IMF2DBuffer, reinterpret_cast<void**>(two_d_.put()));
      if (FAILED(hr)) return static_cast<hresult>(hr);
    }
    LONG p = 0;
    HRESULT hr = two_d_->Lock2D(scan0, &p);
    if (SUCCEEDED(hr)) *pitch = p;
    return static_cast<hresult>(hr);
  }
  hresult unlock_2d() override { return two_d_ ? static_cast<hresult>(two_d_->Unlock2D()) : e_nointerface; }
  hresult lock_2d_size(std::uint8_t** scan0, std::int32_t* pitch, std::uint8_t** start, std::uint32_t* length) override {
    com_ptr<IMF2DBuffer2> sized;
    HRESULT hr = buffer_->QueryInterface(IID_IMF2DBuffer2, reinterpret_cast<void**>(sized.put()));
    if (FAILED(hr)) return static_cast<hresult>(hr);
    BYTE* first = nullptr;
    DWORD bytes = 0;
    LONG p = 0;
    hr = sized->Lock2DSize(MF2DBuffer_LockFlags_Read, scan0, &p, &first, &bytes);
    if (FAILED(hr)) return static_cast<hresult>(hr);
    // Unlock2D of the same buffer undoes it.
    hr = sized->QueryInterface(IID_IMF2DBuffer, reinterpret_cast<void**>(two_d_.put()));
    if (FAILED(hr)) {
      sized->Unlock2D();
      return static_cast<hresult>(hr);
    }
    *pitch = p;
    if (start) *start = first;
    if (length) *length = bytes;
    return s_ok;
  }
  hresult set_current_length(std::uint32_t length) override {
    return static_cast<hresult>(buffer_->SetCurrentLength(length));
  }
  std::uint32_t current_length() const override {
    DWORD length = 0;
    return SUCCEEDED(buffer_->GetCurrentLength(&length)) ? length : 0;
  }
  IMFMediaBuffer* get() const { return buffer_.get(); }

 private:
  com_ptr<IMFMediaBuffer> buffer_;
  com_ptr<IMF2DBuffer> two_d_;
};

class mf_sample final : public media_sample {
 public:
  explicit mf_sample(com_ptr<IMFSample> sample) : sample_(std::move(sample)) {}
  hresult sample_time(std::int64_t* time) const override {
    LONGLONG t = 0;
    HRESULT hr = sample_->GetSampleTime(&t);
    if (SUCCEEDED(hr)) *time = t;
    return static_cast<hresult>(hr);
  }
  hresult set_sample_time(std::int64_t time) override { return static_cast<hresult>(sample_->SetSampleTime(time)); }
  hresult sample_duration(std::int64_t* duration) const override {
    LONGLONG d = 0;
    HRESULT hr = sample_->GetSampleDuration(&d);
    if (SUCCEEDED(hr)) *duration = d;
    return static_cast<hresult>(hr);
  }
  hresult set_sample_duration(std::int64_t duration) override {
    return static_cast<hresult>(sample_->SetSampleDuration(duration));
  }
  std::uint32_t buffer_count() const override {
    DWORD count = 0;
    return SUCCEEDED(sample_->GetBufferCount(&count)) ? count : 0;
  }
  hresult contiguous_buffer(std::shared_ptr<media_buffer>* buffer) override {
    com_ptr<IMFMediaBuffer> b;
    HRESULT hr = sample_->ConvertToContiguousBuffer(b.put());
    if (FAILED(hr)) return static_cast<hresult>(hr);
    *buffer = std::make_shared<mf_buffer>(std::move(b));
    return s_ok;
  }
  // Only Media Foundation's own buffers can join one of its samples.
  hresult add_buffer(std::shared_ptr<media_buffer> buffer) override {
    auto* own = dynamic_cast<mf_buffer*>(buffer.get());
    if (!own) return e_invalidarg;
    return static_cast<hresult>(sample_->AddBuffer(own->get()));
  }

 private:
  com_ptr<IMFSample> sample_;
};

class mf_source_reader final : public source_reader {
 public:
  explicit mf_source_reader(com_ptr<IMFSourceReader> reader) : reader_(std::move(reader)) {}

  hresult native_media_type(std::uint32_t stream, std::uint32_t type_index, media_type* type) override {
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
    if (hresult hr = to_windows_type(type, &t); failed(hr)) return hr;
    return static_cast<hresult>(reader_->SetCurrentMediaType(stream, nullptr, t.get()));
  }

  hresult set_stream_selection(std::uint32_t stream, bool selected) override {
    return static_cast<hresult>(reader_->SetStreamSelection(stream, selected ? TRUE : FALSE));
  }

  hresult read_sample(std::uint32_t stream, std::uint32_t* actual_stream, std::uint32_t* flags, std::int64_t* timestamp,
                      std::unique_ptr<media_sample>* sample) override {
    sample->reset();
    DWORD actual = 0, read_flags = 0;
    LONGLONG time = 0;
    com_ptr<IMFSample> s;
    HRESULT hr = reader_->ReadSample(stream, 0, &actual, &read_flags, &time, s.put());
    seek_unread_ = false;
    if (actual_stream) *actual_stream = actual;
    if (flags) *flags = read_flags;
    if (timestamp) *timestamp = time;
    if (s) *sample = std::make_unique<mf_sample>(std::move(s));
    return static_cast<hresult>(hr);
  }

  hresult set_current_position(std::int64_t position) override {
    PROPVARIANT at;
    PropVariantInit(&at);
    at.vt = VT_I8;
    at.hVal.QuadPart = position;
    HRESULT hr = reader_->SetCurrentPosition(GUID_NULL, at);
    PropVariantClear(&at);
    if (SUCCEEDED(hr)) seek_unread_ = true;
    return static_cast<hresult>(hr);
  }

  hresult duration(std::uint64_t* value) override {
    PROPVARIANT v;
    PropVariantInit(&v);
    HRESULT hr = reader_->GetPresentationAttribute(MF_SOURCE_READER_MEDIASOURCE, MF_PD_DURATION, &v);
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
    if (SUCCEEDED(descriptor->GetAllocatedString(MF_SD_LANGUAGE, &text, &length)) && text) {
      language->assign(utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), length)));
      CoTaskMemFree(text);
    }
    return s_ok;
  }

  // Releasing this reader right after a seek, with no read since, has crashed inside the media
  // source's shutdown (seen under Wine); one read settles the source first.
  ~mf_source_reader() override {
    if (!seek_unread_) return;
    DWORD actual = 0, flags = 0;
    LONGLONG time = 0;
    com_ptr<IMFSample> s;
    reader_->ReadSample(MF_SOURCE_READER_ANY_STREAM, 0, &actual, &flags, &time, s.put());
  }

 private:
  hresult first_of_kind(bool video, std::uint32_t* index) {
    for (std::uint32_t i = 0;; ++i) {
      com_ptr<IMFMediaType> t;
      HRESULT hr = reader_->GetNativeMediaType(i, 0, t.put());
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
  reader->reset();
  if (!media_platform_started()) return e_fail;
  const media_foundation_functions& mf = media_foundation();
  com_ptr<IMFAttributes> attributes;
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
