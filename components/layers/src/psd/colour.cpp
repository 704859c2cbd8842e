#include <lcms2.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>

#include "compose_fast.hpp"
#include "core/parallel_for.hpp"
#include "core/try.hpp"
#include "media/color.hpp"
#include "psd/phrases.hpp"
#include "reading.hpp"

// The document's colours into sRGB: the converters of its colour mode and profile, the rows and
// planes of its channels joined into pictures through them, its stored composite, and an sRGB
// picture's colours as the document stores them.

namespace layers {

namespace psd_scene {

namespace {

// The shaper of `in` into sRGB, when both are matrix-shaper profiles that lcms2 would draw through
// their matrices (a profile that also carries a table for the intent is drawn through the table).
std::optional<Shaper> shaper_for(cmsHPROFILE in, cmsHPROFILE srgb) {
  if (!cmsIsMatrixShaper(in) || !cmsIsMatrixShaper(srgb) || cmsIsCLUT(in, INTENT_PERCEPTUAL, LCMS_USED_AS_INPUT) ||
      cmsIsCLUT(srgb, INTENT_PERCEPTUAL, LCMS_USED_AS_OUTPUT))
    return std::nullopt;
  // Columns: the colorants' XYZ.
  const auto colorants = [](cmsHPROFILE p, std::array<double, 9>& m) {
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    for (int c = 0; c < 3; ++c) {
      const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tags[c]));
      if (!xyz) return false;
      m[c] = xyz->X, m[3 + c] = xyz->Y, m[6 + c] = xyz->Z;
    }
    return true;
  };
  std::array<double, 9> a{}, b{};
  if (!colorants(in, a) || !colorants(srgb, b)) return std::nullopt;
  const double det = b[0] * (b[4] * b[8] - b[5] * b[7]) - b[1] * (b[3] * b[8] - b[5] * b[6]) + b[2] * (b[3] * b[7] - b[4] * b[6]);
  if (std::abs(det) < 1e-12) return std::nullopt;
  const std::array<double, 9> inv{(b[4] * b[8] - b[5] * b[7]) / det, (b[2] * b[7] - b[1] * b[8]) / det,
                                  (b[1] * b[5] - b[2] * b[4]) / det, (b[5] * b[6] - b[3] * b[8]) / det,
                                  (b[0] * b[8] - b[2] * b[6]) / det, (b[2] * b[3] - b[0] * b[5]) / det,
                                  (b[3] * b[7] - b[4] * b[6]) / det, (b[1] * b[6] - b[0] * b[7]) / det,
                                  (b[0] * b[4] - b[1] * b[3]) / det};
  Shaper s;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      s.matrix[3 * r + c] = static_cast<float>(inv[3 * r] * a[c] + inv[3 * r + 1] * a[3 + c] + inv[3 * r + 2] * a[6 + c]);
  const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  for (int c = 0; c < 3; ++c) {
    const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(in, trcs[c]));
    if (!curve) return std::nullopt;
    s.linear[c].resize(65536);
    for (std::size_t v = 0; v < 65536; ++v) s.linear[c][v] = cmsEvalToneCurveFloat(curve, static_cast<float>(v / 65535.0));
  }
  const auto* srgb_curve = static_cast<const cmsToneCurve*>(cmsReadTag(srgb, cmsSigRedTRCTag));
  cmsToneCurve* encode = srgb_curve ? cmsReverseToneCurve(srgb_curve) : nullptr;
  if (!encode) return std::nullopt;
  s.encoded.resize(65536);
  for (std::size_t v = 0; v < 65536; ++v)
    s.encoded[v] = static_cast<std::uint16_t>(
        std::clamp(cmsEvalToneCurveFloat(encode, static_cast<float>(v / 65535.0)), 0.0F, 1.0F) * 65535.0F + 0.5F);
  cmsFreeToneCurve(encode);
  return s;
}

constexpr const char* kSystemCmykProfile = media::kDefaultCmykProfile;
constexpr std::uint16_t kIccResource = 1039;

void quiet_lcms(cmsContext, cmsUInt32Number, const char*) {}

void quiet_lcms_once() {
  static const bool quiet = [] {
    cmsSetLogErrorHandler(&quiet_lcms);
    return true;
  }();
  (void)quiet;
}

// The bytes of the file's own profile (its first one); empty where it has none.
std::string_view own_icc(const psd::Document& doc) {
  for (const auto& r : doc.resources)
    if (r.id == kIccResource && !r.data.empty()) return r.data;
  return {};
}

// The file's own profile when it is one of `space`'s colours, or null.
cmsHPROFILE own_profile(const psd::Document& doc, cmsColorSpaceSignature space) {
  const std::string_view icc = own_icc(doc);
  if (icc.empty()) return nullptr;
  quiet_lcms_once();
  cmsHPROFILE p = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  if (p && cmsGetColorSpace(p) == space) return p;
  if (p) cmsCloseProfile(p);
  return nullptr;
}

