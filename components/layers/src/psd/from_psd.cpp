#include "layers/from_psd.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <type_traits>
#include <functional>
#include <memory>
#include <new>
#include <unordered_map>

#include <lcms2.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/parallel_for.hpp"
#include "core/try.hpp"
#include "layers/effects.hpp"
#include "psd/adjustments.hpp"
#include "psd/effect_settings.hpp"
#include "psd/facts.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "parallel.hpp"
#include "shape_stroke.hpp"

namespace layers {

namespace {

LayersError invalid(std::string what) { return {LayersError::Kind::InvalidScene, std::move(what)}; }

std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::int32_t be32(const unsigned char* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 |
                                   p[3]);
}

std::string label(const psd::Layer& l) { return "layer \"" + l.name + "\""; }

// The effect's blend mode as the descriptor names it.
BlendMode descriptor_mode(std::string_view v) {
  struct Pair {
    std::string_view name;
    BlendMode mode;
  };
  static constexpr Pair kPairs[] = {
#define LAYERS_BLEND_MODE(Name, record, descriptor, quick) {descriptor, BlendMode::Name},
#include "layers/blend_modes.def"
  };
  for (const auto& p : kPairs)
    if (!p.name.empty() && p.name == v) return p.mode;
  return BlendMode::Normal;
}

std::uint8_t to8(double v) { return media::round_channel(std::clamp(v, 0.0, 255.0)); }

const char* effect_name(std::string_view key) {
#define LAYERS_EFFECT(Name, Settings, list, descriptor, name, side, interior) \
  if (key == descriptor) return name;
#include "layers/effects.def"
  return "effect";
}

// The list of `fx` for effects of the descriptor's key whose settings are `T` (kinds that share
// settings, as the drop and inner shadows do, are told apart by their key; the last of them takes
// any other).
template <class T>
std::vector<T>& list_of(LayerEffects& fx, std::string_view key) {
  std::vector<T>* last = nullptr;
#define LAYERS_EFFECT(Name, Settings, list, descriptor, name, side, interior) \
  if constexpr (std::is_same_v<T, Settings>) {                                \
    if (key == descriptor) return fx.list;                                    \
    last = &fx.list;                                                          \
  }
#include "layers/effects.def"
  return *last;
}

// A matrix-shaper RGB profile's 16-bit samples into sRGB's: each channel's curve and sRGB's
// inverse one taken once for every sample value, the colorant matrices joined. lcms2 turns such a
// transform into a table that strays by up to 17 levels in saturated colours far from sRGB's
// primaries, and its exact pipeline is an order of magnitude slower.
struct Shaper {
  std::array<std::vector<float>, 3> linear;  // each channel's sample in linear light
  std::array<float, 9> matrix{};             // the file's linear RGB to sRGB's, by rows
  std::vector<std::uint16_t> encoded;        // sRGB's linear light in 65535 steps, encoded

  // `n` pixels of 16-bit RGB, native byte order.
  void apply(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n) const {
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
};

// CMYK and Lab documents reach sRGB through lcms2: CMYK through the file's own profile or, without
// one, the CMYK profile the system carries; Lab through lcms2's own Lab profile. A grey document
// drawn through its own profile takes each sample value's sRGB from a table made once with
// lcms2's exact pipeline (its optimised one strays in a linear grey's darks).
struct Converter {
  cmsHTRANSFORM xf = nullptr;
  std::int16_t colours = 3;  // colour channels of the file
  std::string profile;       // what the warning names
  std::vector<std::uint8_t> grey;  // sRGB of each grey sample value, 3 samples of the file's depth
  std::optional<Shaper> shaper;
  Converter() = default;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (xf) cmsDeleteTransform(xf);
  }

