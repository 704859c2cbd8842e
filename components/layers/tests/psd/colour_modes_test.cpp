// Documents in colours other than RGB (colour_modes.js writes them with ag-psd). A grey document
// draws every colour its file gives as RGB (effects, shape fills and strokes) in its own grey, as
// its twin of grey colours draws: the levels against the colours' luminance worked out here, and
// through a grey profile of its own (gamma 1.8) blended in that space. A CMYK document, blended in
// sRGB, draws its opaque layers in normal mode as the same layers blended in CMYK (lcms2's exact
// transform of the blend worked out here) and names those blended in another mode or with soft
// edges. Gradients whose stops are given in a colour model not read are named.

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "testing/icc_profiles.hpp"
#include "written_files.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;

const test::WrittenFiles& files(const char* what) {
  static const test::WrittenFiles grey((fs::path(LAYERS_ADJUST_FIXTURES).parent_path() / "colour_modes.js").string(),
                                       "colour-modes-grey", "grey");
  static const test::WrittenFiles cmyk((fs::path(LAYERS_ADJUST_FIXTURES).parent_path() / "colour_modes.js").string(),
                                       "colour-modes-cmyk", "cmyk");
  return std::string(what) == "grey" ? grey : cmyk;
}

double srgb_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double srgb_encoded(double y) { return y <= 0.0031308 ? 12.92 * y : 1.055 * std::pow(y, 1 / 2.4) - 0.055; }

// An sRGB colour's luminance (sRGB's primaries under D50, as the profiles' connection space takes
// them).
double luminance(int r, int g, int b) {
  return 0.2225 * srgb_linear(r / 255.0) + 0.7169 * srgb_linear(g / 255.0) + 0.0606 * srgb_linear(b / 255.0);
}

struct Sample {
  const char* what;
  std::uint32_t x, y;
  double level;  // 0..255, in sRGB
};

// Where each colour of grey.psd lies, and the grey it is drawn in with sRGB's tone curve: the
// colour's luminance, or the shadow's multiply of the backdrop's level by the blue's.
std::vector<Sample> grey_samples() {
  const auto level = [](int r, int g, int b) { return 255 * srgb_encoded(luminance(r, g, b)); };
  return {{"the backdrop", 2, 2, 200},
          {"the red overlay", 20, 16, level(255, 0, 0)},
          {"the green stroke outside the badge", 38, 16, level(0, 255, 0)},
          {"the blue shadow, multiplied", 74, 28, 200 * level(0, 0, 255) / 255},
          {"the orange shape", 20, 46, level(255, 128, 0)},
          {"the purple stroke inside the cyan shape", 49, 46, level(128, 0, 255)},
          {"the cyan shape", 68, 46, level(0, 200, 255)}};
}

media::Image drawn(const fs::path& file, std::vector<std::string>* warnings = nullptr,
                   const std::optional<std::string>& icc = std::nullopt) {
  auto doc = psd::read_document_file(file.string());
  EXPECT_TRUE(doc) << file;
  if (!doc) return {};
  if (icc) doc->resources.push_back({1039, "", *icc});
  auto scene = scene_from_psd(*doc);
  EXPECT_TRUE(scene) << scene.error().message();
  if (!scene) return {};
  if (warnings) *warnings = scene->warnings;
  auto img = compose(scene->scene);
  EXPECT_TRUE(img);
  return img ? std::move(*img) : media::Image();
}

// Whether every pixel's three samples are one grey.
bool holds_no_colour(const media::Image& img) {
  for (std::uint32_t y = 0; y < img.height(); ++y)
    for (std::uint32_t x = 0; x < img.width(); ++x) {
      const std::uint8_t* p = img.at(x, y);
      if (p[0] != p[1] || p[1] != p[2]) {
        ADD_FAILURE() << "(" << x << ", " << y << ") is " << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2]);
        return false;
      }
    }
  return true;
}