// An RGB or grey document whose own profile draws its colours other than sRGB does (a linear one,
// a wider gamut) reaches sRGB through that profile; one without a profile, or with one that turns
// a probe of greys (and primaries) into the same sRGB values to a level, is drawn as it is.
std::unique_ptr<Converter> own_converter_for(const psd::Document& doc, bool wide) {
  const bool grey = doc.mode == psd::ColorMode::Grayscale;
  cmsHPROFILE in = own_profile(doc, grey ? cmsSigGrayData : cmsSigRgbData);
  if (!in) return nullptr;
  auto c = std::make_unique<Converter>();
  c->colours = grey ? 1 : 3;
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const cmsUInt32Number in_format = grey ? (wide ? TYPE_GRAY_16 : TYPE_GRAY_8) : (wide ? TYPE_RGB_16 : TYPE_RGB_8);
  c->xf = cmsCreateTransform(in, in_format, srgb, wide ? TYPE_RGB_16 : TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
  if (c->xf && grey) {
    // Every sample value once, through the exact pipeline.
    cmsHTRANSFORM exact = cmsCreateTransform(in, in_format, srgb, wide ? TYPE_RGB_16 : TYPE_RGB_8, INTENT_PERCEPTUAL,
                                             cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
    if (exact) {
      const std::size_t values = wide ? 65536 : 256, bytes = wide ? 2 : 1;
      std::vector<std::uint8_t> samples(values * bytes);
      for (std::size_t v = 0; v < values; ++v) {
        if (wide) {
          const auto w = static_cast<std::uint16_t>(v);
          std::memcpy(&samples[2 * v], &w, 2);
        } else {
          samples[v] = static_cast<std::uint8_t>(v);
        }
      }
      c->grey.resize(values * 3 * bytes);
      cmsDoTransform(exact, samples.data(), c->grey.data(), static_cast<cmsUInt32Number>(values));
      cmsDeleteTransform(exact);
    }
  } else if (c->xf && wide) {
    c->shaper = shaper_for(in, srgb);
  }
  cmsCloseProfile(in);
  cmsCloseProfile(srgb);
  if (!c->xf) return nullptr;
  const unsigned scale = wide ? 257 : 1;
  bool same = true;
  for (unsigned v = 0; v <= 255 && same; v += 15)
    for (const std::array<unsigned, 3> rgb : {std::array{v, v, v}, std::array{v, 0U, 0U}, std::array{0U, v, 0U},
                                              std::array{0U, 0U, v}}) {
      if (grey && rgb[1] != rgb[0]) break;
      std::array<std::uint16_t, 3> in16{}, out16{};
      std::array<std::uint8_t, 3> in8{}, out8{};
      for (int i = 0; i < 3; ++i) in16[i] = static_cast<std::uint16_t>(rgb[i] * scale), in8[i] = static_cast<std::uint8_t>(rgb[i]);
      if (wide) {
        std::array<std::uint8_t, 6> a{}, b{};
        std::memcpy(a.data(), in16.data(), 6);
        c->apply(a.data(), b.data(), 1, 2);
        std::memcpy(out16.data(), b.data(), 6);
      } else {
        c->apply(in8.data(), out8.data(), 1, 1);
      }
      for (int i = 0; i < 3; ++i) {
        const int got = wide ? out16[i] : out8[i];
        if (std::abs(got - int(rgb[i] * scale)) > int(scale)) same = false;
      }
    }
  if (same) return nullptr;
  c->profile = grey ? "the file's own grey profile" : "the file's own RGB profile";
  return c;
}

// A grey profile with sRGB's tone curve: the grey of a document drawn as it is, whose sample v is
// drawn as sRGB's (v, v, v).
cmsHPROFILE srgb_grey_profile() { return media::srgb_grey_profile(); }

std::uint8_t alpha_byte(float a) { return static_cast<std::uint8_t>(std::min(std::max(a * 255.0F + 0.5F, 0.0F), 255.0F)); }

struct TransformDeleter {
  void operator()(void* xf) const { cmsDeleteTransform(xf); }
};
using Transform = std::unique_ptr<void, TransformDeleter>;

// A band of rows of `height` over a few threads for a large picture (`rows(y0, y1, room)`, with
// room for `room` bytes of its own), all of them on this thread for a small one.
template <class F>
void in_bands(std::uint32_t width, std::uint32_t height, std::size_t room, const F& rows) {
  const std::uint32_t band_rows = std::uint64_t{width} * height >= (1U << 18) ? 64 : std::max<std::uint32_t>(height, 1);
  const std::size_t bands = (std::size_t{height} + band_rows - 1) / band_rows;
  core::in_parallel_with(bands, 0, [&] {
    return [&, scratch = std::vector<std::uint8_t>(room)](std::size_t band) mutable {
      const auto y0 = static_cast<std::uint32_t>(band * band_rows);
      rows(y0, std::min(height, y0 + band_rows), scratch);
    };
  });
}

// An RGB document's own space, whose colours are blended as they are. What the drawing leaves
// reaches sRGB through the shaper of the profile (each channel's curve from a sample in 65535
// steps, the matrices joined, sRGB's curve), or through lcms2 at 16 bits for a profile drawn
// through tables. Colours and pictures given in sRGB reach the space through lcms2's exact
// pipeline (they are small beside the drawing, and its optimised tables stray by levels).
class ProfileSpace final : public ColourSpace {
 public:
  // `in_rgb` and `in_rgba`: 8-bit sRGB into the space at the document's depth, `wide` for 16 bits.
  // `icc`: the profile's bytes.
  ProfileSpace(std::optional<Shaper> shaper, Transform out16, Transform in_colour, Transform in_rgb, Transform in_rgba,
               bool wide, std::string icc)
      : shaper_(std::move(shaper)), out16_(std::move(out16)), in_colour_(std::move(in_colour)), in_rgb_(std::move(in_rgb)),
        in_rgba_(std::move(in_rgba)), wide_(wide), icc_(std::move(icc)) {
    if (!shaper_) return;
    // sRGB's encoded samples as bytes; each curve at kCurveSteps + 1 points from the shaper's
    // samples in 65535 steps, between which it is drawn straight.
    encoded8_.resize(shaper_->encoded.size());
    for (std::size_t i = 0; i < encoded8_.size(); ++i)
      encoded8_[i] = static_cast<std::uint8_t>((shaper_->encoded[i] * 255U + 32767) / 65535);
    for (int c = 0; c < 3; ++c) {
      curves_[c].resize(kCurveSteps + 1);
      for (std::uint32_t i = 0; i <= kCurveSteps; ++i) {
        const double at = i * 65535.0 / kCurveSteps;
        const auto lo = static_cast<std::size_t>(at);
        const std::size_t hi = std::min<std::size_t>(lo + 1, 65535);
        const double f = at - double(lo);
        curves_[c][i] = static_cast<float>(shaper_->linear[c][lo] * (1 - f) + shaper_->linear[c][hi] * f);
      }
    }
  }

  void to_srgb(const float* rgba, std::uint8_t* out, std::int64_t n) const noexcept override {
    if (shaper_) {
      through_shaper(rgba, out, n);
      return;
    }
    const auto step = [](float v) { return static_cast<std::uint16_t>(std::clamp(v, 0.0F, 1.0F) * 65535.0F + 0.5F); };
    constexpr std::int64_t kChunk = 256;
    std::uint16_t in[kChunk * 3], conv[kChunk * 3];
    for (std::int64_t at = 0; at < n; at += kChunk) {
      const std::int64_t m = std::min(kChunk, n - at);
      const float* p = rgba + at * 4;
      std::uint8_t* o = out + at * 4;
      for (std::int64_t i = 0; i < m; ++i) {
        const float a = p[i * 4 + 3];
        const float k = a > 0.0F ? 1.0F / a : 0.0F;
        for (int c = 0; c < 3; ++c) in[i * 3 + c] = step(p[i * 4 + c] * k);
      }
      cmsDoTransform(out16_.get(), in, conv, static_cast<cmsUInt32Number>(m));
      for (std::int64_t i = 0; i < m; ++i) {
        const float a = p[i * 4 + 3];
        for (int c = 0; c < 3; ++c) o[i * 4 + c] = a > 0.0F ? static_cast<std::uint8_t>((conv[i * 3 + c] * 255U + 32767) / 65535) : 0;
        o[i * 4 + 3] = alpha_byte(a);
      }
    }
  }

  Color8 from_srgb(Color8 c) const override {
    const std::uint8_t in[3] = {c.r, c.g, c.b};
    std::uint8_t out[3];
    cmsDoTransform(in_colour_.get(), in, out, 1);
    return {out[0], out[1], out[2]};
  }

  unsigned bytes_per_sample() const noexcept override { return wide_ ? 2 : 1; }

  media::PictureSpace pictures() const override {
    return {media::PictureSpace::Kind::Profile, icc_, static_cast<std::uint8_t>(wide_ ? 16 : 8)};
  }

 private:
  // Each pixel once: its colour unpremultiplied, each channel through its curve (interpolated
  // between kCurveSteps samples, small enough to stay in the cache), the matrix, then sRGB's curve
  // from linear light in 65535 steps to a byte.
  void through_shaper(const float* p, std::uint8_t* o, std::int64_t n) const noexcept {
    const std::uint8_t* enc = encoded8_.data();
    const std::array<float, 9>& m = shaper_->matrix;
    const auto curve = [](const float* t, float v) {
      const float x = std::clamp(v, 0.0F, 1.0F) * float(kCurveSteps);
      const auto i = std::min(static_cast<std::uint32_t>(x), kCurveSteps - 1);
      const float f = x - float(i);
      return t[i] + (t[i + 1] - t[i]) * f;
    };
    const auto step = [](float v) { return static_cast<std::uint32_t>(std::clamp(v, 0.0F, 1.0F) * 65535.0F + 0.5F); };
    const float *lr = curves_[0].data(), *lg = curves_[1].data(), *lb = curves_[2].data();
    for (std::int64_t i = 0; i < n; ++i, p += 4, o += 4) {
      const float a = p[3];
      if (a <= 0.0F) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      // A run of one colour (a fill, a flat background) is turned once.
      if (i > 0 && p[0] == p[-4] && p[1] == p[-3] && p[2] == p[-2] && a == p[-1]) {
        std::memcpy(o, o - 4, 4);
        continue;
      }
      const float k = a >= 1.0F ? 1.0F : 1.0F / a;
      const float r = curve(lr, p[0] * k), g = curve(lg, p[1] * k), b = curve(lb, p[2] * k);
      o[0] = enc[step(m[0] * r + m[1] * g + m[2] * b)];
      o[1] = enc[step(m[3] * r + m[4] * g + m[5] * b)];
      o[2] = enc[step(m[6] * r + m[7] * g + m[8] * b)];
      o[3] = alpha_byte(a);
    }
  }

 public:

  // In the picture's own memory at 8 bits; at 16 (a document of 16 bits keeps the finer levels a
  // wide space needs), into a picture of its own, its alpha widened.
  media::Image from_srgb(media::Image picture) const override {
    const std::uint8_t ch = picture.channels();
    if (picture.depth() != 8 || (ch != 3 && ch != 4)) return picture;
    void* xf = ch == 4 ? in_rgba_.get() : in_rgb_.get();
    const std::uint32_t w = picture.width();
    const std::size_t row = std::size_t{w} * ch;
    if (!wide_) {
      in_bands(w, picture.height(), row, [&](std::uint32_t y0, std::uint32_t y1, std::vector<std::uint8_t>& out) {
        for (std::uint32_t y = y0; y < y1; ++y) {
          cmsDoTransform(xf, picture.row(y), out.data(), w);
          std::memcpy(picture.row(y), out.data(), row);
        }
      });
      return picture;
    }
    media::Image out = media::Image::unfilled(w, picture.height(), ch, 16);
    in_bands(w, picture.height(), 0, [&](std::uint32_t y0, std::uint32_t y1, std::vector<std::uint8_t>&) {
      for (std::uint32_t y = y0; y < y1; ++y) {
        cmsDoTransform(xf, picture.row(y), out.row(y), w);
        if (ch != 4) continue;
        const std::uint8_t* a = picture.row(y) + 3;
        auto* o = reinterpret_cast<std::uint16_t*>(out.row(y)) + 3;
        for (std::uint32_t x = 0; x < w; ++x, a += 4, o += 4) *o = static_cast<std::uint16_t>(*a * 257);
      }
    });
    return out;
  }

 private:
  std::optional<Shaper> shaper_;
  static constexpr std::uint32_t kCurveSteps = 4096;
  std::vector<std::uint8_t> encoded8_;  // the shaper's encoded samples as bytes
  std::array<std::vector<float>, 3> curves_;  // each channel's curve at kCurveSteps + 1 points
  Transform out16_, in_colour_, in_rgb_, in_rgba_;
  bool wide_;
  std::string icc_;
};

// A grey document's own space: its levels blended as they are, each held as r = g = b. What the
// drawing leaves is taken to the nearest of the document's levels and reaches sRGB through the
// document's own grey profile (the sRGB of each level, from lcms2's exact pipeline), as its stored
// composite would; or as it is (level v as sRGB's (v, v, v)) for a document drawn as it is.
// Colours and pictures given in sRGB, and the RGB colours the file gives, reach its grey through
// lcms2's exact pipeline into the same profile, or a grey of sRGB's tone curve (made when first
// used: a run that converts no colour, the engine's `info` of most files, makes none). A colour
// that reaches the drawing otherwise (none should) is drawn as its luma, so that the picture holds
// no colour.
class GreySpace final : public ColourSpace {
 public:
  // 8-bit sRGB into the levels of `grey` at 8 and (`wide`) 16 bits; none where either cannot be made.
  struct Into {
    Transform in8, in16;
  };
  static Into into(cmsHPROFILE grey, bool wide) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    if (!srgb) return {};
    const cmsUInt32Number exact = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;
    Into made;
    made.in8.reset(cmsCreateTransform(srgb, TYPE_RGB_8, grey, TYPE_GRAY_8, INTENT_PERCEPTUAL, exact));
    if (wide) made.in16.reset(cmsCreateTransform(srgb, TYPE_RGB_8, grey, TYPE_GRAY_16, INTENT_PERCEPTUAL, exact));
    cmsCloseProfile(srgb);
    if (!made.in8 || (wide && !made.in16)) return {};
    return made;
  }

  // `srgb`: the sRGB of each of the document's levels, three samples of its depth a level (native
  // byte order), `in`, into its own profile, and `icc`, that profile's bytes; none of them for a
  // document drawn as it is.
  GreySpace(std::vector<std::uint8_t> srgb, Into in, bool wide, std::string icc = {})
      : srgb_(std::move(srgb)), in_(std::move(in)), wide_(wide), icc_(std::move(icc)) {}

  void to_srgb(const float* p, std::uint8_t* o, std::int64_t n) const noexcept override {
    if (srgb_.empty()) {
      detail::to_straight_bytes(p, o, n);
      for (std::int64_t i = 0; i < n; ++i)
        if (!neutral(p + i * 4)) o[i * 4] = o[i * 4 + 1] = o[i * 4 + 2] = level_byte(grey_of(p + i * 4));
      return;
    }
    const float top = wide_ ? 65535.0F : 255.0F;
    for (std::int64_t i = 0; i < n; ++i, p += 4, o += 4) {
      const float a = p[3];
      if (a <= 0.0F) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      const auto at = static_cast<std::size_t>(std::clamp(grey_of(p), 0.0F, 1.0F) * top + 0.5F);
      if (wide_) {
        std::uint16_t s[3];
        std::memcpy(s, &srgb_[at * 6], 6);
        for (int c = 0; c < 3; ++c) o[c] = media::narrow16(s[c]);
      } else {
        std::memcpy(o, &srgb_[at * 3], 3);
      }
      o[3] = alpha_byte(a);
    }
  }

  Color8 from_srgb(Color8 c) const override {
    const std::uint8_t rgb[3] = {c.r, c.g, c.b};
    std::uint8_t v = 0;
    cmsDoTransform(in().in8.get(), rgb, &v, 1);
    return {v, v, v};
  }

  Color8 from_file(Color8 c) const override { return from_srgb(c); }
  Color8 file_colour(Color8 srgb) const override { return srgb; }

  media::Image from_srgb(media::Image picture) const override { return levels_of(std::move(picture), wide_); }

  media::Image from_file(media::Image tile) const override { return levels_of(std::move(tile), false); }

  unsigned bytes_per_sample() const noexcept override { return wide_ ? 2 : 1; }

  media::PictureSpace pictures() const override {
    const auto depth = static_cast<std::uint8_t>(wide_ ? 16 : 8);
    if (icc_.empty()) return {media::PictureSpace::Kind::SrgbGrey, {}, depth};
    return {media::PictureSpace::Kind::Profile, icc_, depth};
  }

 private:
  static bool neutral(const float* p) noexcept {
    constexpr float kEps = 1e-5F;
    return std::abs(p[0] - p[1]) <= kEps && std::abs(p[1] - p[2]) <= kEps;
  }
  // The straight level of a premultiplied pixel; a colour, as its luma (D50 weights of sRGB's
  // primaries, as lcms2 takes sRGB's luminance).
  static float grey_of(const float* p) noexcept {
    const float k = p[3] >= 1.0F || p[3] <= 0.0F ? 1.0F : 1.0F / p[3];
    if (neutral(p)) return p[1] * k;
    return (0.2225F * p[0] + 0.7169F * p[1] + 0.0606F * p[2]) * k;
  }
  static std::uint8_t level_byte(float v) noexcept {
    return static_cast<std::uint8_t>(std::clamp(v * 255.0F + 0.5F, 0.0F, 255.0F));
  }

  // An 8-bit picture of 3 or 4 channels in levels at 8 or 16 bits, each held as r = g = b (the
  // layout the drawing reads fastest), its alpha as it is (widened at 16); another as it is.
  media::Image levels_of(media::Image picture, bool wide) const {
    const std::uint8_t ch = picture.channels();
    if (picture.depth() != 8 || (ch != 3 && ch != 4)) return picture;
    void* xf = wide ? in().in16.get() : in().in8.get();
    const std::uint32_t w = picture.width();
    const std::size_t bytes = wide ? 2 : 1;
    // At 8 bits in the picture's own memory; at 16, into a picture of its own.
    media::Image out = wide ? media::Image(w, picture.height(), ch, 16) : media::Image();
    // Each band's room: the colours without their alpha, and their levels.
    in_bands(w, picture.height(), std::size_t{w} * (3 + bytes),
             [&](std::uint32_t y0, std::uint32_t y1, std::vector<std::uint8_t>& room) {
               std::uint8_t* rgb = room.data();
               std::uint8_t* levels = room.data() + std::size_t{w} * 3;
               for (std::uint32_t y = y0; y < y1; ++y) {
                 std::uint8_t* in = picture.row(y);
                 if (ch == 4)
                   for (std::uint32_t x = 0; x < w; ++x) std::memcpy(rgb + 3 * x, in + 4 * x, 3);
                 cmsDoTransform(xf, ch == 4 ? rgb : in, levels, w);
                 if (!wide) {
                   for (std::uint32_t x = 0; x < w; ++x) in[x * ch] = in[x * ch + 1] = in[x * ch + 2] = levels[x];
                   continue;
                 }
                 auto* o = reinterpret_cast<std::uint16_t*>(out.row(y));
                 for (std::uint32_t x = 0; x < w; ++x, o += ch) {
                   std::uint16_t v;
                   std::memcpy(&v, levels + 2 * x, 2);
                   o[0] = o[1] = o[2] = v;
                   if (ch == 4) o[3] = static_cast<std::uint16_t>(in[4 * x + 3] * 257);
                 }
               }
             });
    return wide ? out : picture;
  }

  // The transforms from sRGB; for a document drawn as it is, into a grey of sRGB's tone curve, made
  // when first asked for.
  const Into& in() const {
    std::call_once(in_made_, [this] {
      if (in_.in8) return;
      quiet_lcms_once();
      cmsHPROFILE grey = srgb_grey_profile();
      if (grey) {
        in_ = into(grey, wide_);
        cmsCloseProfile(grey);
      }
      if (!in_.in8) throw std::bad_alloc();
    });
    return in_;
  }

  std::vector<std::uint8_t> srgb_;
  mutable std::once_flag in_made_;
  mutable Into in_;
  bool wide_;
  std::string icc_;
};

OwnSpace grey_space(const psd::Document& doc) {
  const bool wide = doc.depth == 16;
  auto conv = own_converter_for(doc, wide);
  if (!conv) return {std::make_shared<GreySpace>(std::vector<std::uint8_t>(), GreySpace::Into{}, wide), ""};
  if (conv->grey.empty()) return {};
  cmsHPROFILE grey = own_profile(doc, cmsSigGrayData);
  if (!grey) return {};
  GreySpace::Into in = GreySpace::into(grey, wide);
  cmsCloseProfile(grey);
  if (!in.in8) return {};
  return {std::make_shared<GreySpace>(std::move(conv->grey), std::move(in), wide, std::string(own_icc(doc))), conv->profile};
}

}  // namespace

