/*
 * Brings decoded pictures into the colours they are drawn in, and does the smaller colour sums
 * beside that: hex text, luminance and contrast, HSL, prevailing colours and a simple grade. A
 * conversion takes the picture's own profile if it reads and its kind fits the samples, otherwise
 * a default or no conversion at all, and then runs rows through an lcms2 transform or, in
 * picture_in_space, through MatrixShaper where that applies. lcms2 is loaded on demand, so
 * detail::loaded has to succeed before the first cms call on a path; srgb_grey_profile makes no
 * such check and leaves it to its caller. lcms2 handles are plain void pointers held by
 * unique_ptr, with the deleter telling profiles from transforms.
 */
#include "media/color.hpp"

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/parallel_for.hpp"
#include "core/text.hpp"
#include "matrix_shaper.hpp"
#include "picture_libraries.hpp"

namespace media {

namespace {

// Swallows lcms2's messages; failures are noticed here by the null handles its calls return.
void silent(cmsContext, cmsUInt32Number, const char*) {}

struct ProfileClose {
  void operator()(void* p) const noexcept {
    if (p) cmsCloseProfile(p);
  }
};
// Kept apart from ProfileClose because both handles are void pointers: the deleter type is all
// that stops a transform from being closed as a profile.
struct TransformClose {
  void operator()(void* p) const noexcept {
    if (p) cmsDeleteTransform(p);
  }
};

// The most frequent (R>>4, G>>4, B>>4) bucket of the samples that `each` feeds, as its mean colour.
class Buckets {
 public:
  // The top four bits of each channel form a 12-bit index: (200, 100, 50) gives 12, 6, 3 and so
  // cell 12 * 256 + 6 * 16 + 3 = 3171. The full bytes are summed, so the mean keeps the detail the
  // index drops.
  void add(const std::uint8_t* p) {
    auto& b = cells_[static_cast<std::size_t>((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4))];
    ++b.n;
    b.r += p[0];
    b.g += p[1];
    b.b += p[2];
  }
  // The strict comparison lets the lowest index win a tie. With no samples added there is no
  // winner, which also keeps the divisions below from dividing by zero.
  std::optional<Rgb> winner() const {
    const Cell* best = nullptr;
    for (const auto& c : cells_)
      if (c.n > 0 && (best == nullptr || c.n > best->n)) best = &c;
    if (best == nullptr) return std::nullopt;
    return Rgb{static_cast<std::uint8_t>(best->r / best->n), static_cast<std::uint8_t>(best->g / best->n),
               static_cast<std::uint8_t>(best->b / best->n)};
  }

