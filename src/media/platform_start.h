#pragma once
// The media platform started for a command: the platform's failures recorded as the converter's
// errors, with their messages.
#include <memory>

#include "media/platform/imaging.h"

namespace vortaline::media {

// 0 once the media platform is started; otherwise the recorded error's code (SEM_MEDIA_FOUNDATION,
// or INTERNO when COM failed).
int require_media_platform();

// 0 with a new imaging factory; otherwise the recorded error's code (SEM_DECODIFICADOR_IMAGEM, or
// INTERNO when COM failed).
int require_image_factory(std::unique_ptr<image_factory>* factory);

}  // namespace vortaline::media