OwnSpace own_space(const psd::Document& doc) {
  if (doc.depth != 8 && doc.depth != 16) return {};
  if (doc.mode == psd::ColorMode::Grayscale) return grey_space(doc);
  if (doc.mode != psd::ColorMode::RGB) return {};
  auto conv = own_converter_for(doc, doc.depth == 16);
  if (!conv) return {};
  cmsHPROFILE own = own_profile(doc, cmsSigRgbData);
  if (!own) return {};
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  std::optional<Shaper> shaper = shaper_for(own, srgb);
  Transform out16;
  if (!shaper) out16.reset(cmsCreateTransform(own, TYPE_RGB_16, srgb, TYPE_RGB_16, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
  const cmsUInt32Number exact = cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE;
  const bool wide = doc.depth == 16;
  Transform in_colour(cmsCreateTransform(srgb, TYPE_RGB_8, own, TYPE_RGB_8, INTENT_PERCEPTUAL, exact));
  Transform in_rgb(cmsCreateTransform(srgb, TYPE_RGB_8, own, wide ? TYPE_RGB_16 : TYPE_RGB_8, INTENT_PERCEPTUAL, exact));
  // At 16 bits the alpha is widened apart; at 8 it is copied as it is.
  Transform in_rgba(cmsCreateTransform(srgb, TYPE_RGBA_8, own, wide ? TYPE_RGBA_16 : TYPE_RGBA_8, INTENT_PERCEPTUAL,
                                       wide ? exact : exact | cmsFLAGS_COPY_ALPHA));
  cmsCloseProfile(own);
  cmsCloseProfile(srgb);
  if ((!shaper && !out16) || !in_colour || !in_rgb || !in_rgba) return {};
  return {std::make_shared<ProfileSpace>(std::move(shaper), std::move(out16), std::move(in_colour), std::move(in_rgb),
                                         std::move(in_rgba), wide, std::string(own_icc(doc))),
          conv->profile};
}

Color8 FileColours::operator()(const psd::Color& c) const { return psd_colour(space, c); }

Rgb FileColours::rgb(const psd::Color& c) const {
  const auto unit = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 255.0) / 255.0); };
  if (c.grey || !space) return {unit(c.r), unit(c.g), unit(c.b)};
  const Color8 in = (*this)(c);
  return {in.r / 255.0F, in.g / 255.0F, in.b / 255.0F};
}

