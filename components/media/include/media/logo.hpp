#pragma once
// A brand's logo stamped in a corner of produced pictures: the placement and its checks, the logo
// rectangle, the quietest-corner choice, the plate behind a logo that would not stand out, the
// sample logo, and SVG logos rendered to pixels.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "media/canvas.hpp"
#include "media/geometry.hpp"
#include "media/image.hpp"

namespace media {

enum class Corner : std::uint8_t { TopLeft, TopRight, BottomLeft, BottomRight, Auto };

// Part of the brand identity record (declared with the identity commands).
struct LogoPlacement {
  Corner corner = Corner::BottomRight;
  std::uint8_t width_pct = 0;   // logo width, percent of the picture width
  std::uint8_t margin_pct = 0;  // clear space, percent of the picture width
  friend bool operator==(const LogoPlacement&, const LogoPlacement&) = default;
};

// width_pct 5..40 and margin_pct 0..15.
bool is_valid_logo_placement(const LogoPlacement& p) noexcept;

// The logo's rectangle on a W × H picture for a logo of lw0 × lh0; Auto counts as BottomRight.
PixelRect logo_rect(std::uint32_t width, std::uint32_t height, std::uint32_t logo_w, std::uint32_t logo_h,
                    const LogoPlacement& p) noexcept;
// The standard deviation of the luma of about 6000 samples around the logo's rectangle in `corner`
// (grown by a tenth of the logo on each side); the largest finite double without a sample.
double corner_busyness(const Image& picture, std::uint32_t logo_w, std::uint32_t logo_h, const LogoPlacement& p,
                       Corner corner);

// A square RGBA sample logo of concentric rings, side min(2048, max(64, size)).
Image sample_logo(Rgb colour, std::uint32_t size);

// Stamps `logo` on `picture` and saves the result as a new JPEG in `folder`; the source is not
// changed. An invalid placement is InvalidCanvas before any file is read.
MediaResult<Rendered> place_logo(const std::filesystem::path& picture, const std::filesystem::path& logo,
                                 const LogoPlacement& p, const std::filesystem::path& folder, int quality);

// An SVG logo (at most 4,194,304 bytes, else TooLarge) rendered from memory so that its longer side
// is `size` (raised to 16, lowered to 4096) and the other in proportion, at least 1; straight
// RGBA. SVG that does not parse is UnsupportedFormat. No reference of the SVG reaches a file.
MediaResult<Image> render_svg_logo(std::string_view svg, std::uint32_t size);

}  // namespace media
