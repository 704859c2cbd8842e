// RGB documents of a profile of their own (a wide gamut, a wider one): blended in their own space
// and turned into sRGB once, against the blend of the layers' samples computed here and turned
// into sRGB by lcms2's exact pipeline; sRGB documents drawn as they always were; colours and
// pictures given in sRGB taken into the document's space.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "psd/document.hpp"
#include "testing/icc_profiles.hpp"

namespace layers {
namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string srgb_profile() { return testing_support::saved_profile(cmsCreate_sRGBProfile()); }

constexpr std::uint32_t kW = 64, kH = 48;

// A sample of a layer at (x, y): `c` 0..2 colour, 3 its transparency, 0..1.
using Paint = double (*)(std::uint32_t x, std::uint32_t y, int c);

// A photo of saturated colours across the canvas, opaque.
double photo(std::uint32_t x, std::uint32_t y, int c) {
  if (c == 3) return 1;
  const double u = x / double(kW), v = y / double(kH);
  return c == 0 ? u : c == 1 ? 0.5 + 0.5 * std::sin(7 * u + 3 * v) : 1 - v * (0.3 + 0.7 * u);
}
// A veil of one colour over the left half, its edge soft over eight pixels.
double veil(std::uint32_t x, std::uint32_t, int c) {
  const double colours[3] = {0.95, 0.15, 0.35};
  return c < 3 ? colours[c] : std::clamp((40.0 - x) / 8.0, 0.0, 1.0);
}
// An opaque badge.
double badge(std::uint32_t, std::uint32_t, int c) { return c == 0 ? 0.1 : c == 1 ? 0.8 : c == 2 ? 0.2 : 1; }

struct LayerOf {
  const char* name;
  Paint paint;
  std::uint8_t opacity;
  psd::Rect rect;
};
// Bottom first: the photo, the veil at 50 % over it, the badge over both.
const LayerOf kLayers[] = {{"photo", photo, 255, {0, 0, kH, kW}},
                           {"veil", veil, 128, {0, 0, kH, kW}},
                           {"badge", badge, 255, {30, 44, 42, 60}}};

// The sample of the layer's channel `c` at (x, y) of the canvas as stored at `depth`.
std::uint32_t stored(const LayerOf& l, std::uint32_t x, std::uint32_t y, int c, std::uint16_t depth) {
  const double top = depth == 16 ? 65535 : 255;
  return static_cast<std::uint32_t>(std::lround(l.paint(x, y, c) * top));
}

// A document of the layers at `depth` carrying `icc` (none: no profile).
psd::Document document(std::uint16_t depth, const std::optional<std::string>& icc) {
  psd::Document doc;
  doc.width = kW;
  doc.height = kH;
  doc.depth = depth;
  doc.mode = psd::ColorMode::RGB;
  if (icc) doc.resources.push_back({1039, "", *icc});
  for (const LayerOf& spec : kLayers) {
    psd::Layer l;
    l.name = spec.name;
    l.rect = spec.rect;
    l.opacity = spec.opacity;
    std::vector<psd::Layer::NewChannel> planes;
    for (const int c : {0, 1, 2, 3}) {
      psd::Layer::NewChannel ch{c == 3 ? psd::kTransparency : static_cast<std::int16_t>(c), {}};
      for (std::int32_t y = l.rect.top; y < l.rect.bottom; ++y)
        for (std::int32_t x = l.rect.left; x < l.rect.right; ++x) {
          const std::uint32_t v = stored(spec, x, y, c, depth);
          if (depth == 16) ch.samples.push_back(static_cast<std::uint8_t>(v >> 8));
          ch.samples.push_back(static_cast<std::uint8_t>(v));
        }
      planes.push_back(std::move(ch));
    }
    l.new_pixels = std::move(planes);
    doc.layers.insert(doc.layers.begin(), std::move(l));  // the file lists the topmost first
  }
  return doc;
}

// The layers' samples blended in the document's own space (normal mode, straight alpha over an
// opaque photo), turned into sRGB by lcms2's exact pipeline.
media::Image reference(std::uint16_t depth, const std::string& icc) {
  cmsHPROFILE own = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM xf = cmsCreateTransform(own, TYPE_RGB_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  cmsCloseProfile(own);
  cmsCloseProfile(srgb);
  const double top = depth == 16 ? 65535 : 255;
  media::Image out(kW, kH, 4);
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      double px[3] = {0, 0, 0};
      for (const LayerOf& l : kLayers) {
        if (std::int64_t(x) < l.rect.left || std::int64_t(x) >= l.rect.right || std::int64_t(y) < l.rect.top ||
            std::int64_t(y) >= l.rect.bottom)
          continue;
        const double a = stored(l, x, y, 3, depth) / top * (l.opacity / 255.0);
        for (int c = 0; c < 3; ++c) px[c] = stored(l, x, y, c, depth) / top * a + px[c] * (1 - a);
      }
      double rgb[3];
      cmsDoTransform(xf, px, rgb, 1);
      for (int c = 0; c < 3; ++c) out.at(x, y)[c] = static_cast<std::uint8_t>(std::lround(std::clamp(rgb[c], 0.0, 1.0) * 255));
      out.at(x, y)[3] = 255;
    }
  cmsDeleteTransform(xf);
  return out;
}

struct Differences {
  double mean = 0, mean_veiled = 0;  // over the canvas, and where the veil is partly transparent or at 50 %
  int largest = 0, largest_opaque = 0;  // of a sample anywhere, and where only opaque layers show
};
Differences differences(const media::Image& a, const media::Image& b) {
  Differences d;
  double veiled = 0, all = 0;
  std::size_t n_veiled = 0;
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      const bool under_veil = veil(x, y, 3) > 0 && !(x >= 44 && x < 60 && y >= 30 && y < 42);
      for (int c = 0; c < 3; ++c) {
        const int e = std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c]));
        all += e;
        d.largest = std::max(d.largest, e);
        if (under_veil) veiled += e, ++n_veiled;
        else d.largest_opaque = std::max(d.largest_opaque, e);
      }
    }
  d.mean = all / (kW * kH * 3 * 255.0);
  d.mean_veiled = n_veiled ? veiled / (n_veiled * 255.0) : 0;
  return d;
}

