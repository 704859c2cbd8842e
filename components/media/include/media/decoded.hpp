#pragma once
// A decoded picture as the decoders hand it over (its samples, the colour profile it carries) and
// the limits decoding is held within: what decoding (media/codec.hpp) makes and colour
// (media/color.hpp) takes, so that neither needs the other's header for it.

#include <cstdint>
#include <optional>
#include <string>

#include "media/image.hpp"

namespace media {

struct DecodeLimits {
  std::uint32_t max_width = 0;   // 0: no limit
  std::uint32_t max_height = 0;  // 0: no limit
  std::uint64_t max_bytes = 0;   // the decoded samples; 0: no limit
};
// The limits of `decode_picture_file` and `decode_picture_bytes`: 20000 × 20000 pixels, 1 GiB.
inline constexpr DecodeLimits kPictureLimits{20000, 20000, 1073741824};
// The limits of `load_rgba`: 512 MiB, no size limit.
inline constexpr DecodeLimits kRgbaLimits{0, 0, 536870912};

// What became of a picture's own colour profile as it was taken into a space (media/color.hpp's
// picture_in_space): it had none, it was used, or it was not and its colours were read as those of
// a picture without one. One rule for every format: a profile's bytes are those its header tells
// (bytes past them are not its own), and it is not used where it does not read whole (its header
// telling more bytes than it holds, a header or tables cut short or damaged, a profile its decoder
// refused for that) or is one of other colours than the picture's (a grey one on an RGB picture).
enum class OwnProfile : std::uint8_t { None, Used, NotUsed };

struct Decoded {
  Image image;                     // 1 to 4 channels, 8 or 16 bits, upright
  std::optional<std::string> icc;  // the embedded colour profile
  // The four channels are CMYK (0 no ink), not RGBA: only where the caller asks to read CMYK as
  // it is (decode_picture_in); the other decoders give a CMYK picture in sRGB.
  bool cmyk = false;
  // The file holds a colour profile its decoder did not give: libpng refuses a PNG's whose header
  // tells more bytes than the chunk holds, or is not well formed, and reads the picture without it.
  bool profile_refused = false;
};

}  // namespace media