TEST(GreyDocument, ColoursItsFileGivesAsRgbAreDrawnInItsGrey) {
  ASSERT_TRUE(files("grey").ok);
  std::vector<std::string> warnings;
  const media::Image grey = drawn(files("grey").dir / "grey.psd", &warnings);
  const media::Image twin = drawn(files("grey").dir / "grey-twin.psd");
  ASSERT_FALSE(grey.empty());
  ASSERT_FALSE(twin.empty());
  EXPECT_TRUE(holds_no_colour(grey));
  for (const Sample& s : grey_samples()) EXPECT_NEAR(grey.at(s.x, s.y)[0], s.level, 1.0) << s.what;
  // The same picture as the file whose colours are greys already.
  int largest = 0;
  for (std::size_t i = 0; i < grey.size_bytes(); ++i) largest = std::max(largest, std::abs(grey.data()[i] - twin.data()[i]));
  EXPECT_LE(largest, 1);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

// Through a profile of gamma 1.8 the levels stand for other lights: each colour's level is its
// luminance through that curve, and the picture is that light in sRGB. The shadow multiplies the
// levels of the document's own space, not sRGB's.
TEST(GreyDocument, OfAProfileOfItsOwnIsBlendedInItAndDrawnThroughIt) {
  ASSERT_TRUE(files("grey").ok);
  std::vector<std::string> warnings;
  const media::Image img = drawn(files("grey").dir / "grey.psd", &warnings, testing_support::grey_gamma_profile(1.8));
  ASSERT_FALSE(img.empty());
  EXPECT_TRUE(holds_no_colour(img));
  const auto light = [](double level) { return std::pow(level / 255, 1.8); };
  const auto level = [](int r, int g, int b) { return 255 * std::pow(luminance(r, g, b), 1 / 1.8); };
  const Sample samples[] = {{"the backdrop", 2, 2, 200},
                            {"the red overlay", 20, 16, level(255, 0, 0)},
                            {"the blue shadow, multiplied", 74, 28, 200 * level(0, 0, 255) / 255},
                            {"the cyan shape", 68, 46, level(0, 200, 255)}};
  for (const Sample& s : samples) EXPECT_NEAR(img.at(s.x, s.y)[0], 255 * srgb_encoded(light(s.level)), 1.0) << s.what;
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings.front(), "the Grayscale document is drawn in sRGB through the file's own grey profile");
}

// The CMYK samples of a layer of the document at canvas pixel (x, y), as stored (255 no ink), and
// its opacity there; none outside it.
std::optional<std::array<int, 5>> cmyk_at(const psd::Document& doc, const psd::Layer& l, std::uint32_t x, std::uint32_t y) {
  if (std::int64_t{x} < l.rect.left || std::int64_t{x} >= l.rect.right || std::int64_t{y} < l.rect.top ||
      std::int64_t{y} >= l.rect.bottom)
    return std::nullopt;
  auto planes = psd::decode_layer(doc, l);
  EXPECT_TRUE(planes);
  if (!planes) return std::nullopt;
  const std::size_t at = std::size_t(y - l.rect.top) * std::size_t(l.rect.width()) + std::size_t(x - l.rect.left);
  std::array<int, 5> out{0, 0, 0, 0, 255};
  for (std::int16_t c = 0; c < 4; ++c) out[std::size_t(c)] = planes->find(c)->samples[at];
  if (const auto* a = planes->find(psd::kTransparency)) out[4] = a->samples[at];
  return out;
}

