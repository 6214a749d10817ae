// The sink writer on this platform. Not built yet.
#include "media/platform/sink_writer.h"

namespace vortaline::media {

hresult create_sink_writer(const os_string&, const sink_writer_options&, std::unique_ptr<sink_writer>* writer,
                           sink_writer_step* failed_step) {
  if (failed_step) *failed_step = sink_writer_step::writer;
  writer->reset();
  return e_notimpl;
}

}  // namespace vortaline::media