 private:
  struct Cell {
    std::uint64_t n = 0, r = 0, g = 0, b = 0;
  };
  // One cell for each 12-bit index, 4096 * 32 bytes = 128 KiB in all, which is why the users of
  // this class put it on the heap.
  std::array<Cell, 4096> cells_{};
};

// Undoes the sRGB curve, giving light from 0 to 1. For 8-bit input the cut falls between 10
// (0.0392, straight part) and 11 (0.0431, power part).
double linear(std::uint8_t c) {
  const double v = c / 255.0;
  return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// One channel of an HSL colour, with t in turns: it climbs from p to q over the first sixth, stays
// at q up to a half, falls back to p by two thirds and stays there. t is wrapped only once, so it
// must lie between -1 and 2; a hue from 0 to 1 shifted by a third does.
double hue_channel(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

std::uint8_t round_float(float v) {
  const float r = std::round(v);  // half away from zero
  // The clamp comes before the cast because converting a float outside the byte's range is
  // undefined: -3 becomes 0 and 300 becomes 255.
  return static_cast<std::uint8_t>(std::clamp(r, 0.0F, 255.0F));
}

}  // namespace

namespace {

// A picture's own profile as it is read, in every format alike: the bytes its header tells, where
// it tells at least a header and its tag count and no more than the bytes held (one that tells
// more is cut short, as the PNG decoder finds it); bytes past them are not the profile's.
std::unique_ptr<void, ProfileClose> open_own_profile(std::string_view icc) {
  // An ICC header is 128 bytes and the tag count after it takes 4.
  constexpr std::size_t kHeaderAndCount = 132;
  if (icc.size() < kHeaderAndCount) return nullptr;
  std::uint32_t told = 0;
  // The profile's size is its first four bytes, big-endian: 00 00 02 0C reads as 524. The cast to
  // an unsigned byte matters where char is signed, as a byte from 0x80 up would otherwise set all
  // the higher bits.
  for (int i = 0; i < 4; ++i) told = told << 8 | static_cast<std::uint8_t>(icc[static_cast<std::size_t>(i)]);
  if (told < kHeaderAndCount || told > icc.size()) return nullptr;
  return std::unique_ptr<void, ProfileClose>(cmsOpenProfileFromMem(icc.data(), told));
}

// The embedded profile of an 8-bit RGB picture when it is one of `space`'s colours.
// None where the colour library cannot be loaded.
std::unique_ptr<void, ProfileClose> profile_of(const Image& rgb, const std::string& icc, cmsColorSpaceSignature space) {
  if (!detail::loaded({detail::Library::Colour})) return nullptr;
  // A static initialiser, so the handler is set once even with several threads calling; it stands
  // after the load check because it already calls into the library.
  static const bool quiet = [] {
    cmsSetLogErrorHandler(&silent);
    return true;
  }();
  (void)quiet;
  // Both callers walk the rows as three bytes a pixel, so other layouts are turned away here.
  if (rgb.channels() != 3 || rgb.depth() != 8 || icc.empty()) return nullptr;
  auto in = open_own_profile(icc);
  if (!in || cmsGetColorSpace(in.get()) != space) return nullptr;
  return in;
}

}  // namespace

// For a grey picture already spread over three channels: only the first byte of a pixel is read as
// its level. All 256 levels go through the transform once and the pixels are then looked up, so
// the cost of lcms2 does not grow with the picture. When the profile is absent or unusable the
// pixels stay untouched.
ColorHandling convert_grey_to_srgb(Image& rgb, const std::optional<std::string>& icc) {
  if (!icc) return ColorHandling::AssumedSrgb;
  auto in = profile_of(rgb, *icc, cmsSigGrayData);
  if (!in) return ColorHandling::ProfileIgnored;
  std::unique_ptr<void, ProfileClose> srgb(cmsCreate_sRGBProfile());
  std::unique_ptr<void, TransformClose> xf(cmsCreateTransform(in.get(), TYPE_GRAY_8, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL,
                                                              cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
  if (!xf) return ColorHandling::ProfileIgnored;
  std::array<std::uint8_t, 256> levels{};
  std::array<std::uint8_t, 256 * 3> table{};
  for (std::size_t v = 0; v < levels.size(); ++v) levels[v] = static_cast<std::uint8_t>(v);
  cmsDoTransform(xf.get(), levels.data(), table.data(), 256);
  for (std::uint32_t y = 0; y < rgb.height(); ++y) {
    std::uint8_t* p = rgb.row(y);
    // Level 100 takes bytes 300 to 302 of the table. The index is worked out before the copy
    // overwrites p[0].
    for (std::uint32_t x = 0; x < rgb.width(); ++x, p += 3) std::memcpy(p, &table[std::size_t{p[0]} * 3], 3);
  }
  return ColorHandling::ConvertedToSrgb;
}

// Converts each row onto itself, which works because source and destination pixels are both three
// bytes. As with the grey variant, the return value tells whether the pixels were changed.
ColorHandling convert_to_srgb(Image& rgb, const std::optional<std::string>& icc) {
  if (!icc) return ColorHandling::AssumedSrgb;
  auto in = profile_of(rgb, *icc, cmsSigRgbData);
  if (!in) return ColorHandling::ProfileIgnored;
  std::unique_ptr<void, ProfileClose> srgb(cmsCreate_sRGBProfile());
  std::unique_ptr<void, TransformClose> xf(
      cmsCreateTransform(in.get(), TYPE_RGB_8, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL, 0));
  if (!xf) return ColorHandling::ProfileIgnored;
  for (std::uint32_t y = 0; y < rgb.height(); ++y) cmsDoTransform(xf.get(), rgb.row(y), rgb.row(y), rgb.width());
  return ColorHandling::ConvertedToSrgb;
}

// Returns an open profile that the caller must close with cmsCloseProfile, or null on failure.
void* srgb_grey_profile() {
  // lcms2's type 4 curve takes these as g, a, b, c, d: (a * x + b)^g from d upwards and c * x
  // below it, which is the sRGB curve from encoded value to light.
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  if (!curve) return nullptr;
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  // The profile holds its own copy of the curve, so this one is freed whether or not the profile
  // was made.
  cmsFreeToneCurve(curve);
  return p;
}

namespace {

using Profile = std::unique_ptr<void, ProfileClose>;

// The grey a picture without a profile is in.
Profile srgb_grey() { return Profile(srgb_grey_profile()); }

// Gives an empty pointer for empty text, and otherwise hands lcms2 the whole buffer without
// weighing the size its header tells.
Profile open_profile(std::string_view icc) {
  return Profile(icc.empty() ? nullptr : cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size())));
}

// The picture's samples as RGBA of `depth` bits, its colours as they are (a grey repeated).
Image rgba_of(Image img, std::uint8_t depth) {
  if (depth == 8) return convert(std::move(img), 4);
  if (img.channels() == 4 && img.depth() == 16) return img;
  const std::uint8_t ch = img.channels();
  const bool wide = img.depth() == 16, alpha = img.has_alpha();
  Image out = Image::unfilled(img.width(), img.height(), 4, 16);
  for (std::uint32_t y = 0; y < img.height(); ++y) {
    const std::uint8_t* in = img.row(y);
    auto* o = reinterpret_cast<std::uint16_t*>(out.row(y));
    for (std::uint32_t x = 0; x < img.width(); ++x, o += 4) {
      std::uint16_t s[4] = {0, 0, 0, 0};
      for (std::uint8_t c = 0; c < ch; ++c) {
        // A copy of two bytes reads the 16-bit sample without needing an aligned pointer.
        if (wide) std::memcpy(&s[c], in + (std::size_t{x} * ch + c) * 2, 2);
        else s[c] = static_cast<std::uint16_t>(in[std::size_t{x} * ch + c] * 257);
      }
      // Grey with alpha has ch = 2 and so one colour, s[0], repeated three times; its alpha is
      // s[1]. The factor 257 above maps 255 to exactly 65535, so an opaque 8-bit alpha stays
      // opaque.
      const std::uint8_t colours = alpha ? ch - 1 : ch;
      for (int c = 0; c < 3; ++c) o[c] = s[colours == 1 ? 0 : c];
      o[3] = alpha ? s[ch - 1] : 65535;
    }
  }
  return out;
}

cmsUInt32Number picture_format(std::uint8_t channels, bool cmyk, bool wide) {
  // Tested before the channel count, since CMYK and RGBA both have four channels.
  if (cmyk) return wide ? TYPE_CMYK_16 : TYPE_CMYK_8;
  switch (channels) {
    case 1: return wide ? TYPE_GRAY_16 : TYPE_GRAY_8;
    case 2: return wide ? TYPE_GRAYA_16 : TYPE_GRAYA_8;
    case 3: return wide ? TYPE_RGB_16 : TYPE_RGB_8;
    default: return wide ? TYPE_RGBA_16 : TYPE_RGBA_8;
  }
}

}  // namespace

// Returns RGBA of 8 or 16 bits for each picture it can handle, whatever layout came in. `own` may
// be null; otherwise it says NotUsed for a tagged picture or a refused profile until a conversion
// from the own profile has been set up, and only then Used.
MediaResult<Image> picture_in_space(Decoded decoded, const PictureSpace& space, OwnProfile* own) {
  OwnProfile ignored = OwnProfile::None;
  OwnProfile& told = own != nullptr ? *own : ignored;
  Image img = std::move(decoded.image);
  const std::uint8_t depth = space.depth == 16 ? 16 : 8;
  const std::uint8_t ch = img.channels();
  // The fourth channel of a CMYK picture is ink, so alpha has to be false there or the ink would
  // be carried over as opacity.
  const bool cmyk = decoded.cmyk && ch == 4, grey = !cmyk && ch <= 2, alpha = !cmyk && img.has_alpha();
  // A picture of no profile of its own already in the space takes only its layout.
  const bool own_space = space.kind == PictureSpace::Kind::Srgb || (grey && space.kind == PictureSpace::Kind::SrgbGrey);
  const bool tagged = decoded.icc && !decoded.icc->empty();
  told = tagged || decoded.profile_refused ? OwnProfile::NotUsed : OwnProfile::None;
  // Returns before the library is loaded, so a picture that needs no conversion does not depend on
  // lcms2 being there.
  if (img.empty() || (!tagged && !cmyk && own_space)) return rgba_of(std::move(img), depth);
  if (auto loaded = detail::loaded({detail::Library::Colour}); !loaded) return core::unexpected(loaded.error());
  static const bool quiet = [] {
    cmsSetLogErrorHandler(&silent);
    return true;
  }();
  (void)quiet;
  // Its own profile where it is one of its colours; a profile of other colours (or none that
  // reads) is as good as none.
  const cmsColorSpaceSignature kind = cmyk ? cmsSigCmykData : grey ? cmsSigGrayData : cmsSigRgbData;
  // An own profile is dropped when its colour kind differs from the samples': an RGB profile on a
  // grey picture would make lcms2 read the wrong number of channels.
  Profile in = tagged ? Profile(open_own_profile(*decoded.icc).release()) : nullptr;
  if (in && cmsGetColorSpace(in.get()) != kind) in.reset();
  const bool from_own = in != nullptr;
  // The same shortcut as above, now for a picture whose own profile has just been dropped. CMYK
  // never takes it, because its samples need converting to become RGB.
  if (!in && !cmyk && own_space) return rgba_of(std::move(img), depth);
  if (!in) in = Profile(cmyk ? cmsOpenProfileFromFile(kDefaultCmykProfile, "r") : grey ? srgb_grey().release() : cmsCreate_sRGBProfile());
  if (!in) return core::unexpected(MediaError::decode("the CMYK picture has no CMYK profile the engine can read"));
  Profile out(space.kind == PictureSpace::Kind::Srgb       ? cmsCreate_sRGBProfile()
              : space.kind == PictureSpace::Kind::SrgbGrey ? srgb_grey().release()
                                                           : open_profile(space.icc).release());
  // A missing destination is given the RGB kind only to avoid asking lcms2 about a null handle;
  // the test below still refuses it.
  const cmsColorSpaceSignature out_kind = out ? cmsGetColorSpace(out.get()) : cmsSigRgbData;
  const bool grey_out = out_kind == cmsSigGrayData;
  if (!out || (!grey_out && out_kind != cmsSigRgbData))
    return core::unexpected(MediaError::decode("the picture's colours cannot be converted: the profile they go to cannot be read"));
  const bool wide_in = img.depth() == 16, wide_out = depth == 16;
  // Straight into RGBA, or into grey levels that are then repeated.
  const cmsUInt32Number out_format = grey_out ? (wide_out ? (alpha ? TYPE_GRAYA_16 : TYPE_GRAY_16) : (alpha ? TYPE_GRAYA_8 : TYPE_GRAY_8))
                                              : (wide_out ? (alpha ? TYPE_RGBA_16 : TYPE_RGB_16) : (alpha ? TYPE_RGBA_8 : TYPE_RGB_8));
  // lcms2 leaves extra channels unwritten unless asked to copy them, so a picture with alpha needs
  // cmsFLAGS_COPY_ALPHA.
  const cmsUInt32Number flags =
      cmsFLAGS_NOCACHE | (alpha ? cmsFLAGS_COPY_ALPHA : 0) | (wide_in || wide_out ? cmsFLAGS_NOOPTIMIZE : 0);
  // Profiles of matrices and curves (most pictures' and documents') are converted by the engine's
  // own arithmetic, within a hundredth of a level of lcms2's exact pipeline and quicker than its
  // optimised transforms (whose 16-bit one strays by levels across the gamut's edge); others by
  // lcms2: its exact pipeline where a side has 16 bits, from 8 bits to 8 its optimised transform.
  std::optional<detail::MatrixShaper> shaper;
  std::unique_ptr<void, TransformClose> xf;
  // Tries the engine's own arithmetic first and builds an lcms2 transform only when that declines,
  // so after a success exactly one of shaper and xf is set. It can be called again with another
  // source profile, as the fallback below does.
  const auto conversion_from = [&](cmsHPROFILE from) {
    shaper = detail::MatrixShaper::between(from, out.get(), img.depth(), depth);
    if (!shaper)
      xf.reset(cmsCreateTransform(from, picture_format(ch, cmyk, wide_in), out.get(), out_format, INTENT_PERCEPTUAL, flags));
    return shaper || xf;
  };
  // A profile of the picture's own whose header reads but whose curves or tables do not (cut short,
  // damaged) is as good as none, as a profile that does not read at all.
  if (!conversion_from(in.get()) && tagged) {
    if (!cmyk && own_space) return rgba_of(std::move(img), depth);
    in = Profile(cmyk ? cmsOpenProfileFromFile(kDefaultCmykProfile, "r") : grey ? srgb_grey().release() : cmsCreate_sRGBProfile());
    // The result is not looked at here; the check on shaper and xf below catches a second failure
    // as well as that of an untagged picture.
    if (in) conversion_from(in.get());
  } else if (from_own) {
    told = OwnProfile::Used;
  }
  if (!shaper && !xf) return core::unexpected(MediaError::decode("the picture's colours cannot be converted into the colours it is drawn in"));

  const std::uint32_t w = img.width(), h = img.height();
  // Bytes per sample, and samples per pixel as lcms2 writes them: grey with alpha gives 2, RGB
  // without alpha gives 3.
  const std::size_t sample = depth / 8U, out_channels = (grey_out ? 1 : 3) + (alpha ? 1 : 0);
  const bool direct = shaper || (!grey_out && alpha);  // the conversion writes RGBA itself
  // Where that is the picture's own layout, in the picture's own memory.
  const bool in_place = direct && ch == 4 && img.depth() == depth;
  Image result = in_place ? Image() : Image::unfilled(w, h, 4, depth);
  Image& into = in_place ? img : result;
  // Bands of rows over a few threads for a large picture: the transform keeps no cache.
  constexpr std::uint32_t kBandRows = 32;
  // Below 262144 pixels, the area of 512 by 512, one band does everything. A picture of 1000 by
  // 1000 gets (1000 + 31) / 32 = 32 bands, the last holding only rows 992 to 999.
  const std::size_t bands = std::uint64_t{w} * h < (1U << 18) ? 1 : (h + kBandRows - 1) / kBandRows;
  core::in_parallel(bands, 0, [&](std::size_t band) {
    const auto y0 = static_cast<std::uint32_t>(bands == 1 ? 0 : band * kBandRows);
    const std::uint32_t y1 = bands == 1 ? h : std::min(h, y0 + kBandRows);
    // Each band has its own row buffer, since bands may run at the same time; it stays empty when
    // the conversion writes RGBA itself.
    std::vector<std::uint8_t> converted(direct ? 0 : std::size_t{w} * out_channels * sample);
    for (std::uint32_t y = y0; y < y1; ++y) {
      if (shaper) {
        shaper->convert(img.row(y), ch, into.row(y), w);
        continue;
      }
      if (direct) {
        cmsDoTransform(xf.get(), img.row(y), into.row(y), w);
        continue;
      }
      cmsDoTransform(xf.get(), img.row(y), converted.data(), w);
      // Widens a converted row to RGBA for either sample type. A grey and alpha pair (90, 40)
      // becomes (90, 90, 90, 40); a grey 90 without alpha gets the full value of its depth as
      // alpha.
      const auto spread = [&]<class T>(T* o, const T* c, T opaque) {
        for (std::uint32_t x = 0; x < w; ++x, o += 4, c += out_channels) {
          if (grey_out) o[0] = o[1] = o[2] = c[0];
          else o[0] = c[0], o[1] = c[1], o[2] = c[2];
          o[3] = alpha ? c[out_channels - 1] : opaque;
        }
      };
      if (wide_out) spread(reinterpret_cast<std::uint16_t*>(result.row(y)), reinterpret_cast<const std::uint16_t*>(converted.data()),
                           std::uint16_t{65535});
      else spread(result.row(y), converted.data(), std::uint8_t{255});
    }
  });
  return in_place ? img : result;
}

std::string hex_color(Rgb c) {
  // Seven characters and the closing null fill this exactly.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

// Takes six hex digits in either case, after outer white space and any number of leading '#': "
// #FF8000 " gives (255, 128, 0). Three-digit short forms are refused, and so is anything else of
// another length.
std::optional<Rgb> hex_color_parse(std::string_view text) {
  if (!core::is_valid_utf8(text)) return std::nullopt;
  text = core::trim_white_space(text);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  std::uint8_t v[3];
  for (int i = 0; i < 3; ++i) {
    int byte = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[static_cast<std::size_t>(2 * i + k)];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      // The first digit ends up as the high half: "80" goes 0 * 16 + 8 = 8, then 8 * 16 + 0 = 128.
      byte = byte * 16 + d;
    }
    v[i] = static_cast<std::uint8_t>(byte);
  }
  return Rgb{v[0], v[1], v[2]};
}

// The weights add up to 1, so black gives 0 and white gives 1.
double relative_luminance(Rgb c) { return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b); }

// The order of the arguments does not matter. The 0.05 keeps the divisor above zero for black, and
// gives black against white 1.05 / 0.05 = 21, the largest ratio.
double contrast_ratio(Rgb a, Rgb b) {
  const double la = relative_luminance(a);
  const double lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Takes the hue in turns, not degrees, with saturation and lightness from 0 to 1. Hue 0,
// saturation 1 and lightness 0.5 give q = 1 and p = 0, hence pure red; zero saturation skips the
// hue and gives a grey.
Rgb hsl_to_rgb(double h, double s, double l) {
  double r = l, g = l, b = l;
  if (s != 0) {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    r = hue_channel(p, q, h + 1.0 / 3);
    g = hue_channel(p, q, h);
    b = hue_channel(p, q, h - 1.0 / 3);
  }
  return Rgb{round_channel(r * 255), round_channel(g * 255), round_channel(b * 255)};
}

// Moves a colour to the luminance of the reference while keeping its hue and saturation, but only
// when the two are at least 0.2 apart; a closer colour comes back unchanged.
Rgb match_luminance(Rgb colour, Rgb reference) {
  const double target = relative_luminance(reference);
  if (std::fabs(relative_luminance(colour) - target) < 0.2) return colour;
  const double r = colour.r / 255.0, g = colour.g / 255.0, b = colour.b / 255.0;
  const double mx = std::max({r, g, b});
  const double mn = std::min({r, g, b});
  const double d = mx - mn;
  double hue = 0, sat = 0;
  // A grey has no spread between its channels, and dividing by it would fail, so hue and
  // saturation stay 0 and the search runs along the greys.
  if (std::fabs(d) >= DBL_EPSILON) {
    const double l = (mx + mn) / 2;
    sat = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // The 6 keeps the hue from going negative when blue exceeds green: (255, 0, 128) gives about
    // -0.50 + 6 = 5.50, or 0.92 turns after the division by 6. Comparing doubles for equality is
    // sound here, as mx is a copy of one of the three.
    if (mx == r) hue = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) hue = (b - r) / d + 2;
    else hue = (r - g) / d + 4;
    hue /= 6;
  }
  double lo = 0, hi = 1;
  // Bisection works because luminance does not fall as lightness rises at a fixed hue and
  // saturation. 24 halvings leave an interval of 1/2^24, far finer than a step of an 8-bit
  // channel.
  for (int i = 0; i < 24; ++i) {
    const double mid = (lo + hi) / 2;
    if (relative_luminance(hsl_to_rgb(hue, sat, mid)) < target) lo = mid;
    else hi = mid;
  }
  return hsl_to_rgb(hue, sat, (lo + hi) / 2);
}

// The rectangle is clipped to the picture, and one that lies wholly outside or is empty gives no
// colour. Alpha plays no part.
std::optional<Rgb> dominant_color(const Image& img, PixelRect r) {
  if (img.channels() < 3 || img.depth() != 8) return std::nullopt;
  // Summed in 64 bits, so a large x plus a large width cannot wrap round and pass as a small edge.
  const std::uint64_t x1 = std::min<std::uint64_t>(img.width(), std::uint64_t{r.x} + r.width);
  const std::uint64_t y1 = std::min<std::uint64_t>(img.height(), std::uint64_t{r.y} + r.height);
  if (r.x >= x1 || r.y >= y1) return std::nullopt;
  // Thins a large area to roughly 40000 samples: 1000 by 1000 gives a step of 5 and 200 * 200
  // samples. The floor of 1 keeps the loops moving on small areas.
  const auto step = static_cast<std::uint64_t>(
      std::max(1.0, std::sqrt(static_cast<double>(y1 - r.y) * static_cast<double>(x1 - r.x) / 40000.0)));
  auto buckets = std::make_unique<Buckets>();
  for (std::uint64_t y = r.y; y < y1; y += step)
    for (std::uint64_t x = r.x; x < x1; x += step)
      buckets->add(img.at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)));
  return buckets->winner();
}

