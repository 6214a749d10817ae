#pragma once
// Bringing the media platform up, once per process: COM and Media Foundation on Windows (loaded
// at run time from the system folder), FFmpeg's libraries on Linux (linked). Failures are
// recorded as the converter's errors and returned as their codes.
#include <atomic>
#include <memory>

#include "media/platform/imaging.h"
#include "media/platform/platform.h"

namespace vortaline::media {

// Raised while the capability probe runs a test encode.
extern std::atomic<bool> probe_mode;

int init_com();
int load_media_foundation();
bool media_foundation_started();
// Called by the exit sequence: shuts Media Foundation down when it was started.
void shutdown_media_foundation();

// A Windows edition sold without the media components ("N").
bool is_n_edition();
// The sentence that ends every message about a missing component.
const char* platform_hint();
// True when the platform lists at least one transform for the type, matched as input
// (decoders) or output (encoders).
bool mft_listed(const guid& category, const guid& major, const guid& subtype, transform_match match);
// Creates an imaging factory; records SEM_DECODIFICADOR_IMAGEM on failure.
int create_wic_factory(std::unique_ptr<image_factory>* factory);

// The two hint sentences and the edition test's table, shared by both platforms.
extern const char n_edition_hint[];
extern const char update_hint[];
bool is_n_product_type(unsigned long product_type);

}  // namespace vortaline::media
