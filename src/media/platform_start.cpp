/*
 * Starts the media platform or creates an image factory, and turns a failure into a recorded error
 * whose code is returned, with 0 meaning success. Both entry points pass a start_failure to the
 * platform call, and the step it brings back selects the error and message.
 */
#include "media/platform_start.h"

#include "media/errors.h"
#include "media/system_texts.h"

namespace vortaline::media {
namespace {

int record_start_failure(hresult hr, const start_failure& failure) {
  switch (failure.step) {
    case start_step::com:
      return record_error(err_interno, hr, "não foi possível iniciar o COM");
    case start_step::library:
      // The name may be null, so "?" stands in to give the message a string in every case.
      return record_error(err_sem_media_foundation, hr, platform_texts().platform_library_missing,
                          failure.name ? failure.name : "?", platform_hint());
    case start_step::entry_point:
      return record_error(err_sem_media_foundation, hr, platform_texts().platform_entry_point_missing,
                          failure.name ? failure.name : "?");
    case start_step::image_component:
      return record_error(err_sem_decodificador_imagem, hr, "%s", platform_texts().image_component_not_started);
    // These steps have no message of their own and share the general one after the switch.
    case start_step::startup:
    case start_step::none:
      break;
  }
  return record_error(err_sem_media_foundation, hr, "o Media Foundation não iniciou");
}

}  // namespace

int require_media_platform() {
  start_failure failure;
  hresult hr = start_media_platform(&failure);
  return failed(hr) ? record_start_failure(hr, failure) : 0;
}

int require_image_factory(std::unique_ptr<image_factory>* factory) {
  start_failure failure;
  hresult hr = create_image_factory(factory, &failure);
  if (!failed(hr)) return 0;
  // Drops whatever the failed call may have left, so callers never see a factory beside an error.
  factory->reset();
  // Without this, a failure that names no step would be reported as a Media Foundation error
  // instead of an imaging one.
  if (failure.step == start_step::none) failure.step = start_step::image_component;
  return record_start_failure(hr, failure);
}

}  // namespace vortaline::media