TEST(CmykDocument, DrawsOpaqueLayersAsTheirBlendInCmykAndNamesLayersBlendedInOtherModes) {
  ASSERT_TRUE(files("cmyk").ok);
  auto doc = psd::read_document_file((files("cmyk").dir / "cmyk.psd").string());
  ASSERT_TRUE(doc) << doc.error().message;
  ASSERT_EQ(doc->mode, psd::ColorMode::CMYK);
  auto scene = scene_from_psd(*doc);
  ASSERT_TRUE(scene) << scene.error().message();
  auto img = compose(scene->scene);
  ASSERT_TRUE(img);

  // The layers blended in multiply mode, and the one with an effect, are named, as what leaves the
  // picture otherwise than designed; the photo and the opaque badge in normal mode are not. The
  // shadow's colour, given in CMYK's terms, is named as not drawn.
  std::vector<std::string> named;
  bool unread_colour = false;
  for (const auto& w : scene->warnings) {
    const bool blending = w.find(psd::phrase::kOwnColoursBlendNotDrawn) != std::string::npos;
    const bool colour = w.find("its colour, of a colour model not read (CMYC)") != std::string::npos;
    if (!blending && !colour) continue;
    if (blending) named.push_back(w.substr(0, w.find(':')));
    unread_colour = unread_colour || colour;
    const auto kind = psd::classify_warning(w);
    ASSERT_TRUE(kind) << w;
    EXPECT_TRUE(psd::leaves_out(*kind)) << w;
  }
  // So is the disc of soft edges, whose pixels are mostly partly covered; the disc of hard edges,
  // whose partly covered pixels lie along its rim alone, is not.
  EXPECT_EQ(named, (std::vector<std::string>{"layer \"Multiply 1\"", "layer \"Multiply 2\"", "layer \"Shadowed\"",
                                             "layer \"Soft\""}));
  EXPECT_TRUE(unread_colour);

  // The same layers blended in CMYK: on the stored samples (255 no ink), so that multiplying them
  // adds ink; then into sRGB through the profile the document is drawn with.
  cmsHPROFILE cmyk = cmsOpenProfileFromFile("/usr/share/color/icc/ghostscript/default_cmyk.icc", "r");
  ASSERT_NE(cmyk, nullptr);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM xf = cmsCreateTransform(cmyk, TYPE_CMYK_8_REV, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
  cmsCloseProfile(cmyk);
  cmsCloseProfile(srgb);
  ASSERT_NE(xf, nullptr);
  const auto blended_in_cmyk = [&](std::uint32_t x, std::uint32_t y) {
    std::array<int, 4> acc{255, 255, 255, 255};
    for (auto it = doc->layers.rbegin(); it != doc->layers.rend(); ++it) {
      const auto s = cmyk_at(*doc, *it, x, y);
      if (!s) continue;
      EXPECT_EQ((*s)[4], 255) << it->name;  // opaque layers
      const bool multiply = it->blend_key == "mul ";
      for (std::size_t c = 0; c < 4; ++c) acc[c] = multiply ? (acc[c] * (*s)[c] + 127) / 255 : (*s)[c];
    }
    std::uint8_t in[4], out[3];
    for (std::size_t c = 0; c < 4; ++c) in[c] = static_cast<std::uint8_t>(acc[c]);
    cmsDoTransform(xf, in, out, 1);
    return std::array<int, 3>{out[0], out[1], out[2]};
  };
  const auto off = [&](std::uint32_t x, std::uint32_t y) {
    const auto want = blended_in_cmyk(x, y);
    int d = 0;
    for (std::size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(img->at(x, y)[c] - want[c]));
    return d;
  };
  for (const auto& [what, x, y] : {std::tuple{"the photo alone", 28U, 30U}, std::tuple{"the badge over it", 12U, 16U},
                                   std::tuple{"the photo's far corner", 63U, 0U}, std::tuple{"the hard disc's middle", 58U, 26U}})
    EXPECT_LE(off(x, y), 2) << what;
  // Where the bars multiply each other over the photo, blending in sRGB differs: what the warning
  // says.
  std::printf("multiplied bars: %d levels off their blend in CMYK\n", off(45, 16));
  cmsDeleteTransform(xf);
}

// Gradients drawn from their settings whose stops are given in a colour model not read (CMYK's,
// Lab's) draw those stops black: each is named, as a fill layer, as a shape's fill kept beside its
// stroke and as an effect, with words that count; a gradient of RGB stops is not.
TEST(UnreadColours, GradientStopsOfAColourModelNotReadAreNamed) {
  static const test::WrittenFiles stops((fs::path(LAYERS_ADJUST_FIXTURES).parent_path() / "colour_modes.js").string(),
                                        "colour-modes-stops", "stops");
  ASSERT_TRUE(stops.ok);
  std::vector<std::string> warnings;
  const media::Image img = drawn(stops.dir / "stops.psd", &warnings);
  ASSERT_FALSE(img.empty());
  std::vector<std::string> named;
  for (const auto& w : warnings) {
    ASSERT_NE(w.find(psd::phrase::kColourModelNotRead), std::string::npos) << w;
    named.push_back(w.substr(0, w.find(':')));
    const auto kind = psd::classify_warning(w);
    ASSERT_TRUE(kind) << w;
    EXPECT_TRUE(psd::leaves_out(*kind)) << w;
  }
  EXPECT_EQ(named, (std::vector<std::string>{"layer \"Inked ribbon\"", "layer \"Inked badge\"", "layer \"Glossy\""}));
}

}  // namespace
}  // namespace layers