void Shaper::apply(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) const {
  for (std::uint32_t i = 0; i < n; ++i, in += 6, out += 6) {
    std::uint16_t s[3], o[3];
    std::memcpy(s, in, 6);
    const float r = linear[0][s[0]], g = linear[1][s[1]], b = linear[2][s[2]];
    for (int c = 0; c < 3; ++c) {
      const float v = matrix[3 * c] * r + matrix[3 * c + 1] * g + matrix[3 * c + 2] * b;
      o[c] = encoded[static_cast<std::size_t>(std::clamp(v, 0.0F, 1.0F) * 65535.0F + 0.5F)];
    }
    std::memcpy(out, o, 6);
  }
}

Converter::~Converter() {
  if (xf) cmsDeleteTransform(xf);
}

void Converter::apply(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n, std::size_t bytes) const {
  if (!grey.empty()) {
    for (std::uint32_t i = 0; i < n; ++i) {
      std::size_t v = in[i];
      if (bytes == 2) {
        std::uint16_t w;
        std::memcpy(&w, in + 2 * i, 2);
        v = w;
      }
      std::memcpy(out + std::size_t{i} * 3 * bytes, &grey[v * 3 * bytes], 3 * bytes);
    }
  } else if (shaper && bytes == 2) {
    shaper->apply(in, out, n);
  } else {
    cmsDoTransform(xf, in, out, n);
  }
}