  // `n` pixels of the file's colours (native byte order) into sRGB at the file's depth.
  void apply(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n, std::size_t bytes) const {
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
};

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

constexpr const char* kSystemCmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
constexpr std::uint16_t kIccResource = 1039;

void quiet_lcms(cmsContext, cmsUInt32Number, const char*) {}

void quiet_lcms_once() {
  static const bool quiet = [] {
    cmsSetLogErrorHandler(&quiet_lcms);
    return true;
  }();
  (void)quiet;
}

// The file's own profile (its first one) when it is one of `space`'s colours, or null.
cmsHPROFILE own_profile(const psd::Document& doc, cmsColorSpaceSignature space) {
  for (const auto& r : doc.resources)
    if (r.id == kIccResource && !r.data.empty()) {
      quiet_lcms_once();
      cmsHPROFILE p = cmsOpenProfileFromMem(r.data.data(), static_cast<cmsUInt32Number>(r.data.size()));
      if (p && cmsGetColorSpace(p) == space) return p;
      if (p) cmsCloseProfile(p);
      return nullptr;
    }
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

// Nothing when the document's colours are RGB or grey drawn as they are; an error when they cannot
// be converted.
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

// Joins one row of each decoded channel (the colours, then the transparency when there is one;
// samples as stored) into a row of the picture; with a converter the colours are turned into sRGB
// first.
class RowJoiner {
 public:
  RowJoiner(std::int16_t colours, bool alpha, std::uint32_t w, std::uint8_t depth, const Converter* conv)
      : colours_(std::size_t(colours)), in_ch_(colours_ + (alpha ? 1 : 0)), out_colours_(conv ? 3 : colours_),
        out_ch_(out_colours_ + (alpha ? 1 : 0)), alpha_(alpha), w_(w), bytes_(depth / 8U), conv_(conv),
        row_(conv ? std::size_t{w} * colours_ * bytes_ : 0), rgb_(conv && alpha ? std::size_t{w} * 3 * bytes_ : 0) {}

  std::uint8_t out_channels() const noexcept { return static_cast<std::uint8_t>(out_ch_); }

  void row(const std::uint8_t* const* in, std::uint8_t* out) {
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

 private:
  std::size_t colours_, in_ch_, out_colours_, out_ch_;
  bool alpha_;
  std::uint32_t w_;
  std::size_t bytes_;
  const Converter* conv_;
  std::vector<std::uint8_t> row_;  // the file's colours, native byte order, for the converter
  std::vector<std::uint8_t> rgb_;
};

// Joins whole channels into one picture: `planes` holds the samples of the `colours` colour
// channels, then of the transparency when there is one, each `w` × `h` at `depth` bits. With a
// converter the colours are turned into sRGB first.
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

// Joins decoded planes into one picture: `colours` colour channels (ids 0..), then the
// transparency `alpha` when it is not 0. With a converter the colours are turned into sRGB first.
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

// The layer's channels replaced in memory (Layer::new_pixels): those are its channels now, and what
// the writer will store.
const std::vector<std::uint8_t>* new_channel(const psd::Layer& l, std::int16_t id) {
  if (!l.new_pixels) return nullptr;
  for (const auto& c : *l.new_pixels)
    if (c.id == id) return &c.samples;
  return nullptr;
}

bool has_channel(const psd::Layer& l, std::int16_t id) {
  if (l.new_pixels) return new_channel(l, id) != nullptr;
  return std::any_of(l.channels.begin(), l.channels.end(), [id](const auto& c) { return c.id == id; });
}

// A shape's stroke planned with what its stored pixels can show (on a canvas of w x h, see there).
detail::StrokePlan stroke_plan(const psd::Layer& l, std::uint32_t w = 0, std::uint32_t h = 0) {
  return detail::stroke_plan(l, !l.rect.empty() && !l.modified && has_channel(l, 0), w, h);
}

bool needs_pixels(const psd::Layer& l) {
  switch (l.kind) {
    case psd::LayerKind::Group:
    case psd::LayerKind::Adjustment: return false;
    case psd::LayerKind::SolidFill: return !l.solid_color;
    case psd::LayerKind::Shape: return !l.solid_color || stroke_plan(l).road == detail::StrokeRoad::Stored;
    default: return true;
  }
}

// Channels read a row at a time from the file, as a source of rows.
class StoredRows final : public PixelSource::Rows {
 public:
  StoredRows(std::vector<psd::ChannelRows> channels, std::string label, std::function<void(const std::uint8_t* const*, std::uint8_t*)> join)
      : channels_(std::move(channels)), label_(std::move(label)), join_(std::move(join)) {
    for (const auto& c : channels_) bufs_.emplace_back(c.row_bytes());
    for (const auto& b : bufs_) rows_.push_back(b.data());
  }
  core::Result<void, std::string> next(std::uint8_t* out) override {
    for (std::size_t c = 0; c < channels_.size(); ++c)
      if (auto r = channels_[c].next(bufs_[c].data()); !r) return core::unexpected(label_ + ": " + r.error().message);
    join_(rows_.data(), out);
    return {};
  }

 private:
  std::vector<psd::ChannelRows> channels_;
  std::vector<std::vector<std::uint8_t>> bufs_;
  std::vector<const std::uint8_t*> rows_;
  std::string label_;
  std::function<void(const std::uint8_t* const*, std::uint8_t*)> join_;
};

// Channels read on threads of their own, each a few rows ahead of the reader: for channels that are
// read from their top in one pass (ZIP), whose inflating would otherwise be one thread's work.
class RowsAhead final : public PixelSource::Rows {
 public:
  RowsAhead(std::vector<psd::ChannelRows> channels, std::uint32_t count, std::string label,
            std::function<void(const std::uint8_t* const*, std::uint8_t*)> join)
      : label_(std::move(label)), join_(std::move(join)), rows_(channels.size()) {
    for (auto& c : channels) lanes_.push_back(std::make_unique<Lane>(std::move(c), count));
    try {
      for (auto& l : lanes_) l->worker = std::thread([this, lane = l.get()] { fill(*lane); });
    } catch (const std::system_error&) {
      stop();  // the lanes without a thread are read on the reader's thread
    }
  }
  RowsAhead(const RowsAhead&) = delete;
  RowsAhead& operator=(const RowsAhead&) = delete;
  ~RowsAhead() override { stop(); }

  core::Result<void, std::string> next(std::uint8_t* out) override {
    std::unique_lock<std::mutex> hold(lock_);
    for (std::size_t c = 0; c < lanes_.size(); ++c) {
      Lane& l = *lanes_[c];
      if (!l.worker.joinable() && l.made == l.taken && !l.error && l.made < l.count) {
        // No thread for this lane: its next row is read here.
        hold.unlock();
        auto r = l.rows.next(l.slot(l.made));
        hold.lock();
        if (!r) l.error = r.error().message;
        else ++l.made;
      }
      moved_.wait(hold, [&] { return l.made > l.taken || l.error || l.made >= l.count; });
      if (l.made == l.taken) return core::unexpected(label_ + ": " + (l.error ? *l.error : "a row past the channel's last"));
      rows_[c] = l.slot(l.taken);
    }
    hold.unlock();
    join_(rows_.data(), out);
    hold.lock();
    for (auto& l : lanes_) ++l->taken;
    if (lanes_.front()->taken % kWake == 0) moved_.notify_all();
    return {};
  }

 private:
  // Rows a lane may read ahead, and how many rows go by between the wake-ups of the other side.
  static constexpr std::uint32_t kAhead = 64, kWake = 8;
  struct Lane {
    Lane(psd::ChannelRows r, std::uint32_t n) : rows(std::move(r)), count(n), ring(std::size_t{kAhead} * rows.row_bytes()) {}
    psd::ChannelRows rows;
    std::uint32_t count;  // rows to read
    std::vector<std::uint8_t> ring;
    std::uint32_t made = 0, taken = 0;
    std::optional<std::string> error;
    std::thread worker;
    std::uint8_t* slot(std::uint32_t i) { return ring.data() + std::size_t{i % kAhead} * rows.row_bytes(); }
  };

  void fill(Lane& l) noexcept {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stopping_ && !l.error && l.made < l.count) {
      moved_.wait(hold, [&] { return stopping_ || l.made - l.taken < kAhead; });
      if (stopping_) break;
      // The slot written is not one the reader holds: it takes rows below `made` only.
      std::uint8_t* to = l.slot(l.made);
      hold.unlock();
      core::Result<void, psd::Error> r;
      try {
        r = l.rows.next(to);
      } catch (const std::exception&) {
        r = core::unexpected(psd::Error{psd::ErrorCode::TooLarge, "not enough memory for this file", 0});
      }
      hold.lock();
      if (!r) l.error = r.error().message;
      else ++l.made;
      if (l.error || l.made % kWake == 0 || l.made == l.count) moved_.notify_all();
    }
  }

  void stop() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    moved_.notify_all();
    for (auto& l : lanes_)
      if (l->worker.joinable()) l->worker.join();
    const std::lock_guard<std::mutex> hold(lock_);
    stopping_ = false;
  }

  std::string label_;
  std::function<void(const std::uint8_t* const*, std::uint8_t*)> join_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::vector<const std::uint8_t*> rows_;
  std::mutex lock_;
  std::condition_variable moved_;
  bool stopping_ = false;
};

// A layer's pixels, or its user mask, left in the file: its channels are read a row at a time when
// it is drawn. The document is kept alive by the source.
class Stored final : public PixelSource {
 public:
  // Pixels: the colour channels, then the transparency when there is one.
  Stored(std::shared_ptr<const psd::Document> doc, const psd::Layer& l, std::vector<const psd::ChannelInfo*> channels,
         std::int16_t colours, bool alpha, std::shared_ptr<const Converter> conv, std::uint8_t out_channels)
      : PixelSource(static_cast<std::uint32_t>(l.rect.width()), static_cast<std::uint32_t>(l.rect.height()), out_channels,
                    static_cast<std::uint8_t>(doc->depth)),
        doc_(std::move(doc)), layer_(&l), channels_(std::move(channels)), colours_(colours), alpha_(alpha),
        conv_(std::move(conv)) {}
  // A mask: one channel of `w` × `h`, narrowed to 8 bits.
  Stored(std::shared_ptr<const psd::Document> doc, const psd::Layer& l, const psd::ChannelInfo& mask, std::uint32_t w,
         std::uint32_t h)
      : PixelSource(w, h, 1, 8), doc_(std::move(doc)), layer_(&l), channels_{&mask}, mask_(true) {}

  bool starts_anywhere() const noexcept override {
    return std::all_of(channels_.begin(), channels_.end(),
                       [](const psd::ChannelInfo* c) { return psd::ChannelRows::starts_anywhere(c->compression); });
  }

