#pragma once
// Bringing the media platform up, once per process: COM and Media Foundation on Windows (loaded
// at run time from the system folder), FFmpeg's libraries on Linux (linked). Failures come back
// as an HRESULT and the step that failed; the converter turns them into its errors and messages
// (media/platform_start.h).
#include <string>

#include "media/platform/hresult.h"

namespace vortaline::media {

// What stopped the platform (or its imaging component) from starting.
enum class start_step {
  none,
  com,              // COM did not initialise
  library,          // a library is missing; `name` is its file name
  entry_point,      // a library lacks an entry point; `name` is the entry point
  startup,          // the media platform's own start failed
  image_component,  // the imaging component could not be made
};
struct start_failure {
  start_step step = start_step::none;
  const char* name = nullptr;
};

// s_ok once the platform is started (later calls do nothing); otherwise the failing HRESULT,
// with `failure` telling which step failed.
hresult start_media_platform(start_failure* failure);
bool media_platform_started();
// Called by the exit sequence: stops the platform when it was started.
void stop_media_platform();

// The Windows version as "major.minor.build" (RtlGetVersion); empty where there is none.
std::string windows_version_text();

// A Windows edition sold without the media components ("N").
bool is_n_edition();
// The sentence that ends every message about a missing component.
const char* platform_hint();

// The two hint sentences and the edition test's table, shared by both platforms.
extern const char n_edition_hint[];
extern const char update_hint[];
bool is_n_product_type(unsigned long product_type);

}  // namespace vortaline::media