// A wide gamut (a98: Adobe RGB's primaries) and a wider one (ROMM RGB's), at 8 and 16 bits: the
// picture is the blend in the document's space to a level, where the veil lies over the photo as
// where only opaque layers show, and the warning says only that the document is converted.
TEST(DocumentSpace, AProfiledDocumentIsBlendedInItsOwnSpace) {
  for (const char* file : {"/usr/share/color/icc/ghostscript/a98.icc", "/usr/share/color/icc/ghostscript/rommrgb.icc"})
    for (const std::uint16_t depth : {8, 16}) {
      SCOPED_TRACE(std::string(file) + " at " + std::to_string(depth) + " bits");
      const std::string icc = slurp(file);
      ASSERT_FALSE(icc.empty());
      const psd::Document doc = document(depth, icc);
      auto scene = scene_from_psd(doc);
      ASSERT_TRUE(scene.has_value()) << scene.error().message();
      ASSERT_TRUE(scene->scene.space);
      EXPECT_EQ(scene->warnings, std::vector<std::string>{"the RGB document is drawn in sRGB through the file's own RGB profile"});
      auto drawn = compose(scene->scene);
      ASSERT_TRUE(drawn.has_value());
      const Differences d = differences(reference(depth, icc), *drawn);
      std::printf("%s, %u bits: mean %.5f, %.5f under the veil; largest %d, %d where opaque\n", file, unsigned(depth),
                  d.mean, d.mean_veiled, d.largest, d.largest_opaque);
      EXPECT_LE(d.largest, 1);
      EXPECT_LE(d.largest_opaque, 1);
    }
}

// A document whose profile is sRGB's draws byte for byte as the same document without one, at
// either depth, and has no space of its own.
TEST(DocumentSpace, AnSrgbDocumentIsDrawnAsItWas) {
  for (const std::uint16_t depth : {8, 16}) {
    SCOPED_TRACE(depth);
    auto with = scene_from_psd(document(depth, srgb_profile()));
    auto without = scene_from_psd(document(depth, std::nullopt));
    ASSERT_TRUE(with && without);
    EXPECT_FALSE(with->scene.space);
    EXPECT_TRUE(with->warnings.empty());
    auto a = compose(with->scene), b = compose(without->scene);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::equal(a->data(), a->data() + a->size_bytes(), b->data()));
  }
}