LayersResult<std::unique_ptr<Converter>> converter_for(const psd::Document& doc) {
  if (doc.mode != psd::ColorMode::RGB && doc.mode != psd::ColorMode::Grayscale && doc.mode != psd::ColorMode::CMYK &&
      doc.mode != psd::ColorMode::Lab)
    return core::unexpected(invalid("documents in colour mode " + std::string(psd::mode_name(doc.mode)) +
                                    " are not drawn"));
  // The colour library loads only for a document it has to convert (most are sRGB without a
  // profile of their own): a run that needs none does not pay for loading it.
  const bool wide = doc.depth == 16;
  if (doc.mode == psd::ColorMode::RGB || doc.mode == psd::ColorMode::Grayscale) return own_converter_for(doc, wide);
  quiet_lcms_once();
  auto c = std::make_unique<Converter>();
  cmsHPROFILE in = nullptr;
  cmsUInt32Number in_format = 0;
  if (doc.mode == psd::ColorMode::CMYK) {
    c->colours = 4;
    // The file stores CMYK inverted (0 is full ink).
    in_format = wide ? TYPE_CMYK_16_REV : TYPE_CMYK_8_REV;
    in = own_profile(doc, cmsSigCmykData);
    if (in) {
      c->profile = "the file's own CMYK profile";
    } else {
      in = cmsOpenProfileFromFile(kSystemCmykProfile, "r");
      if (in) c->profile = std::string("the system's CMYK profile (") + kSystemCmykProfile + ")";
    }
    if (!in) return core::unexpected(invalid("a CMYK document without a usable CMYK profile"));
  } else {
    c->colours = 3;
    in_format = wide ? TYPE_Lab_16 : TYPE_Lab_8;
    in = cmsCreateLab4Profile(nullptr);
    c->profile = "the Lab profile";
  }
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  c->xf = cmsCreateTransform(in, in_format, srgb, wide ? TYPE_RGB_16 : TYPE_RGB_8, INTENT_PERCEPTUAL,
                             cmsFLAGS_NOCACHE);
  cmsCloseProfile(in);
  cmsCloseProfile(srgb);
  if (!c->xf) return core::unexpected(invalid("the document's colours cannot be converted to sRGB"));
  return c;
}

