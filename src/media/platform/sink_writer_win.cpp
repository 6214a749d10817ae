// The sink writer on Media Foundation: a thin pass-through to IMFSinkWriter, with the media types
// and encoder settings converted to Windows' attribute stores. Samples read from Media
// Foundation's reader go to the writer as they are.
#include <windows.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include "media/platform/com_ptr_win.h"
#include "media/platform/loading.h"
#include "media/platform/media_foundation_win.h"
#include "media/platform/mf_objects_win.h"
#include "media/platform/sink_writer.h"

namespace vortaline::media {
namespace {

// The encoder settings travel in a store of their own, as the H.264 encoder expects them.
constexpr UINT32 encoder_settings_size = 6;
// An initial capacity, not a limit: an attribute store grows as needed, and create_sink_writer
// sets at most three entries.
constexpr UINT32 writer_attributes_size = 4;

// Keeps no state besides the writer, so the order of calls is left to Media Foundation to enforce:
// add streams, set their input types, begin, write samples, finalize.
class mf_sink_writer final : public sink_writer {
 public:
  explicit mf_sink_writer(com_ptr<IMFSinkWriter> writer) : writer_(std::move(writer)) {}

  // `*stream` is written only on success; the index it receives is the one the other methods take.
  hresult add_stream(const media_type& output_type, std::uint32_t* stream) override {
    if (!stream) return e_pointer;
    com_ptr<IMFMediaType> type;
    if (hresult hr = to_windows_type(output_type, &type); failed(hr)) return hr;
    DWORD index = 0;
    HRESULT hr = writer_->AddStream(type.get(), &index);
    if (SUCCEEDED(hr)) *stream = index;
    return static_cast<hresult>(hr);
  }

  hresult set_input_media_type(std::uint32_t stream, const media_type& input_type,
                               const media_type* parameters) override {
    com_ptr<IMFMediaType> type;
    if (hresult hr = to_windows_type(input_type, &type); failed(hr)) return hr;
    // Stays null when the caller passes no parameters, which SetInputMediaType accepts as no
    // encoder settings.
    com_ptr<IMFAttributes> settings;
    if (parameters) {
      if (hresult hr = to_windows_attributes(*parameters, encoder_settings_size, &settings); failed(hr)) return hr;
    }
    return static_cast<hresult>(writer_->SetInputMediaType(stream, type.get(), settings.get()));
  }

  hresult begin_writing() override { return static_cast<hresult>(writer_->BeginWriting()); }

  hresult write_sample(std::uint32_t stream, media_sample& sample) override {
    com_ptr<IMFSample> own;
    if (hresult hr = to_windows_sample(sample, &own); failed(hr)) return hr;
    return static_cast<hresult>(writer_->WriteSample(stream, own.get()));
  }

  // Marks a gap in the stream at `timestamp`, in 100-ns units, where no sample is written.
  hresult send_stream_tick(std::uint32_t stream, std::int64_t timestamp) override {
    return static_cast<hresult>(writer_->SendStreamTick(stream, timestamp));
  }

  // Destroying this object only releases the writer, so the caller must call this for the file to
  // be completed.
  hresult finalize() override { return static_cast<hresult>(writer_->Finalize()); }

 private:
  com_ptr<IMFSinkWriter> writer_;
};

}  // namespace

// `*failed_step` is set before each stage, so an early return leaves it naming the stage that
// failed: a null `writer` or a platform that is not started reports `attributes`, a failed open
// reports `writer`, and success ends with `none`.
hresult create_sink_writer(const os_string& path, const sink_writer_options& options, std::unique_ptr<sink_writer>* writer,
                           sink_writer_step* failed_step) {
  sink_writer_step ignored;
  if (!failed_step) failed_step = &ignored;
  *failed_step = sink_writer_step::attributes;
  if (!writer) return e_pointer;
  // Cleared before anything else can fail, so the caller never keeps an older writer after an
  // error.
  writer->reset();
  if (!media_platform_started()) return e_fail;
  const media_foundation_functions& mf = media_foundation();
  com_ptr<IMFAttributes> attributes;
  HRESULT hr = mf.create_attributes(attributes.put(), writer_attributes_size);
  if (FAILED(hr)) return static_cast<hresult>(hr);
  // Without this attribute the container is chosen from the extension in `path`.
  if (options.mpeg4_container) attributes->SetGUID(MF_TRANSCODE_CONTAINERTYPE, MFTranscodeContainerType_MPEG4);
  // With throttling on, WriteSample may block a caller that delivers samples faster than they are
  // processed.
  attributes->SetUINT32(MF_SINK_WRITER_DISABLE_THROTTLING, options.disable_throttling ? 1 : 0);
  attributes->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, options.hardware_transforms ? 1 : 0);
  *failed_step = sink_writer_step::writer;
  com_ptr<IMFSinkWriter> created;
  // The null byte stream makes Media Foundation create the file at `path` itself.
  hr = mf.create_sink_writer_from_url(path.c_str(), nullptr, attributes.get(), created.put());
  if (FAILED(hr)) return static_cast<hresult>(hr);
  *writer = std::make_unique<mf_sink_writer>(std::move(created));
  *failed_step = sink_writer_step::none;
  return s_ok;
}

}  // namespace vortaline::media
