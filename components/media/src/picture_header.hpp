#pragma once
// The headers of PNG, JPEG and WebP files read by hand, without a codec library: the chunks before a
// PNG's image data, the segments before a JPEG's first scan, a WebP's first chunks. Every length is
// checked against the bytes before it is followed.

#include <optional>
#include <string_view>

#include "media/codec.hpp"

namespace media::header {

// None where the bytes are no well-formed header of the format.
std::optional<PictureHeader> png(std::string_view bytes) noexcept;
std::optional<PictureHeader> jpeg(std::string_view bytes) noexcept;
std::optional<PictureHeader> webp(std::string_view bytes) noexcept;

}  // namespace media::header
