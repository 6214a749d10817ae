/*
 * Moves media types, attribute stores and samples between the interface's own form and Media
 * Foundation's. One table pairs the interface's keys with Windows' GUIDs and value kinds, and both
 * directions walk it: from_windows_type reads a Windows store through it, and copy_attributes
 * fills one for to_windows_type and to_windows_attributes. A key without a row is dropped in
 * either direction, with no error. Samples take a separate path: to_windows_sample hands back the
 * Windows sample inside an mf_sample, and copies the bytes of other samples into a new memory
 * buffer.
 */
#include "media/platform/mf_objects_win.h"

#include <codecapi.h>
#include <mfreadwrite.h>

#include <cstring>
#include <vector>

#include "media/platform/media_foundation_win.h"

namespace vortaline::media {
namespace {

// The codec API's encoder settings (the H.264 encoder's properties).
const GUID codecapi_rate_control_mode{0x1c0608e9, 0x370c, 0x4710, {0x8a, 0x58, 0xcb, 0x61, 0x81, 0xc4, 0x24, 0x23}};
const GUID codecapi_mean_bit_rate{0xf7222374, 0x2144, 0x4815, {0xb5, 0x50, 0xa3, 0x7f, 0x8e, 0x12, 0xee, 0x52}};
const GUID codecapi_quality_vs_speed{0x98332df8, 0x03cd, 0x476b, {0x89, 0xfa, 0x3f, 0x9e, 0x44, 0x2d, 0xec, 0x9f}};
const GUID codecapi_gop_size{0x95f31b26, 0x95a4, 0x41aa, {0x93, 0x03, 0x24, 0x6a, 0x7f, 0xc6, 0xee, 0xf1}};

// Selects the getter and setter for a row. Media Foundation's getters fail when the stored type
// differs, so a row with the wrong kind reads as if the attribute were absent.
enum class attribute_kind { guid_value, u32_value, u64_value, blob_value };
struct attribute_row {
  media_key key;
  const GUID* windows_key;
  attribute_kind kind;
};

// Frame size, frame rate and aspect ratio are pairs of 32-bit numbers that Media Foundation packs
// into one 64-bit value, the first in the high half: 1920x1080 is 0x0000078000000438. They pass
// through here still packed.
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
    {media_key::rate_control_mode, &codecapi_rate_control_mode, attribute_kind::u32_value},
    {media_key::mean_bit_rate, &codecapi_mean_bit_rate, attribute_kind::u32_value},
    {media_key::quality_vs_speed, &codecapi_quality_vs_speed, attribute_kind::u32_value},
    {media_key::gop_size, &codecapi_gop_size, attribute_kind::u32_value},
};

}  // namespace

// An attribute that `in` lacks, or holds with another type, is left unset in `out`; the caller
// gets no error for it.
void from_windows_type(IMFAttributes* in, media_type* out) {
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
        // Leaves the switch only; the loop goes on with the next row.
        if (FAILED(in->GetBlobSize(*row.windows_key, &size))) break;
        std::vector<std::uint8_t> bytes(size);
        if (SUCCEEDED(in->GetBlob(*row.windows_key, bytes.data(), size, &size))) out->set_blob(row.key, bytes);
        break;
      }
    }
  }
}

namespace {

// Every attribute of `in` that the table knows, set on `out`.
hresult copy_attributes(const media_type& in, IMFAttributes* out) {
  // Stays S_OK over rows that `in` does not hold. The check after the switch returns at the first
  // setter that fails, and the rows before it stay set on `out`.
  HRESULT hr = S_OK;
  for (const auto& row : attribute_table) {
    switch (row.kind) {
      case attribute_kind::guid_value: {
        guid g;
        if (in.get_guid(row.key, g) == s_ok) hr = out->SetGUID(*row.windows_key, to_windows_guid(g));
        break;
      }
      case attribute_kind::u32_value: {
        std::uint32_t v;
        if (in.get_u32(row.key, v) == s_ok) hr = out->SetUINT32(*row.windows_key, v);
        break;
      }
      case attribute_kind::u64_value: {
        std::uint64_t v;
        if (in.get_u64(row.key, v) == s_ok) hr = out->SetUINT64(*row.windows_key, v);
        break;
      }
      case attribute_kind::blob_value: {
        std::vector<std::uint8_t> v;
        if (in.get_blob(row.key, v) == s_ok) hr = out->SetBlob(*row.windows_key, v.data(), static_cast<UINT32>(v.size()));
        break;
      }
    }
    if (FAILED(hr)) return static_cast<hresult>(hr);
  }
  return s_ok;
}

}  // namespace

// When copying fails, `*out` still holds the partly filled type, so callers must go by the result
// and not by the pointer.
hresult to_windows_type(const media_type& in, com_ptr<IMFMediaType>* out) {
  HRESULT hr = media_foundation().create_media_type(out->put());
  if (FAILED(hr)) return static_cast<hresult>(hr);
  return copy_attributes(in, out->get());
}

// `size` is the initial capacity for Media Foundation, not a limit on the number of attributes.
hresult to_windows_attributes(const media_type& in, UINT32 size, com_ptr<IMFAttributes>* out) {
  HRESULT hr = media_foundation().create_attributes(out->put(), size);
  if (FAILED(hr)) return static_cast<hresult>(hr);
  return copy_attributes(in, out->get());
}

hresult to_windows_sample(media_sample& sample, com_ptr<IMFSample>* out) {
  if (auto* own = dynamic_cast<mf_sample*>(&sample)) {
    // This reference is the one `*out` holds. The caller shares the object with `sample`, so a
    // time set through one shows in the other.
    own->get()->AddRef();
    out->reset(own->get());
    return s_ok;
  }
  const media_foundation_functions& mf = media_foundation();
  std::shared_ptr<media_buffer> bytes;
  hresult result = sample.contiguous_buffer(&bytes);
  if (failed(result)) return result;
  std::uint8_t* data = nullptr;
  std::uint32_t length = 0;
  if (failed(result = bytes->lock(&data, nullptr, &length))) return result;
  com_ptr<IMFMediaBuffer> buffer;
  // A sample of 0 bytes gets a 1-byte buffer, whose current length is then set to 0, so it still
  // arrives empty.
  HRESULT hr = mf.create_memory_buffer(length ? length : 1, buffer.put());
  if (SUCCEEDED(hr)) {
    BYTE* target = nullptr;
    hr = buffer->Lock(&target, nullptr, nullptr);
    if (SUCCEEDED(hr)) {
      if (length) std::memcpy(target, data, length);
      buffer->Unlock();
      // A new memory buffer starts with a current length of 0; without this call the copied bytes
      // would not count as content.
      hr = buffer->SetCurrentLength(length);
    }
  }
  // Runs before `hr` is tested, so the source buffer is unlocked on the failing paths too.
  bytes->unlock();
  if (FAILED(hr)) return static_cast<hresult>(hr);
  hr = mf.create_sample(out->put());
  if (FAILED(hr)) return static_cast<hresult>(hr);
  hr = (*out)->AddBuffer(buffer.get());
  if (FAILED(hr)) return static_cast<hresult>(hr);
  std::int64_t value = 0;
  // Time and duration are optional: one that the source cannot give stays unset on the new sample.
  if (sample.sample_time(&value) == s_ok) (*out)->SetSampleTime(value);
  if (sample.sample_duration(&value) == s_ok) (*out)->SetSampleDuration(value);
  return s_ok;
}

}  // namespace vortaline::media
