// The blending options stored beside a layer's blend mode, in files ag-psd writes (blending.js):
// "blend interior effects as group" drawn each way against its formula, the others named where a
// file sets them to what is not drawn.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "media/codec.hpp"
#include "psd/reader.hpp"
#include "written_files.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;

const test::WrittenFiles& written() {
  static const test::WrittenFiles w(LAYERS_BLENDING_FIXTURES, "blending");
  return w;
}

struct Drawn {
  std::vector<std::string> warnings;  // the document's, then the scene's
  media::Image image;
};

Drawn draw(const std::string& name) {
  Drawn d;
  auto doc = psd::read_document_file((written().dir / (name + ".psd")).string());
  EXPECT_TRUE(doc.has_value()) << name;
  if (!doc) return d;
  auto scene = scene_from_psd(*doc);
  EXPECT_TRUE(scene.has_value()) << name;
  if (!scene) return d;
  d.warnings = doc->warnings;
  d.warnings.insert(d.warnings.end(), scene->warnings.begin(), scene->warnings.end());
  auto img = compose(scene->scene);
  EXPECT_TRUE(img.has_value()) << name;
  if (img) d.image = std::move(*img);
  const fs::path out = fs::path(LAYERS_ARTIFACTS_DIR) / "blending";
  fs::create_directories(out);
  (void)save_png(scene->scene, out / (name + ".png"));
  return d;
}

using Colour = std::array<double, 3>;  // 0..255

// As the fixture writes them: the backdrop at (x, y), the title's colour, the overlay's.
Colour backdrop(std::uint32_t x, std::uint32_t y) { return {150.0 + x, 100.0 + y, 220.0 - 2 * x}; }
constexpr Colour kTitle{200, 120, 60}, kOrange{255, 80, 0};

Colour multiply(const Colour& a, const Colour& b) { return {a[0] * b[0] / 255, a[1] * b[1] / 255, a[2] * b[2] / 255}; }
Colour mix(const Colour& a, const Colour& b, double k) {
  return {a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k};
}

int worst(const media::Image& a, const media::Image& b) {
  int w = 0;
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width() * a.channels(); ++x) w = std::max(w, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
  return w;
}

// The multiply title with a colour overlay: where the title covers a pixel whole it shows
// `inside(backdrop)`; its half-transparent left column shows that half over the backdrop.
TEST(BlendingOptions, InteriorEffectsTakeTheLayersModeAndFillOnlyBlendedAsGroup) {
  ASSERT_TRUE(written().ok);
  using Inside = std::function<Colour(const Colour&, std::uint32_t x)>;
  const struct {
    const char* file;
    Inside inside;
    const char* warning = "";
  } cases[] = {
      // Off: the title's pixels multiply, then the overlay covers them in its own mode.
      {"overlay-unset", [](const Colour&, std::uint32_t) { return kOrange; }},
      {"overlay-off", [](const Colour&, std::uint32_t) { return kOrange; }},
      {"overlay-60-off", [](const Colour& b, std::uint32_t) { return mix(multiply(b, kTitle), kOrange, 0.6); }},
      {"overlay-fill-off", [](const Colour&, std::uint32_t) { return kOrange; }},
      // On: the overlay covers the title's pixels, and the two multiply at the fill opacity.
      {"overlay-on", [](const Colour& b, std::uint32_t) { return multiply(b, kOrange); }},
      {"overlay-60-on", [](const Colour& b, std::uint32_t) { return multiply(b, mix(kTitle, kOrange, 0.6)); }},
      {"overlay-fill-on", [](const Colour& b, std::uint32_t) { return mix(b, multiply(b, kOrange), 0.5); }},
      // A layer clipped to it lies over the overlay in its own mode (normal), not in the title's.
      {"overlay-clipped", [](const Colour&, std::uint32_t x) { return Colour{4.0 * x, 200, 90}; },
       "layer \"title\": the layers clipped to it are drawn over its effects in their own blend modes (taking its blend "
       "mode there is not drawn)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Drawn d = draw(c.file);
    ASSERT_FALSE(d.image.empty());
    EXPECT_EQ(d.warnings, *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    int off = 0;
    for (std::uint32_t y = 8; y < 24; ++y)
      for (std::uint32_t x = 8; x < 56; ++x) {
        const Colour b = backdrop(x, y);
        const Colour want = mix(b, c.inside(b, x), x == 8 ? 128 / 255.0 : 1.0);
        for (int k = 0; k < 3; ++k) off = std::max(off, int(std::lround(std::abs(d.image.at(x, y)[k] - want[k]))));
      }
    EXPECT_LE(off, 1);
  }
}

// A gradient overlay off draws as the title in normal mode, on as the title in normal mode in a
// multiply group; an inner shadow, not an interior effect, draws alike either way.
TEST(BlendingOptions, EachWayDrawsAsItsTwin) {
  ASSERT_TRUE(written().ok);
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"gradient-off", "gradient-normal", true},
      {"gradient-on", "gradient-in-multiply-group", true},
      {"gradient-off", "gradient-on", false},
      {"inner-shadow-off", "inner-shadow-on", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " and " + c.b);
    const Drawn a = draw(c.a), b = draw(c.b);
    ASSERT_FALSE(a.image.empty() || b.image.empty());
    if (c.same) EXPECT_LE(worst(a.image, b.image), 1);
    else EXPECT_GT(worst(a.image, b.image), 60);
  }
}

// Each option set to what the engine does not draw is named with words the review rule hears; at
// their defaults (stored, or left out) none is, and none of their blocks is named as unread.
TEST(BlendingOptions, OptionsNotDrawnAreNamed) {
  ASSERT_TRUE(written().ok);
  const struct {
    const char* file;
    const char* warning;  // "" for none
  } cases[] = {
      {"clipped-not-as-group",
       "layer \"title\": \"blend clipped layers as group\" turned off is not drawn (the layers clipped to it take its blend "
       "mode)"},
      {"knockout", "layer \"title\": its knockout is not drawn"},
      {"shapes-off",
       "layer \"title\": \"transparency shapes layer\" turned off is not drawn (its effects follow its pixels' "
       "transparency)"},
      {"mask-hides-effects", "layer \"title\": \"layer mask hides effects\" is not drawn (its effects follow the masked shape)"},
      {"vector-mask-hides-effects",
       "layer \"title\": \"vector mask hides effects\" is not drawn (its effects follow the masked shape)"},
      {"options-default", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Drawn d = draw(c.file);
    EXPECT_EQ(d.warnings, *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace layers
