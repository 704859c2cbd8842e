#pragma once
// The PNG writer of the drawn pictures (the saved render, previews, test renders): the media
// component's setting for pictures drawn from documents.

#include <string>

#include "layers/error.hpp"
#include "media/image.hpp"

namespace layers::detail {

// An 8-bit RGBA picture as PNG bytes, without metadata; an opaque picture is written without alpha.
// On `threads` threads (0: as many as the machine has, up to 8).
LayersResult<std::string> encode_png(const media::Image& rgba, unsigned threads);

}  // namespace layers::detail