  core::Result<std::unique_ptr<Rows>, std::string> rows(std::uint32_t first) const override {
    std::vector<psd::ChannelRows> open;
    for (const psd::ChannelInfo* c : channels_) {
      auto r = psd::ChannelRows::open(*doc_, *layer_, *c, first);
      if (!r) return core::unexpected(label(*layer_) + ": " + r.error().message);
      open.push_back(std::move(*r));
    }
    std::function<void(const std::uint8_t* const*, std::uint8_t*)> join;
    if (mask_) {
      const std::uint32_t w = width();
      if (doc_->depth == 16)
        join = [w](const std::uint8_t* const* in, std::uint8_t* out) {
          for (std::uint32_t x = 0; x < w; ++x) out[x] = media::narrow16(be16(in[0] + 2 * x));
        };
      else
        join = [w](const std::uint8_t* const* in, std::uint8_t* out) { std::memcpy(out, in[0], w); };
    } else {
      join = [j = std::make_shared<RowJoiner>(colours_, alpha_, width(), depth(), conv_.get())](
                 const std::uint8_t* const* in, std::uint8_t* out) { j->row(in, out); };
    }
    if (open.size() > 1 && !starts_anywhere())
      return std::unique_ptr<Rows>(std::make_unique<RowsAhead>(std::move(open), height() - first, label(*layer_), std::move(join)));
    return std::unique_ptr<Rows>(std::make_unique<StoredRows>(std::move(open), label(*layer_), std::move(join)));
  }

 private:
  std::shared_ptr<const psd::Document> doc_;
  const psd::Layer* layer_;
  std::vector<const psd::ChannelInfo*> channels_;
  std::int16_t colours_ = 0;
  bool alpha_ = false;
  std::shared_ptr<const Converter> conv_;
  bool mask_ = false;
};

// Each channel opened once, so that what would refuse the layer when it is decoded whole (a
// channel missing, or over the limits, or whose row table does not fit its data) refuses it now.
LayersResult<void> check_channels(const psd::Document& doc, const psd::Layer& l,
                                  const std::vector<const psd::ChannelInfo*>& channels) {
  for (const psd::ChannelInfo* c : channels)
    if (auto r = psd::ChannelRows::open(doc, l, *c, 0); !r) return core::unexpected(invalid(label(l) + ": " + r.error().message));
  return {};
}

// The layer's pixels left in the file (`keep`), or decoded now.
LayersResult<Placed> decode_pixels(const psd::Document& doc, const psd::Layer& l, std::int16_t colours,
                                   const std::shared_ptr<const Converter>& conv,
                                   const std::shared_ptr<const psd::Document>& keep) {
  Placed p{l.rect.left, l.rect.top, {}};
  if (l.rect.empty()) return p;
  if (l.new_pixels) {
    std::vector<const std::vector<std::uint8_t>*> planes;
    for (std::int16_t c = 0; c < colours; ++c) {
      const auto* samples = new_channel(l, c);
      if (!samples) return core::unexpected(invalid(label(l) + ": a channel does not fill its layer"));
      planes.push_back(samples);
    }
    const auto* alpha = new_channel(l, psd::kTransparency);
    if (alpha) planes.push_back(alpha);
    auto img = join_planes(planes, colours, alpha != nullptr, static_cast<std::uint32_t>(l.rect.width()),
                           static_cast<std::uint32_t>(l.rect.height()), doc.depth, conv.get());
    if (!img) return core::unexpected(LayersError{img.error().kind, label(l) + ": " + img.error().detail});
    p.image = std::move(*img);
    return p;
  }
  if (keep && (doc.depth == 8 || doc.depth == 16)) {
    std::vector<const psd::ChannelInfo*> channels;
    auto find = [&](std::int16_t id) -> const psd::ChannelInfo* {
      for (const auto& c : l.channels)
        if (c.id == id) return &c;
      return nullptr;
    };
    for (std::int16_t c = 0; c < colours; ++c) {
      const psd::ChannelInfo* ch = find(c);
      if (!ch || ch->data.length < 2) return core::unexpected(invalid(label(l) + ": a channel does not fill its layer"));
      channels.push_back(ch);
    }
    const psd::ChannelInfo* alpha = find(psd::kTransparency);
    if (alpha) {
      if (alpha->data.length < 2) return core::unexpected(invalid(label(l) + ": a channel does not fill its layer"));
      channels.push_back(alpha);
    }
    PELMORA_TRY(check_channels(doc, l, channels));
    const auto out_channels = static_cast<std::uint8_t>((conv ? 3 : colours) + (alpha ? 1 : 0));
    p.source = std::make_shared<Stored>(keep, l, std::move(channels), colours, alpha != nullptr, conv, out_channels);
    return p;
  }
  auto planes = psd::decode_layer(doc, l);
  if (!planes) return core::unexpected(invalid(label(l) + ": " + planes.error().message));
  std::optional<std::int16_t> alpha;
  if (planes->find(psd::kTransparency)) alpha = psd::kTransparency;
  auto img = interleave(*planes, colours, alpha, static_cast<std::uint32_t>(l.rect.width()),
                        static_cast<std::uint32_t>(l.rect.height()), conv.get());
  if (!img) return core::unexpected(LayersError{img.error().kind, label(l) + ": " + img.error().detail});
  p.image = std::move(*img);
  return p;
}

LayersResult<std::optional<UserMask>> decode_user_mask(const psd::Document& doc, const psd::Layer& l,
                                                       const std::shared_ptr<const psd::Document>& keep) {
  if (!l.mask) return std::optional<UserMask>{};
  const psd::Mask& m = *l.mask;
  // With a vector mask beside it, the user mask is the "real" one (channel -3).
  const bool real = m.real_rect && has_channel(l, psd::kRealUserMask);
  const std::int16_t id = real ? psd::kRealUserMask : psd::kUserMask;
  const psd::ChannelInfo* ch = nullptr;
  for (const auto& c : l.channels)
    if (c.id == id) ch = &c;
  const std::vector<std::uint8_t>* replaced = new_channel(l, id);
  if (l.new_pixels ? !replaced : !ch) return std::optional<UserMask>{};
  const psd::Rect r = real ? *m.real_rect : m.rect;
  UserMask um;
  um.rect = Rect{r.left, r.top, static_cast<std::uint32_t>(std::max<std::int64_t>(0, r.width())),
                 static_cast<std::uint32_t>(std::max<std::int64_t>(0, r.height()))};
  um.default_color = real ? m.real_default_color : m.default_color;
  um.enabled = !((real ? m.real_flags : m.flags) & 2);
  if (m.user_density) um.density = *m.user_density / 255.0;
  if (m.user_feather) um.feather = *m.user_feather;
  if (r.empty()) return std::optional<UserMask>{std::move(um)};
  if (keep && !replaced) {
    PELMORA_TRY(check_channels(doc, l, {ch}));
    um.source = std::make_shared<Stored>(keep, l, *ch, um.rect.width, um.rect.height);
    return std::optional<UserMask>{std::move(um)};
  }
  std::vector<std::uint8_t> samples;
  if (replaced) {
    samples = *replaced;
  } else {
    auto plane = psd::decode_channel(doc, l, *ch);
    if (!plane) return core::unexpected(invalid(label(l) + ": " + plane.error().message));
    samples = std::move(plane->samples);
  }
  const std::size_t count = std::size_t{um.rect.width} * um.rect.height;
  if (samples.size() == count) {
    um.pixels = std::move(samples);
  } else if (samples.size() == count * 2) {
    um.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) um.pixels[i] = media::narrow16(be16(&samples[2 * i]));
  } else {
    return core::unexpected(invalid(label(l) + ": the mask does not fill its rectangle"));
  }
  return std::optional<UserMask>{std::move(um)};
}

// A fill with no mask whose stored pixels cover less than the canvas: written by tools that keep
// the fill's shape only in its transparency. Its stored alpha shapes it, as its composite shows.
bool shaped_by_pixels(const psd::Document& doc, const psd::Layer& l) {
  const bool fill = l.kind == psd::LayerKind::SolidFill || l.kind == psd::LayerKind::GradientFill ||
                    l.kind == psd::LayerKind::PatternFill;
  if (!fill || l.mask || l.vector_mask || l.rect.empty()) return false;
  if (l.rect.left <= 0 && l.rect.top <= 0 && l.rect.right >= std::int64_t{doc.width} &&
      l.rect.bottom >= std::int64_t{doc.height})
    return false;
  return has_channel(l, psd::kTransparency);
}

// The channels of every layer, decoded before the tree is mapped: layers are independent, so
// they are decoded on several threads.
struct Decoded {
  LayersResult<Placed> pixels = Placed{};
  std::optional<UserMask> mask;
  std::optional<LayersError> mask_error;
};

std::unordered_map<const psd::Layer*, Decoded> decode_all(const psd::Document& doc, std::int16_t colours,
                                                          const std::shared_ptr<const Converter>& conv,
                                                          const std::shared_ptr<const psd::Document>& keep) {
  std::vector<const psd::Layer*> todo;
  psd::walk(doc.layers, [&](const psd::Layer& l, unsigned) {
    if (needs_pixels(l) || l.mask || shaped_by_pixels(doc, l)) todo.push_back(&l);
  });
  std::vector<Decoded> results(todo.size());
  detail::in_parallel(todo.size(), 0, [&](std::size_t i) {
    const psd::Layer& l = *todo[i];
    // A fill shaped by its stored transparency takes it as its mask now.
    if (needs_pixels(l) || shaped_by_pixels(doc, l))
      results[i].pixels = decode_pixels(doc, l, colours, conv, shaped_by_pixels(doc, l) ? nullptr : keep);
    auto mask = decode_user_mask(doc, l, keep);
    if (!mask) results[i].mask_error = std::move(mask).error();
    else results[i].mask = std::move(*mask);
  });
  std::unordered_map<const psd::Layer*, Decoded> map;
  for (std::size_t i = 0; i < todo.size(); ++i) map.emplace(todo[i], std::move(results[i]));
  return map;
}

// Whether stored blending ranges hide anything: each range is black low, black high, white low,
// white high, and 0, 0, 255, 255 lets every value through.
bool limits_blending(std::string_view ranges) {
  for (std::size_t at = 0; at + 4 <= ranges.size(); at += 4)
    if (ranges.substr(at, 4) != std::string_view("\0\0\xFF\xFF", 4)) return true;
  return false;
}

// What of an effect is left out, after its subject ("... the stroke effect"): `what` of it (" with
// a pattern", empty for all of it) " is not drawn", then `why`.
std::string not_drawn(std::string_view what = {}, std::string_view why = {}) {
  return std::string(what) + std::string(psd::phrase::kNotDrawn) + std::string(why);
}

std::optional<std::string> layer_effect(const psd::Effect& e, const psd::EffectSettings& settings, double scale,
                                        LayerEffects& fx, PatternTiles& patterns);

// ---- Adjustments, generated fills and blending ranges in drawing units ----

Rgb rgb_of(const psd::Color& c) {
  auto u = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 255.0) / 255.0); };
  return {u(c.r), u(c.g), u(c.b)};
}

