#pragma once
// Media Foundation's objects behind the interface's: media types and attribute stores converted
// both ways, and Media Foundation's samples and buffers as the interface's. Shared by the
// reader and the writer, so a sample read from one goes to the other without a copy.
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>

#include <memory>

#include "media/platform/com_ptr_win.h"
#include "media/platform/media_types.h"
#include "media/platform/samples.h"

namespace vortaline::media {

// Every attribute of the table that `in` holds, into `out` (cleared first).
void from_windows_type(IMFAttributes* in, media_type* out);
// A new Media Foundation media type with the attributes of `in`.
hresult to_windows_type(const media_type& in, com_ptr<IMFMediaType>* out);
// A new attribute store (room for `size` items) with the attributes of `in`: encoder settings.
hresult to_windows_attributes(const media_type& in, UINT32 size, com_ptr<IMFAttributes>* out);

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

  IMFSample* get() const { return sample_.get(); }

 private:
  com_ptr<IMFSample> sample_;
};


// The Media Foundation sample behind `sample`: its own when it came from Media Foundation,
// otherwise a new one with a copy of its bytes, time and duration.
hresult to_windows_sample(media_sample& sample, com_ptr<IMFSample>* out);

}  // namespace vortaline::media