void RowJoiner::row(const std::uint8_t* const* in, std::uint8_t* out) {
  if (!conv_ && bytes_ == 1) {
    // 8-bit samples as they are: each channel laid into its place.
    const std::uint32_t w = w_;
    if (in_ch_ == 4) {
      const std::uint8_t *r = in[0], *g = in[1], *b = in[2], *a = in[3];
      std::uint32_t x = 0;
#if defined(__SSE2__)
      // Sixteen pixels at a time: the four channels' bytes interleaved by pairs, then by words.
      for (; x + 16 <= w; x += 16, out += 64) {
        const auto load = [x](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x)); };
        const __m128i rv = load(r), gv = load(g), bv = load(b), av = load(a);
        const __m128i rg0 = _mm_unpacklo_epi8(rv, gv), rg1 = _mm_unpackhi_epi8(rv, gv);
        const __m128i ba0 = _mm_unpacklo_epi8(bv, av), ba1 = _mm_unpackhi_epi8(bv, av);
        __m128i* o = reinterpret_cast<__m128i*>(out);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(rg0, ba0));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rg0, ba0));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rg1, ba1));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rg1, ba1));
      }
#endif
      for (; x < w; ++x, out += 4) out[0] = r[x], out[1] = g[x], out[2] = b[x], out[3] = a[x];
      return;
    }
    if (in_ch_ == 3) {
      const std::uint8_t *r = in[0], *g = in[1], *b = in[2];
      for (std::uint32_t x = 0; x < w; ++x, out += 3) out[0] = r[x], out[1] = g[x], out[2] = b[x];
      return;
    }
    const std::size_t step = out_ch_;
    for (std::size_t c = 0; c < in_ch_; ++c) {
      const std::uint8_t* s = in[c];
      std::uint8_t* o = out + c;
      for (std::uint32_t x = 0; x < w; ++x, o += step) *o = s[x];
    }
    return;
  }
  auto sample = [&](std::size_t plane, std::size_t i) -> std::uint16_t {
    const std::uint8_t* s = in[plane];
    return bytes_ == 1 ? s[i] : be16(s + 2 * i);
  };
  if (conv_) {
    for (std::size_t c = 0; c < colours_; ++c)
      for (std::uint32_t x = 0; x < w_; ++x) {
        const std::uint16_t v = sample(c, x);
        if (bytes_ == 1) row_[x * colours_ + c] = static_cast<std::uint8_t>(v);
        else std::memcpy(&row_[(x * colours_ + c) * 2], &v, 2);
      }
    if (out_ch_ == 3) {
      conv_->apply(row_.data(), out, w_, bytes_);
    } else {
      // Into a row of RGB, then spread out to leave room for alpha.
      conv_->apply(row_.data(), rgb_.data(), w_, bytes_);
      for (std::uint32_t x = 0; x < w_; ++x) std::memcpy(out + x * out_ch_ * bytes_, &rgb_[x * 3 * bytes_], 3 * bytes_);
    }
  }
  for (std::size_t c = conv_ ? in_ch_ - (alpha_ ? 1 : 0) : 0; c < in_ch_; ++c) {
    const std::size_t oc = conv_ ? out_colours_ : c;
    for (std::uint32_t x = 0; x < w_; ++x) {
      const std::uint16_t v = sample(c, x);
      if (bytes_ == 1) out[x * out_ch_ + oc] = static_cast<std::uint8_t>(v);
      else std::memcpy(out + (x * out_ch_ + oc) * 2, &v, 2);
    }
  }
}