Gradient to_gradient(const psd::Gradient& g) {
  Gradient out;
  for (const auto& s : g.colors) out.colors.push_back({s.location, s.midpoint, rgb_of(s.color)});
  for (const auto& s : g.opacities) out.opacities.push_back({s.location, s.midpoint, s.opacity});
  auto by_location = [](const auto& a, const auto& b) { return a.location < b.location; };
  std::stable_sort(out.colors.begin(), out.colors.end(), by_location);
  std::stable_sort(out.opacities.begin(), out.opacities.end(), by_location);
  return out;
}

Adjustment to_adjustment(const psd::Adjustment& a) {
  return std::visit(
      [](const auto& v) -> Adjustment {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, psd::Levels>) {
          auto ch = [](const psd::LevelsRecord& r) {
            return LevelsChannel{r.in_black / 255.0, r.in_white / 255.0, r.gamma > 0 ? r.gamma : 1.0, r.out_black / 255.0,
                                 r.out_white / 255.0};
          };
          return Levels{ch(v.records[0]), ch(v.records[1]), ch(v.records[2]), ch(v.records[3])};
        } else if constexpr (std::is_same_v<T, psd::Curves>) {
          auto pts = [](const std::vector<psd::CurvePoint>& c) {
            std::vector<CurvePoint> o;
            for (const auto& p : c) o.push_back({p.input / 255.0, p.output / 255.0});
            return o;
          };
          return Curves{pts(v.curves[0]), pts(v.curves[1]), pts(v.curves[2]), pts(v.curves[3])};
        } else if constexpr (std::is_same_v<T, psd::BrightnessContrast>) {
          return BrightnessContrast{double(v.brightness), double(v.contrast), std::clamp(v.mean, 0, 255) / 255.0, v.legacy};
        } else if constexpr (std::is_same_v<T, psd::HueSaturation>) {
          HueSaturation h;
          h.colorize = v.colorize;
          h.hue = v.colorize ? v.colorize_hue : v.hue;
          h.saturation = v.colorize ? v.colorize_saturation : v.saturation;
          h.lightness = v.colorize ? v.colorize_lightness : v.lightness;
          for (const auto& r : v.ranges)
            h.ranges.push_back({{double(r.range[0]), double(r.range[1]), double(r.range[2]), double(r.range[3])},
                                double(r.hue), double(r.saturation), double(r.lightness)});
          return h;
        } else if constexpr (std::is_same_v<T, psd::ColorBalance>) {
          ColorBalance b;
          for (std::size_t t = 0; t < 3; ++t)
            for (std::size_t c = 0; c < 3; ++c) b.tones[t][c] = v.tones[t][c];
          b.preserve_luminosity = v.preserve_luminosity;
          return b;
        } else if constexpr (std::is_same_v<T, psd::Vibrance>) {
          return Vibrance{v.vibrance, v.saturation};
        } else if constexpr (std::is_same_v<T, psd::Exposure>) {
          return Exposure{v.exposure, v.offset, v.gamma};
        } else if constexpr (std::is_same_v<T, psd::BlackWhite>) {
          BlackWhite b;
          b.weights = {v.reds, v.yellows, v.greens, v.cyans, v.blues, v.magentas};
          if (v.tint) b.tint = rgb_of(v.tint_color);
          return b;
        } else if constexpr (std::is_same_v<T, psd::PhotoFilter>) {
          return PhotoFilter{rgb_of(v.color), std::clamp(v.density / 100.0, 0.0, 1.0), v.preserve_luminosity};
        } else if constexpr (std::is_same_v<T, psd::ChannelMixer>) {
          ChannelMixer m;
          m.monochrome = v.monochrome;
          for (std::size_t o = 0; o < 4; ++o)
            for (std::size_t c = 0; c < 4; ++c) m.outputs[o][c] = v.outputs[o][c];
          return m;
        } else if constexpr (std::is_same_v<T, psd::Invert>) {
          return Invert{};
        } else if constexpr (std::is_same_v<T, psd::Posterize>) {
          return Posterize{v.levels};
        } else if constexpr (std::is_same_v<T, psd::Threshold>) {
          return Threshold{v.level};
        } else if constexpr (std::is_same_v<T, psd::GradientMap>) {
          return GradientMap{to_gradient(v.gradient), v.reverse};
        } else {
          // A kind of the file's table with no conversion here does not build.
          static_assert(std::is_same_v<T, psd::SelectiveColor>, "an adjustment read from the file is not drawn");
          SelectiveColor sc;
          sc.absolute = v.absolute;
          for (std::size_t r = 0; r < 9; ++r)
            for (std::size_t c = 0; c < 4; ++c) sc.ranges[r][c] = v.ranges[r][c];
          return sc;
        }
      },
      a);
}