// The colour comes from `a`, with `b` serving only to find the changed pixels, so swapping them
// changes the answer. Pictures that differ nowhere by enough give none.
std::optional<Rgb> changed_color(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.channels() < 3 || b.channels() < 3) return std::nullopt;
  auto buckets = std::make_unique<Buckets>();
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width(); ++x) {
      const std::uint8_t* p = a.at(x, y);
      const std::uint8_t* q = b.at(x, y);
      // The differences are summed over the channels: 8 in each of the three is enough, and so is
      // 24 in one alone.
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) >= 24) buckets->add(p);
    }
  return buckets->winner();
}

// Grades in place: brightness, then contrast, then saturation, then warmth. Values stay floats and
// may leave 0 to 255 until the final rounding, so an early step does not clip what a later one
// brings back.
void apply_grade(Image& rgb, const core::ColorGrade& grade) {
  if (grade == core::ColorGrade{} || rgb.channels() != 3 || rgb.depth() != 8) return;
  const auto clamp100 = [](std::int8_t v) { return static_cast<float>(std::clamp<int>(v, -100, 100)); };
  // At 100, brightness adds 80 levels, contrast and saturation double, and warmth adds 25 to red
  // and takes 25 from blue. At -100 the contrast and saturation factors are 0.
  const float b = clamp100(grade.brightness) * 0.8F;
  const float cf = 1.0F + clamp100(grade.contrast) / 100.0F;
  const float sf = 1.0F + clamp100(grade.saturation) / 100.0F;
  const float w = clamp100(grade.warmth) * 0.25F;
  const std::size_t n = std::size_t{rgb.width()} * rgb.height();
  std::uint8_t* p = rgb.data();
  // Walks the pixels as one run, so it relies on the rows lying back to back with no padding.
  for (std::size_t i = 0; i < n; ++i, p += 3) {
    // Contrast turns about 128, which stays put: at contrast 50 and brightness 0, a level of 200
    // becomes 72 * 1.5 + 128 = 236.
    const float r1 = (static_cast<float>(p[0]) + b - 128.0F) * cf + 128.0F;
    const float g1 = (static_cast<float>(p[1]) + b - 128.0F) * cf + 128.0F;
    const float b1 = (static_cast<float>(p[2]) + b - 128.0F) * cf + 128.0F;
    // The grey that saturation scales around: a factor of 0 brings all three channels to y,
    // leaving only the warmth shift.
    const float y = 0.299F * r1 + 0.587F * g1 + 0.114F * b1;
    p[0] = round_float((r1 - y) * sf + y + w);
    p[1] = round_float((g1 - y) * sf + y);
    p[2] = round_float((b1 - y) * sf + y - w);
  }
}

}  // namespace media