LayersResult<media::Image> join_planes(const std::vector<const std::vector<std::uint8_t>*>& planes, std::int16_t colours,
                                       bool alpha, std::uint32_t w, std::uint32_t h, std::uint16_t depth,
                                       const Converter* conv) {
  if (depth != 8 && depth != 16) return core::unexpected(invalid(std::to_string(depth) + "-bit channels"));
  const std::size_t bytes = depth / 8U;
  for (const auto* p : planes)
    if (p->size() != std::size_t{w} * h * bytes) return core::unexpected(invalid("a channel does not fill its layer"));
  RowJoiner join(colours, alpha, w, static_cast<std::uint8_t>(depth), conv);
  media::Image img(w, h, join.out_channels(), static_cast<std::uint8_t>(depth));
  std::vector<const std::uint8_t*> rows(planes.size());
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::size_t c = 0; c < planes.size(); ++c) rows[c] = planes[c]->data() + std::size_t{y} * w * bytes;
    join.row(rows.data(), img.row(y));
  }
  return img;
}

LayersResult<media::Image> interleave(const psd::Planes& ps, std::int16_t colours, std::optional<std::int16_t> alpha,
                                      std::uint32_t w, std::uint32_t h, const Converter* conv) {
  if (ps.depth != 8 && ps.depth != 16) return core::unexpected(invalid(std::to_string(ps.depth) + "-bit channels"));
  std::vector<const std::vector<std::uint8_t>*> planes;
  auto take = [&](std::int16_t id) {
    const psd::Plane* p = ps.find(id);
    if (!p || p->width != w || p->height != h) return false;
    planes.push_back(&p->samples);
    return true;
  };
  for (std::int16_t c = 0; c < colours; ++c)
    if (!take(c)) return core::unexpected(invalid("a channel does not fill its layer"));
  if (alpha && !take(*alpha)) return core::unexpected(invalid("a channel does not fill its layer"));
  return join_planes(planes, colours, alpha.has_value(), w, h, ps.depth, conv);
}

}  // namespace psd_scene

std::shared_ptr<const ColourSpace> document_space(const psd::Document& doc) { return psd_scene::own_space(doc).space; }

using namespace psd_scene;

namespace {

// Colours matted with white, as design programs store a composite's, back to the colours under its
// transparency (in RGB and grey documents, whose white is their samples' top; other modes are kept
// as stored). Colours some writers store as they are stay so.
void unmatte(psd::Planes& planes, std::size_t colours, std::size_t alpha, std::uint16_t depth, std::size_t pixels) {
  if (depth != 8 && depth != 16) return;
  const unsigned bytes = depth / 8;
  for (std::size_t c = 0; c <= colours; ++c)
    if (planes.channels[c].samples.size() < pixels * bytes) return;
  std::vector<const std::uint8_t*> stored;
  for (std::size_t c = 0; c < colours; ++c) stored.push_back(planes.channels[c].samples.data());
  const std::uint8_t* a = planes.channels[alpha].samples.data();
  if (!psd::matted_with_white(stored, a, pixels, bytes)) return;
  const std::uint32_t full = bytes == 2 ? 65535 : 255;
  for (std::size_t c = 0; c < colours; ++c) {
    std::uint8_t* p = planes.channels[c].samples.data();
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint32_t o = bytes == 2 ? std::uint32_t{a[2 * i]} << 8 | a[2 * i + 1] : a[i];
      if (o == 0 || o == full) continue;
      const std::uint32_t v = bytes == 2 ? std::uint32_t{p[2 * i]} << 8 | p[2 * i + 1] : p[i];
      const std::uint32_t white = full - o;
      const std::uint64_t under = v > white ? (std::uint64_t{v - white} * full + o / 2) / o : 0;
      const auto out = static_cast<std::uint32_t>(std::min<std::uint64_t>(under, full));
      if (bytes == 2) {
        p[2 * i] = static_cast<std::uint8_t>(out >> 8);
        p[2 * i + 1] = static_cast<std::uint8_t>(out);
      } else {
        p[i] = static_cast<std::uint8_t>(out);
      }
    }
  }
}

}  // namespace