BlendIf blend_if_of(const psd::Layer& l) {
  BlendIf b;
  const auto ranges = psd::read_blending_ranges(l.blending_ranges);
  auto limits = [](const std::array<std::uint8_t, 4>& v) {
    return BlendRangeLimits{{v[0] / 255.0F, v[1] / 255.0F, v[2] / 255.0F, v[3] / 255.0F}};
  };
  for (std::size_t k = 0; k < ranges.size() && k < 4; ++k) {
    b.source[k] = limits(ranges[k].source);
    b.dest[k] = limits(ranges[k].dest);
  }
  return b;
}

struct Mapper {
  const psd::Document& doc;
  std::vector<std::string>& warnings;
  std::unordered_map<const psd::Layer*, Decoded>& decoded;
  psd::GlobalLight light = psd::global_light(doc);

  LayersResult<std::vector<Node>> list(const std::vector<psd::Layer>& topmost_first) {
    std::vector<Node> out;
    std::vector<const psd::Layer*> layers;  // of each node
    for (auto it = topmost_first.rbegin(); it != topmost_first.rend(); ++it) {
      auto n = PELMORA_TRY(node(*it));
      if (!n) continue;
      out.push_back(std::move(*n));
      layers.push_back(&*it);
    }
    clipping_options(layers, out);
    return out;
  }

  // What of a layer's blending options beside its effects is not drawn.
  void blending_options(const psd::Layer& l, const Node& n) {
    const psd::BlendingOptions& o = l.blending;
    const bool effects = !n.effects.empty() || (n.overlay && n.overlay->enabled);
    using namespace psd::phrase;
    if (o.knockout.value_or(0) != 0) warnings.push_back(label(l) + ": " + std::string(kKnockoutNotDrawn));
    if (effects && !o.transparency_shapes.value_or(true))
      warnings.push_back(label(l) + ": \"transparency shapes layer" + std::string(kOptionOffNotDrawn) +
                         " (its effects follow its pixels' transparency)");
    const std::string follow = " (its effects follow the masked shape)";
    if (effects && l.mask && o.mask_hides_effects.value_or(false))
      warnings.push_back(label(l) + ": \"layer mask" + std::string(kMaskHidesEffectsNotDrawn) + follow);
    if (effects && l.vector_mask && o.vector_mask_hides_effects.value_or(false))
      warnings.push_back(label(l) + ": \"vector mask" + std::string(kMaskHidesEffectsNotDrawn) + follow);
  }