// sRGB samples as an 8-bit document of `icc` stores them, drawn back into sRGB: lcms2's exact
// pipeline both ways, the document's samples whole levels between. What an sRGB colour given to
// such a document shows at best (a wide space's levels lie farther apart than sRGB's).
std::vector<std::uint8_t> through_the_space(const std::string& icc, const std::vector<std::uint8_t>& rgb) {
  cmsHPROFILE own = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM in = cmsCreateTransform(srgb, TYPE_RGB_8, own, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  cmsHTRANSFORM out = cmsCreateTransform(own, TYPE_RGB_DBL, srgb, TYPE_RGB_DBL, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  cmsCloseProfile(own);
  cmsCloseProfile(srgb);
  std::vector<std::uint8_t> stored(rgb.size()), back(rgb.size());
  const auto n = static_cast<cmsUInt32Number>(rgb.size() / 3);
  cmsDoTransform(in, rgb.data(), stored.data(), n);
  for (std::size_t i = 0; i < rgb.size(); i += 3) {
    const double s[3] = {stored[i] / 255.0, stored[i + 1] / 255.0, stored[i + 2] / 255.0};
    double o[3];
    cmsDoTransform(out, s, o, 1);
    for (int c = 0; c < 3; ++c) back[i + c] = static_cast<std::uint8_t>(std::lround(std::clamp(o[c], 0.0, 1.0) * 255));
  }
  cmsDeleteTransform(in);
  cmsDeleteTransform(out);
  return back;
}

// A colour and a picture given in sRGB are taken into the document's space and drawn back into
// sRGB as that space's levels let them: an 8-bit document's as its whole levels do, a 16-bit
// one's to a level (its pictures are taken in at 16 bits); a colour of the sRGB gamut's middle as
// it was given.
TEST(DocumentSpace, SrgbColoursAndPicturesAreTakenIntoTheSpace) {
  media::Image picture(kW, kH, 4);
  std::vector<std::uint8_t> given;
  for (std::uint32_t y = 0; y < kH; ++y)
    for (std::uint32_t x = 0; x < kW; ++x) {
      std::uint8_t* p = picture.at(x, y);
      p[0] = static_cast<std::uint8_t>(x * 4), p[1] = static_cast<std::uint8_t>(255 - y * 5), p[2] = 200;
      p[3] = static_cast<std::uint8_t>(255 - x);
      given.insert(given.end(), p, p + 3);
    }
  for (const auto& [file, depth] : {std::pair{"/usr/share/color/icc/ghostscript/a98.icc", 8},
                                    std::pair{"/usr/share/color/icc/ghostscript/rommrgb.icc", 16}}) {
    SCOPED_TRACE(std::string(file) + " at " + std::to_string(depth) + " bits");
    const std::string icc = slurp(file);
    auto scene = scene_from_psd(document(static_cast<std::uint16_t>(depth), icc));
    ASSERT_TRUE(scene && scene->scene.space);
    const ColourSpace& space = *scene->scene.space;
    const std::vector<std::uint8_t> expected = depth == 8 ? through_the_space(icc, given) : given;
    Node placed;
    placed.name = "placed";
    placed.pixels = Placed{0, 0, space.from_srgb(media::Image(picture))};
    EXPECT_EQ(placed.pixels.image.depth(), depth);
    auto drawn = compose(Scene{kW, kH, {placed}, scene->scene.space});
    ASSERT_TRUE(drawn.has_value());
    int largest = 0, alpha = 0;
    for (std::uint32_t y = 0; y < kH; ++y)
      for (std::uint32_t x = 0; x < kW; ++x) {
        for (int c = 0; c < 3; ++c)
          largest = std::max(largest, std::abs(int(drawn->at(x, y)[c]) - int(expected[(y * kW + x) * 3 + c])));
        alpha = std::max(alpha, std::abs(int(drawn->at(x, y)[3]) - int(picture.at(x, y)[3])));
      }
    EXPECT_LE(largest, 1) << "the picture";
    EXPECT_EQ(alpha, 0) << "the picture's alpha";

    for (const Color8 colour : {Color8{30, 140, 90}, Color8{128, 128, 128}, Color8{200, 60, 40}}) {
      Node fill;
      fill.name = "fill";
      fill.kind = NodeKind::Fill;
      fill.fill_color = space.from_srgb(colour);
      EXPECT_NE(fill.fill_color, colour);  // not taken as it is: the space is another
      auto one = compose(Scene{1, 1, {fill}, scene->scene.space});
      ASSERT_TRUE(one.has_value());
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(one->at(0, 0)[c], (std::array{colour.r, colour.g, colour.b})[c], 1);
    }
  }
}

}  // namespace
}  // namespace layers
