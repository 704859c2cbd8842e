#pragma once
// Colour: embedded profiles converted to sRGB or to the colours a picture is drawn in (lcms2), the
// text form #rrggbb, WCAG luminance and contrast, HSL, lightness matching, dominant and changed
// colours, and colour grades.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/color_grade.hpp"
#include "json/describe.hpp"
#include "media/decoded.hpp"
#include "media/error.hpp"
#include "media/image.hpp"
#include "media/picture_space.hpp"

namespace media {

// What happened to a picture's colours: no profile (taken as sRGB), converted from its profile, or
// a profile present but not applied.
enum class ColorHandling : std::uint8_t { AssumedSrgb, ConvertedToSrgb, ProfileIgnored };

// Converts 8-bit RGB pixels in place from the embedded profile to sRGB (perceptual intent). No
// profile: AssumedSrgb. A profile that does not read whole (by OwnProfile's rule, media/decoded.hpp)
// or gives no transform to sRGB (a CMYK or grey profile, say), or a colour library that cannot be
// loaded (media/libraries.hpp): ProfileIgnored, pixels unchanged.
ColorHandling convert_to_srgb(Image& rgb, const std::optional<std::string>& icc);
// The same for 8-bit RGB pixels that each hold one grey (r = g = b: a grey picture laid out as RGB)
// and a grey profile: each of the 256 levels through lcms2's exact pipeline once, each pixel by its
// first channel. A profile that is not grey, or gives no transform: ProfileIgnored.
ColorHandling convert_grey_to_srgb(Image& rgb, const std::optional<std::string>& icc);

// A new colour library profile (an lcms2 cmsHPROFILE, which its taker closes) of a grey of sRGB's
// tone curve, its white D50's: the grey whose level v is sRGB's (v, v, v), that grey pictures and
// documents without a profile of their own are in. Null where it cannot be made. For a caller that
// has loaded the colour library.
void* srgb_grey_profile();
// The CMYK profile a CMYK picture without one of its own is read through, as CMYK documents are.
inline constexpr const char* kDefaultCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// A decoded picture (1 to 4 channels of 8 or 16 bits, or four of CMYK) in `space`, as RGBA of the
// space's depth (a grey space's levels held as r = g = b), its alpha kept. Its colours are read
// through its own profile where it carries one of its colours (grey for one or two channels, RGB
// for three or four, CMYK for CMYK), else through the profile their kind is taken in without one
// (sRGB, sRGB's grey, kDefaultCmykProfile), and converted by lcms2, perceptually. A picture of no
// profile of its own in its kind's own space (sRGB, or a grey one in sRGB's grey or sRGB) only
// takes the space's layout, without the colour library. Decode where the colour library cannot be
// loaded (load_library's sentence), where a CMYK picture has no usable profile, or where the space's
// profile gives no transform.
// What became of its own profile is put in `own` where given.
MediaResult<Image> picture_in_space(Decoded decoded, const PictureSpace& space, OwnProfile* own = nullptr);

// "#rrggbb" in lower case.
std::string hex_color(Rgb c);
// White space trimmed, every leading "#" removed, then exactly six hexadecimal digits of either case.
std::optional<Rgb> hex_color_parse(std::string_view text);
// WCAG relative luminance, 0..1.
double relative_luminance(Rgb c);
// WCAG contrast ratio, 1..21, symmetric.
double contrast_ratio(Rgb a, Rgb b);
// Hue, saturation and lightness in 0..1 to RGB.
Rgb hsl_to_rgb(double h, double s, double l);
// The colour's hue and saturation at the lightness whose luminance is about the reference's; the
// colour itself when the two luminances differ by less than 0.2.
Rgb match_luminance(Rgb colour, Rgb reference);
// The mean colour of the most frequent 16-level bucket among about 40000 samples of the rectangle
// (clipped to the picture; the first three channels of each pixel are taken). None when the
// rectangle lies outside.
std::optional<Rgb> dominant_color(const Image& img, PixelRect r);
// The dominant colour of `a` where `b` differs from it by 24 or more (sum of channel differences);
// none for different sizes or no such pixel.
std::optional<Rgb> changed_color(const Image& a, const Image& b);

// A colour grade on an 8-bit RGB picture, in place; the neutral grade does nothing.
void apply_grade(Image& rgb, const core::ColorGrade& grade);

}  // namespace media

template <>
struct pjson::DescribeEnum<media::ColorHandling> {
  static constexpr auto desc =
      pjson::enumeration<media::ColorHandling>("ColorHandling", "assumed_srgb", "converted_to_srgb", "profile_ignored");
};