  // What of a clipping base's blending options is not drawn: nodes clipped to it take its blend
  // mode, drawn with its pixels, unless they are drawn over effects inside its shape that do not
  // take its mode or fill opacity.
  void clipping_options(const std::vector<const psd::Layer*>& layers, const std::vector<Node>& nodes) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const Node& n = nodes[i];
      if (n.clipped || !n.visible) continue;
      bool clips = false;
      for (std::size_t j = i + 1; j < nodes.size() && nodes[j].clipped; ++j) clips = clips || nodes[j].visible;
      if (!clips) continue;
      const psd::Layer& l = *layers[i];
      if (!l.blending.clipped_as_group.value_or(true))
        warnings.push_back(label(l) + ": \"blend clipped layers as group" + std::string(psd::phrase::kOptionOffNotDrawn) +
                           " (the layers clipped to it take its blend mode)");
      else if (effects_apart(n))
        warnings.push_back(label(l) + ": the layers clipped to it are drawn over its effects in their own blend modes " +
                           std::string(psd::phrase::kClippedBlendNotDrawn));
    }
  }

  // Whether the effects inside the node's shape are drawn over what its pixels leave, apart from
  // its blend mode or fill opacity.
  static bool effects_apart(const Node& n) {
    const bool plain = (n.mode == BlendMode::Normal || n.mode == BlendMode::PassThrough) && n.fill_opacity >= 1.0;
    if (plain) return false;
    const LayerEffects& fx = n.effects;
    const bool interior = (n.overlay && n.overlay->enabled) || !fx.gradient_overlays.empty() ||
                          !fx.pattern_overlays.empty() || !fx.satins.empty() || !fx.inner_glows.empty();
    return !fx.inner_shadows.empty() || !fx.bevels.empty() || (interior && !n.interior_as_group);
  }

  LayersResult<std::optional<Node>> node(const psd::Layer& l) {
    Node n;
    n.name = l.name;
    n.visible = l.visible();
    n.opacity = l.opacity / 255.0;
    n.fill_opacity = l.fill_opacity / 255.0;
    n.clipped = l.clipping;
    const std::string& key = l.kind == psd::LayerKind::Group && !l.section_blend_key.empty() ? l.section_blend_key
                                                                                              : l.blend_key;
    if (auto m = blend_mode_from_key(key)) n.mode = *m;
    else warnings.push_back(label(l) + ": blend mode \"" + key + std::string(psd::phrase::kBlendModeAsNormal));
    if (limits_blending(l.blending_ranges)) {
      if (doc.mode == psd::ColorMode::RGB || doc.mode == psd::ColorMode::Grayscale) n.blend_if = blend_if_of(l);
      else warnings.push_back(label(l) + ": " + std::string(psd::phrase::kBlendingRangesNotApplied));
    }

    const detail::StrokePlan stroke = stroke_plan(l, doc.width, doc.height);
    if (auto w = detail::stroke_warning(l, stroke)) warnings.push_back(std::move(*w));
    switch (l.kind) {
      case psd::LayerKind::Group: {
        n.kind = NodeKind::Group;
        auto children = PELMORA_TRY(list(l.children));
        n.children = std::move(children);
        break;
      }
      case psd::LayerKind::Adjustment:
        // Kept in the tree even when left out, so that nodes and layers stay one for one.
        n.kind = NodeKind::Adjustment;
        adjustment(l, n);
        break;
      default:
        if (stroke.road == detail::StrokeRoad::Drawn) {
          // The picture holds the path's shape: no vector mask over it.
          n.kind = NodeKind::Pixel;
          n.pixels = detail::stroked_shape(doc, l);
          break;
        }
        if (stroke.road == detail::StrokeRoad::Left && !l.vector_stroke->fill_enabled) {
          n.kind = NodeKind::Adjustment;  // draws nothing
          break;
        }
        if (!needs_pixels(l)) {
          n.kind = NodeKind::Fill;
          n.fill_color = {to8(l.solid_color->r), to8(l.solid_color->g), to8(l.solid_color->b)};
          if (auto it = decoded.find(&l); it != decoded.end() && shaped_by_pixels(doc, l))
            PELMORA_TRY(shape_from_pixels(l, it->second, n));
          break;
        }
        if (generated_fill(l, n)) {
          if (auto it = decoded.find(&l); it != decoded.end() && shaped_by_pixels(doc, l))
            PELMORA_TRY(shape_from_pixels(l, it->second, n));
          break;
        }
        n.kind = l.kind == psd::LayerKind::Text          ? NodeKind::Text
                 : l.kind == psd::LayerKind::SmartObject ? NodeKind::SmartObject
                                                         : NodeKind::Pixel;
        if (l.kind == psd::LayerKind::Unknown) warnings.push_back(label(l) + ": " + std::string(psd::phrase::kStoredPixels));
        if (l.smart_object) {
          const auto& q = l.smart_object->non_affine ? *l.smart_object->non_affine : l.smart_object->quad;
          n.smart.quad = Quad{{q[0], q[1]}, {q[2], q[3]}, {q[4], q[5]}, {q[6], q[7]}};
        }
        if (auto it = decoded.find(&l); it != decoded.end()) {
          if (!it->second.pixels) return core::unexpected(it->second.pixels.error());
          n.pixels = std::move(*it->second.pixels);
        }
        break;
    }
    const bool path_drawn = stroke.road == detail::StrokeRoad::Drawn ||
                            (stroke.road == detail::StrokeRoad::Stored && stroke.path_in_pixels);
    if (l.vector_mask && !(l.vector_mask->flags & 4) && !path_drawn) {
      n.vector_mask = vector_mask_from_records(l.vector_mask->records, l.vector_mask->flags, doc.width, doc.height);
      if (l.mask && l.mask->vector_density) n.vector_mask->density = *l.mask->vector_density / 255.0;
      if (l.mask && l.mask->vector_feather) n.vector_mask->feather = *l.mask->vector_feather;
    }
    if (auto it = decoded.find(&l); it != decoded.end()) {
      if (it->second.mask_error) return core::unexpected(*it->second.mask_error);
      if (it->second.mask) n.mask = std::move(*it->second.mask);
    }
    effects(l, n);
    n.interior_as_group = l.blending.interior_as_group.value_or(false);
    blending_options(l, n);
    return std::optional<Node>{std::move(n)};
  }

  PatternTiles patterns{doc};  // each read when a fill or an effect first draws it

  // The adjustment of an adjustment layer; a kind left out, or a block that cannot be read, is named.
  void adjustment(const psd::Layer& l, Node& n) {
    const auto& a = l.adjustment;
    if (!a) {
      warnings.push_back(label(l) + ": " + std::string(psd::phrase::kAdjustmentNotDrawn) + " (" + a.error().message + ")");
      return;
    }
    if (!*a) {
      warnings.push_back(label(l) + ": " + std::string(psd::phrase::kAdjustmentNotDrawn));
      return;
    }
    n.adjustment = to_adjustment(**a);
  }

  static std::string stored_fill() { return ": the fill is " + std::string(psd::phrase::kStoredPixels); }

  // A gradient or pattern fill drawn from its settings: when it has no stored pixels or was
  // changed. False: drawn from its stored pixels (named when its settings cannot be read).
  bool generated_fill(const psd::Layer& l, Node& n) {
    if (l.kind != psd::LayerKind::GradientFill && l.kind != psd::LayerKind::PatternFill) return false;
    const bool stored = !l.rect.empty() && !l.modified;
    if (l.kind == psd::LayerKind::GradientFill) {
      const auto& g = l.gradient_fill;
      if (!g || !*g || (*g)->gradient.noise) {
        warnings.push_back(label(l) + (stored ? stored_fill() : ": the gradient" + std::string(psd::phrase::kFillNotDrawn)) +
                           (g ? std::string() : " (" + g.error().message + ")"));
        if (!stored) n.kind = NodeKind::Adjustment;  // draws nothing
        return !stored;
      }
      if (stored) return false;
      n.kind = NodeKind::Fill;
      n.gradient = gradient_fill_from_psd(**g);
      if (l.vector_mask && l.vector_mask->bounds && (*g)->align) {
        const auto& b = *l.vector_mask->bounds;
        n.gradient->box = std::array<double, 4>{double(b.left), double(b.top), double(b.width()), double(b.height())};
      }
      return true;
    }
    const auto& p = l.pattern_fill;
    std::optional<PatternFill> pat;
    if (p && *p) pat = pattern_fill_from_psd(**p, patterns);
    if (!pat) {
      std::string why = !p ? p.error().message : !*p ? "no pattern settings" : "its pattern is not in the file";
      warnings.push_back(label(l) + (stored ? stored_fill() : ": the pattern" + std::string(psd::phrase::kFillNotDrawn)) +
                         " (" + why + ")");
      if (!stored) n.kind = NodeKind::Adjustment;
      return !stored;
    }
    if (stored) return false;
    n.kind = NodeKind::Fill;
    n.pattern = std::move(pat);
    return true;
  }

  // The fill's stored transparency as its user mask.
  static LayersResult<void> shape_from_pixels(const psd::Layer& l, Decoded& d, Node& n) {
    if (!d.pixels) return core::unexpected(d.pixels.error());
    const media::Image& img = d.pixels->image;
    if (img.empty() || (img.channels() != 2 && img.channels() != 4)) return {};
    UserMask m;
    m.rect = Rect{l.rect.left, l.rect.top, img.width(), img.height()};
    m.pixels.resize(std::size_t{img.width()} * img.height());
    const std::size_t ch = img.channels();
    for (std::uint32_t y = 0; y < img.height(); ++y)
      for (std::uint32_t x = 0; x < img.width(); ++x) {
        const std::uint8_t* px = img.row(y) + std::size_t{x} * img.pixel_bytes();
        m.pixels[std::size_t{y} * img.width() + x] =
            img.depth() == 8 ? px[ch - 1] : media::narrow16(reinterpret_cast<const std::uint16_t*>(px)[ch - 1]);
      }
    n.mask = std::move(m);
    return {};
  }

  void effects(const psd::Layer& l, Node& n) {
    // Effects stored only in the old form (no 'lfx2' beside it) are not read: say so, so that
    // the file is not taken for one drawn whole.
    if (!l.effects && l.block("lrFX") != nullptr) {
      warnings.push_back(label(l) + ": " + std::string(psd::phrase::kOldEffectsNotDrawn));
      return;
    }
    if (!l.effects || !l.effects->master_enabled) return;
    const double scale = l.effects->scale.value_or(100.0) / 100.0;
    for (const auto& e : l.effects->list) {
      if (!e.enabled) continue;
      const std::string effect = label(l) + ": the " + effect_name(e.key) + std::string(psd::phrase::kEffect);
      // The numbers of the effect not taken as stored (its colour and opacity were read with the
      // block), named once it is read.
      psd::NumberChecks checks = e.checks;
      if (e.key == "SoFi") {
        ColorOverlay o;
        if (e.color) o.color = {to8(e.color->r), to8(e.color->g), to8(e.color->b)};
        o.opacity = e.opacity.value_or(100.0) / 100.0;
        o.mode = descriptor_mode(e.blend_mode);
        n.overlay = o;
        if (auto w = checks.warning(effect)) warnings.push_back(std::move(*w));
        continue;
      }
      const auto settings = psd::read_effect_settings(e, light, &checks);
      std::optional<std::string> left_out;
      if (!settings) {
        left_out = e.key == "patternFill" ? not_drawn("", " (its pattern is not in the file)")
                   : e.key == "GrFl"      ? not_drawn(" (a noise gradient)")
                                          : not_drawn();
      } else {
        left_out = layer_effect(e, *settings, scale, n.effects, patterns);
      }
      if (left_out) warnings.push_back(effect + *left_out);
      if (auto w = checks.warning(effect)) warnings.push_back(std::move(*w));
    }
  }

};

// ---- layer effects from their settings ----

Rgb rgb_of(const psd::Effect& e, Rgb fallback) { return e.color ? rgb_of(*e.color) : fallback; }

BlendMode mode_of(const psd::Effect& e, BlendMode fallback) {
  return e.blend_mode.empty() ? fallback : descriptor_mode(e.blend_mode);
}

BlendMode mode_of(std::string_view descriptor_key, BlendMode fallback) {
  return descriptor_key.empty() ? fallback : descriptor_mode(descriptor_key);
}

