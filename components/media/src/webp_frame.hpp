#pragma once
// WebP pictures decoded by libwebp at the size they are wanted, scaled as they are decoded: a still
// picture by the decoder's own scaling, an animated one's first frame laid on a transparent canvas
// shrunk alike, so that a small frame on a large canvas costs the shrunk canvas, not the canvas
// whole. libwebp is loaded and its functions looked up before any is called: where it cannot be
// (a file of its name that is no library, one without the functions), each picture is refused with
// that reason and the program goes on.

#include <cstdint>
#include <string_view>

#include "direct_decode.hpp"
#include "media/error.hpp"

namespace media::direct {

// Whether the bytes are an animated WebP (its extended header says so).
bool animated_webp(std::string_view bytes) noexcept;

// The first frame of an animated WebP on its canvas, as 8-bit RGBA, the canvas shrunk by `factor`
// on both sides (rounded to the nearest pixel, at least one) and the frame with it. `limits` bound
// the canvas's sides as stored and the bytes of the picture given. Not an animated WebP, one whose
// header the picture header refuses (a frame chunk telling another size than its bitstream's), or
// its data damaged, is Decode.
MediaResult<Raw> first_webp_frame(std::string_view bytes, std::uint32_t factor, DecodeLimits limits);

// A still WebP as 8-bit RGB, or RGBA where it tells it has alpha, shrunk by `factor` on both sides
// (rounded to the nearest pixel, at least one) by libwebp's scaling as it is decoded, with its
// profile and its first EXIF block. Limits and errors as first_webp_frame.
MediaResult<Raw> still_webp(std::string_view bytes, std::uint32_t factor, DecodeLimits limits);

}  // namespace media::direct