LayersResult<media::Image> stored_composite(const psd::Document& doc) {
  auto conv = PELMORA_TRY(converter_for(doc));
  auto planes = psd::decode_composite(doc);
  if (!planes) return core::unexpected(invalid(planes.error().message));
  const std::int16_t colours = conv ? conv->colours : doc.mode == psd::ColorMode::Grayscale ? 1 : 3;
  std::optional<std::int16_t> alpha;
  if (doc.composite.has_alpha && planes->channels.size() > std::size_t(colours)) alpha = colours;
  if (alpha && (doc.mode == psd::ColorMode::RGB || doc.mode == psd::ColorMode::Grayscale))
    unmatte(*planes, std::size_t(colours), std::size_t(*alpha), planes->depth, std::size_t{doc.width} * doc.height);
  try {
    auto img = interleave(*planes, colours, alpha, doc.width, doc.height, conv.get());
    if (!img) return img;
    return media::convert(std::move(*img), 4);
  } catch (const std::bad_alloc&) {
    return core::unexpected(LayersError{LayersError::Kind::Io, "out of memory"});
  }
}

Color8 psd_colour(const ColourSpace* space, const psd::Color& c) {
  const Color8 stored{to8(c.r), to8(c.g), to8(c.b)};
  return c.grey || !space ? stored : space->from_file(stored);
}

bool takes_colours_as_they_are(const psd::Document& doc) {
  return doc.mode == psd::ColorMode::RGB && doc.depth == 8 && own_converter_for(doc, false) == nullptr;
}

LayersResult<std::vector<std::vector<std::uint8_t>>> document_colours(const psd::Document& doc, const media::Image& picture) {
  const bool grey = doc.mode == psd::ColorMode::Grayscale;
  if (!grey && doc.mode != psd::ColorMode::RGB)
    return core::unexpected(invalid("pictures are placed only in RGB and grey documents"));
  if (doc.depth != 8 && doc.depth != 16)
    return core::unexpected(invalid(std::to_string(doc.depth) + "-bit documents cannot take a picture"));
  if (picture.depth() != 8 || picture.channels() < 3) return core::unexpected(invalid("the picture is not 8-bit RGB"));
  const bool wide = doc.depth == 16;
  const std::size_t colours = grey ? 1 : 3, bytes = wide ? 2 : 1, w = picture.width(), ch = picture.channels();
  std::unique_ptr<void, TransformDeleter> xf;
  // A document drawn through its own profile takes the picture through it; a grey one drawn as
  // it is, through sRGB's tone curve.
  const bool own = own_converter_for(doc, wide) != nullptr;
  if (own || grey) {
    quiet_lcms_once();
    cmsHPROFILE out = own ? own_profile(doc, grey ? cmsSigGrayData : cmsSigRgbData) : srgb_grey_profile();
    if (!out) return core::unexpected(invalid("the document's profile cannot be read"));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const cmsUInt32Number out_format = grey ? (wide ? TYPE_GRAY_16 : TYPE_GRAY_8) : (wide ? TYPE_RGB_16 : TYPE_RGB_8);
    // Not optimised: a picture is small, and lcms2's optimised 16-bit tables stray by levels.
    xf.reset(cmsCreateTransform(srgb, ch == 4 ? TYPE_RGBA_8 : TYPE_RGB_8, out, out_format, INTENT_PERCEPTUAL,
                                cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    cmsCloseProfile(srgb);
    cmsCloseProfile(out);
    if (!xf) return core::unexpected(invalid("the picture's colours cannot be converted into the document's"));
  }
  // Each plane made at its size in place (not copied from one made first: a whole plane less of
  // fresh memory).
  std::vector<std::vector<std::uint8_t>> planes(colours);
  for (auto& plane : planes) plane.resize(w * picture.height() * bytes);
  // One band of rows; `converted` is the band's room for the transform's output.
  const auto convert_rows = [&](std::uint32_t y0, std::uint32_t y1, std::vector<std::uint8_t>& converted) {
    for (std::uint32_t y = y0; y < y1; ++y) {
      const std::uint8_t* in = picture.row(y);
      const std::size_t at = std::size_t{y} * w * bytes;
      if (!xf) {
        // The picture's own samples, each pixel read once (grey documents always convert).
        std::uint8_t* r = planes[0].data() + at;
        std::uint8_t* g = planes[1].data() + at;
        std::uint8_t* b = planes[2].data() + at;
        if (wide) {
          for (std::size_t x = 0; x < w; ++x) {  // v x 257, big-endian
            const std::uint8_t* px = in + x * ch;
            r[2 * x] = r[2 * x + 1] = px[0];
            g[2 * x] = g[2 * x + 1] = px[1];
            b[2 * x] = b[2 * x + 1] = px[2];
          }
        } else {
          for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* px = in + x * ch;
            r[x] = px[0], g[x] = px[1], b[x] = px[2];
          }
        }
        continue;
      }
      cmsDoTransform(xf.get(), in, converted.data(), static_cast<cmsUInt32Number>(w));
      for (std::size_t c = 0; c < colours; ++c) {
        std::uint8_t* o = planes[c].data() + at;
        for (std::size_t x = 0; x < w; ++x) {
          if (!wide) {
            o[x] = converted[x * colours + c];
            continue;
          }
          std::uint16_t v;
          std::memcpy(&v, &converted[(x * colours + c) * 2], 2);
          o[2 * x] = static_cast<std::uint8_t>(v >> 8), o[2 * x + 1] = static_cast<std::uint8_t>(v);
        }
      }
    }
  };
  // The transform keeps no cache between calls, so each thread may use it.
  in_bands(static_cast<std::uint32_t>(w), picture.height(), xf ? w * colours * bytes : 0, convert_rows);
  return planes;
}

}  // namespace layers