Contour contour_of(const psd::EffectContour& c) {
  Contour out;
  out.antialiased = c.antialiased;
  for (const auto& p : c.points) out.points.push_back({p.x / 255.0, p.y / 255.0, p.corner});
  return out;
}

// The gradient of a gradient overlay or stroke, laid out as its settings say; none for a noise
// gradient or a style not drawn (the stroke's shape burst).
std::optional<GradientOverlay> gradient_overlay_of(const psd::GradientFill& f) {
  if (f.gradient.noise || !f.style_read) return std::nullopt;
  GradientOverlay g;
  g.gradient = to_gradient(f.gradient);
  g.style = static_cast<GradientStyle>(f.style);
  g.angle = f.angle;
  g.scale = f.scale / 100.0;
  g.reverse = f.reverse;
  g.align = f.align;
  g.offset_x = f.offset_x / 100.0;
  g.offset_y = f.offset_y / 100.0;
  return g;
}

// The pattern of a pattern overlay or stroke from the file's patterns, as its settings lay it.
std::optional<PatternOverlay> pattern_overlay_of(const psd::PatternFill& p, PatternTiles& patterns) {
  auto fill = pattern_fill_from_psd(p, patterns);
  if (!fill) return std::nullopt;
  PatternOverlay o;
  o.tile = std::move(fill->tile);
  o.scale = p.scale / 100.0;
  o.angle = p.angle;
  o.phase_x = p.phase_x;
  o.phase_y = p.phase_y;
  o.align = p.align;
  return o;
}

// Adds the effect to `fx`, its lengths times the effects' `scale`; what of it is left out
// otherwise (" is not drawn", ...). `patterns`: the document's, where the effect needs them.
std::optional<std::string> layer_effect(const psd::Effect& e, const psd::EffectSettings& settings, double scale,
                                        LayerEffects& fx, PatternTiles& patterns) {
  const double opacity = e.opacity.value_or(75.0) / 100.0;
  if (const auto* d = std::get_if<psd::ShadowSettings>(&settings)) {
    Shadow s;
    s.color = rgb_of(e, {0, 0, 0});
    s.mode = mode_of(e, BlendMode::Multiply);
    s.opacity = opacity;
    s.angle = d->angle;
    s.distance = d->distance * scale;
    s.spread = d->spread / 100.0;
    s.size = d->size * scale;
    s.knocks_out = d->knocks_out;
    s.contour = contour_of(d->contour);
    list_of<Shadow>(fx, e.key).push_back(s);
    return std::nullopt;
  }
  if (const auto* d = std::get_if<psd::GlowSettings>(&settings)) {
    Glow g;
    if (d->of_gradient) {
      if (!d->gradient || d->gradient->noise) return not_drawn(" with a noise gradient");
      g.gradient = to_gradient(*d->gradient);
    }
    g.color = rgb_of(e, {1, 1, 0.75F});
    g.mode = mode_of(e, BlendMode::Screen);
    g.opacity = opacity;
    g.spread = d->spread / 100.0;
    g.size = d->size * scale;
    g.range = d->range / 100.0;
    g.precise = d->precise;
    g.from_center = d->from_center;
    g.contour = contour_of(d->contour);
    list_of<Glow>(fx, e.key).push_back(g);
    return std::nullopt;
  }
  if (const auto* d = std::get_if<psd::StrokeSettings>(&settings)) {
    Stroke s;
    switch (d->fill) {
      case psd::StrokeFill::Gradient:
        if (d->gradient) s.gradient = gradient_overlay_of(*d->gradient);
        if (!s.gradient) return not_drawn(" with a noise or shape burst gradient");
        break;
      case psd::StrokeFill::Pattern:
        if (d->pattern) s.pattern = pattern_overlay_of(*d->pattern, patterns);
        if (!s.pattern) return not_drawn(" with a pattern", " (its pattern is not in the file)");
        break;
      case psd::StrokeFill::Other: return not_drawn(" with a fill of this kind");
      case psd::StrokeFill::Color: break;
    }
    s.color = rgb_of(e, {0, 0, 0});
    s.mode = mode_of(e, BlendMode::Normal);
    s.opacity = e.opacity.value_or(100.0) / 100.0;
    s.position = static_cast<StrokePosition>(d->position);
    s.size = d->size * scale;
    fx.strokes.push_back(s);
    return std::nullopt;
  }
  if (const auto* d = std::get_if<psd::BevelSettings>(&settings)) {
    Bevel b;
    b.style = static_cast<BevelStyle>(d->style);
    b.technique = static_cast<BevelTechnique>(d->technique);
    b.depth = d->depth / 100.0;
    b.up = d->up;
    b.size = d->size * scale;
    b.soften = d->soften * scale;
    b.angle = d->angle;
    b.altitude = d->altitude;
    b.highlight = d->highlight ? rgb_of(*d->highlight) : Rgb{1, 1, 1};
    b.highlight_mode = mode_of(d->highlight_mode, BlendMode::Screen);
    b.highlight_opacity = d->highlight_opacity / 100.0;
    b.shadow = d->shadow ? rgb_of(*d->shadow) : Rgb{0, 0, 0};
    b.shadow_mode = mode_of(d->shadow_mode, BlendMode::Multiply);
    b.shadow_opacity = d->shadow_opacity / 100.0;
    b.gloss = contour_of(d->gloss);
    if (d->profile) b.profile = contour_of(*d->profile);
    fx.bevels.push_back(b);
    if (d->texture) return not_drawn(": its texture");
    return std::nullopt;
  }
  if (const auto* d = std::get_if<psd::SatinSettings>(&settings)) {
    Satin s;
    s.color = rgb_of(e, {0, 0, 0});
    s.mode = mode_of(e, BlendMode::Multiply);
    s.opacity = e.opacity.value_or(50.0) / 100.0;
    s.angle = d->angle;
    s.distance = d->distance * scale;
    s.size = d->size * scale;
    s.invert = d->invert;
    fx.satins.push_back(s);
    return std::nullopt;
  }
  if (const auto* d = std::get_if<psd::GradientFill>(&settings)) {
    auto g = gradient_overlay_of(*d);
    if (!g) return not_drawn(" (a noise gradient)");
    g->mode = mode_of(e, BlendMode::Normal);
    g->opacity = e.opacity.value_or(100.0) / 100.0;
    fx.gradient_overlays.push_back(std::move(*g));
    return std::nullopt;
  }
  if (const auto* d = std::get_if<psd::PatternFill>(&settings)) {
    auto o = pattern_overlay_of(*d, patterns);
    if (!o) return not_drawn("", " (its pattern is not in the file)");
    o->mode = mode_of(e, BlendMode::Normal);
    o->opacity = e.opacity.value_or(100.0) / 100.0;
    fx.pattern_overlays.push_back(std::move(*o));
    return std::nullopt;
  }
  return not_drawn();
}

}  // namespace

GradientFill gradient_fill_from_psd(const psd::GradientFill& g) {
  return GradientFill{to_gradient(g.gradient), static_cast<GradientStyle>(g.style), g.angle, g.scale, g.reverse,
                      g.offset_x, g.offset_y, std::nullopt};
}

