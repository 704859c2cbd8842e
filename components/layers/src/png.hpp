#pragma once
// The PNG writer of the drawn pictures (the saved render, previews, test renders): the media
// component's setting for pictures drawn from documents.

#include <filesystem>

#include "layers/error.hpp"
#include "media/image.hpp"

namespace layers::detail {

// An 8-bit RGBA picture written as PNG, without metadata, to `path` (through a temporary file in
// its folder, flushed, then renamed over it), its bytes written as they are made: the encoded
// picture is held once, in its compressed pieces. An opaque picture is written without alpha. On
// `threads` threads (0: as many as the machine has, up to 8). Encode when it cannot be encoded, Io
// when it cannot be written; the target keeps what it had.
LayersResult<void> write_png(const media::Image& rgba, const std::filesystem::path& path, unsigned threads);

}  // namespace layers::detail
