#pragma once
// The first frame of an animated WebP as its canvas shows it, decoded by libwebp at the size it is
// wanted: the frame's own data scaled as it is decoded and laid on a transparent canvas shrunk
// alike, so that a small frame on a large canvas costs the shrunk canvas, not the canvas whole.

#include <cstdint>
#include <string_view>

#include "direct_decode.hpp"
#include "media/error.hpp"

namespace media::direct {

// Whether the bytes are an animated WebP (its extended header says so).
bool animated_webp(std::string_view bytes) noexcept;

// The first frame of an animated WebP on its canvas, as 8-bit RGBA, the canvas shrunk by `factor`
// on both sides (rounded to the nearest pixel, at least one) and the frame with it. `limits` bound
// the canvas's sides as stored and the bytes of the picture given. Not an animated WebP, or its
// data damaged, is Decode.
MediaResult<Raw> first_webp_frame(std::string_view bytes, std::uint32_t factor, DecodeLimits limits);

}  // namespace media::direct