std::shared_ptr<const media::Image> PatternTiles::find(std::string_view id) {
  if (const auto it = read_.find(id); it != read_.end()) return it->second;
  if (!entries_) entries_ = psd::pattern_entries(*doc_);
  std::shared_ptr<const media::Image> tile;
  // The first readable pattern of the id, as the document's pattern list gives it.
  for (const auto& e : *entries_) {
    if (e.id != id) continue;
    const auto pat = psd::read_pattern(e);
    if (!pat) continue;
    const auto ch = static_cast<std::uint8_t>(pat->colours + (pat->alpha ? 1 : 0));
    if (pat->samples.size() != std::size_t{pat->width} * pat->height * ch) continue;
    try {
      auto img = std::make_shared<media::Image>(pat->width, pat->height, ch);
      std::copy(pat->samples.begin(), pat->samples.end(), img->data());
      tile = std::move(img);
    } catch (const std::bad_alloc&) {
    }
    break;
  }
  read_.emplace(std::string(id), tile);
  return tile;
}

std::uint64_t pattern_bytes(const psd::Document& doc) {
  const psd::GlobalLight light = psd::global_light(doc);
  std::set<std::string, std::less<>> drawn;
  const std::function<void(const std::vector<psd::Layer>&)> walk = [&](const std::vector<psd::Layer>& list) {
    for (const auto& l : list) {
      if (l.kind == psd::LayerKind::PatternFill && l.pattern_fill && *l.pattern_fill) drawn.insert((*l.pattern_fill)->pattern_id);
      if (l.effects && l.effects->master_enabled)
        for (const auto& e : l.effects->list) {
          if (!e.enabled) continue;
          const auto settings = psd::read_effect_settings(e, light);
          if (!settings) continue;
          if (const auto* p = std::get_if<psd::PatternFill>(&*settings)) drawn.insert(p->pattern_id);
          if (const auto* s = std::get_if<psd::StrokeSettings>(&*settings);
              s && s->fill == psd::StrokeFill::Pattern && s->pattern)
            drawn.insert(s->pattern->pattern_id);
        }
      walk(l.children);
    }
  };
  walk(doc.layers);
  if (drawn.empty()) return 0;
  std::uint64_t total = 0;
  for (const auto& e : psd::pattern_entries(doc)) {
    const auto it = drawn.find(e.id);
    if (it == drawn.end()) continue;
    drawn.erase(it);  // the first of the id is the one drawn
    // At most four channels of 8 bits; read_pattern leaves out what is over its limit.
    const std::uint64_t pixels = std::uint64_t{e.width} * e.height;
    if (pixels <= (1U << 24)) total += 4 * pixels;
  }
  return total;
}

std::optional<PatternFill> pattern_fill_from_psd(const psd::PatternFill& p, PatternTiles& patterns) {
  auto tile = patterns.find(p.pattern_id);
  if (!tile) return std::nullopt;
  PatternFill f;
  f.tile = std::move(tile);
  f.scale = p.scale;
  f.angle = p.angle;
  f.phase_x = p.phase_x;
  f.phase_y = p.phase_y;
  return f;
}

VectorMask vector_mask_from_records(std::string_view records, std::uint32_t flags, std::uint32_t width,
                                    std::uint32_t height) {
  VectorMask vm;
  vm.rule = FillRule::EvenOdd;
  vm.invert = (flags & 1) != 0;
  const auto* p = reinterpret_cast<const unsigned char*>(records.data());
  std::size_t remaining = 0;
  for (std::size_t off = 0; off + 26 <= records.size(); off += 26) {
    const unsigned char* r = p + off;
    const std::uint16_t sel = be16(r);
    if (sel == 0 || sel == 3) {
      vm.paths.push_back(Subpath{{}, sel == 0});
      remaining = be16(r + 2);
      continue;
    }
    if (sel == 8) {
      if (be16(r + 2) == 1) vm.invert = !vm.invert;
      continue;
    }
    if (sel != 1 && sel != 2 && sel != 4 && sel != 5) continue;
    if (vm.paths.empty() || remaining == 0) continue;
    --remaining;
    auto point = [&](const unsigned char* q) {
      return PathPoint{be32(q + 4) / 16777216.0 * width, be32(q) / 16777216.0 * height};
    };
    vm.paths.back().knots.push_back(Knot{point(r + 2), point(r + 10), point(r + 18)});
  }
  return vm;
}

namespace {

LayersResult<PsdScene> scene_of(const psd::Document& doc, const std::shared_ptr<const psd::Document>& keep) {
  PsdScene out;
  if (doc.depth != 8 && doc.depth != 16) return core::unexpected(invalid(std::to_string(doc.depth) + "-bit channels (only 8- and 16-bit documents are drawn)"));
  std::shared_ptr<const Converter> conv = PELMORA_TRY(converter_for(doc));
  const std::int16_t colours = conv ? conv->colours : doc.mode == psd::ColorMode::Grayscale ? 1 : 3;
  if (conv)
    out.warnings.push_back("the " + std::string(psd::mode_name(doc.mode)) + std::string(psd::phrase::kColourConverted) +
                           conv->profile + "; layers blended in modes other than normal may differ from it");
  out.scene.width = doc.width;
  out.scene.height = doc.height;
  try {
    auto decoded = decode_all(doc, colours, conv, keep);
    Mapper m{doc, out.warnings, decoded, psd::global_light(doc)};
    auto nodes = PELMORA_TRY(m.list(doc.layers));
    out.scene.nodes = std::move(nodes);
  } catch (const std::bad_alloc&) {
    return core::unexpected(LayersError{LayersError::Kind::Io, "out of memory"});
  }
  return out;
}

}  // namespace

LayersResult<PsdScene> scene_from_psd(const psd::Document& doc) { return scene_of(doc, nullptr); }

LayersResult<PsdScene> scene_from_psd(std::shared_ptr<const psd::Document> doc) {
  if (!doc) return core::unexpected(invalid("no document"));
  return scene_of(*doc, doc);
}

LayersResult<media::Image> stored_composite(const psd::Document& doc) {
  auto conv = PELMORA_TRY(converter_for(doc));
  auto planes = psd::decode_composite(doc);
  if (!planes) return core::unexpected(invalid(planes.error().message));
  const std::int16_t colours = conv ? conv->colours : doc.mode == psd::ColorMode::Grayscale ? 1 : 3;
  std::optional<std::int16_t> alpha;
  if (doc.composite.has_alpha && planes->channels.size() > std::size_t(colours)) alpha = colours;
  try {
    auto img = interleave(*planes, colours, alpha, doc.width, doc.height, conv.get());
    if (!img) return img;
    return media::convert(std::move(*img), 4);
  } catch (const std::bad_alloc&) {
    return core::unexpected(LayersError{LayersError::Kind::Io, "out of memory"});
  }
}

namespace {

// A grey profile with sRGB's tone curve: the grey of a document drawn as it is, whose sample v is
// drawn as sRGB's (v, v, v).
cmsHPROFILE srgb_grey_profile() {
  const cmsFloat64Number params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, params);
  if (!curve) return nullptr;
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return p;
}

struct TransformDeleter {
  void operator()(void* xf) const { cmsDeleteTransform(xf); }
};

}  // namespace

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
  // Rows in bands over a few threads for a large picture (the transform keeps no cache between
  // calls, so each thread may use it).
  const std::uint32_t height = picture.height();
  const std::uint32_t band_rows = std::uint64_t{w} * height >= (1U << 18) ? 64 : std::max<std::uint32_t>(height, 1);
  const std::size_t bands = (std::size_t{height} + band_rows - 1) / band_rows;
  core::in_parallel_with(bands, 0, [&] {
    return [&, converted = std::vector<std::uint8_t>(xf ? w * colours * bytes : 0)](std::size_t band) mutable {
      const auto y0 = static_cast<std::uint32_t>(band * band_rows);
      convert_rows(y0, std::min(height, y0 + band_rows), converted);
    };
  });
  return planes;
}

}  // namespace layers
