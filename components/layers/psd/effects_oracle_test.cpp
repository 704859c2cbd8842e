// Layer effects against Krita's drawing of the same small layered files (testing/gimp_oracle/effects:
// the files ag-psd wrote, make_effects.sh, and Krita's flattened pictures). Each case states the
// mean difference it meets (of 8-bit samples, 0..1) and the part of the canvas that is compared
// whole; a second check makes sure the effect shows at all (the picture without it is farther off).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "media/codec.hpp"
#include "psd/reader.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;

const fs::path kDir = fs::path(LAYERS_ORACLE_DIR) / "effects";

double mean_difference(const media::Image& a, const media::Image& b) {
  double total = 0;
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width() * 4; ++x) total += std::abs(int(a.row(y)[x]) - int(b.row(y)[x]));
  return total / (255.0 * a.width() * a.height() * 4);
}

struct Case {
  const char* name;
  double mean;  // the largest mean difference from Krita's picture
};

// The tolerances, and where the two part. Krita draws neither fill opacity nor several effects of
// one kind nor the diamond gradient (it draws that one as linear), and takes no global light from
// the file, so those are checked by their formulas in effects_test.cpp and by the parameters read.
constexpr Case kCases[] = {
    // Shadows: the same blur fall-off (fitted to Krita's); the offset is whole pixels here and in Krita.
    {"drop-shadow", 0.002},
    {"drop-shadow-spread", 0.003},
    {"drop-shadow-hard", 0.001},
    // Strokes: Krita's bands are a pixel narrower than the size (5 for 6); ours are as wide as the
    // size, so one ring of edge pixels differs.
    {"stroke-outside", 0.007},
    {"stroke-inside", 0.008},
    // Krita hides the inner half of a centred stroke under the layer's pixels; ours straddles the
    // edge, as the stroke's position says.
    {"stroke-center", 0.013},
    // Krita lets the drop shadow show through a translucent layer; ours is knocked out beneath
    // the shape ("layer knocks out drop shadow" is on), so the inside of the shape differs.
    {"shadow-stroke-opacity", 0.018},
    {"stroke-mask", 0.006},
    {"outer-glow", 0.002},
    // Krita leaves a dark seam a pixel wide between the layer and a screen glow.
    {"outer-glow-spread", 0.005},
    {"outer-glow-precise", 0.002},
    {"inner-shadow", 0.001},
    {"inner-glow-edge", 0.003},
    {"inner-glow-center", 0.004},
    {"gradient-linear", 0.003},
    {"gradient-linear-angle", 0.004},
    {"gradient-radial", 0.003},
    {"gradient-angle", 0.004},
    {"gradient-reflected", 0.004},
    {"gradient-multiply", 0.001},
};

LayersResult<PsdScene> open(const fs::path& p) {
  auto doc = psd::read_document_file(p.string());
  if (!doc) return core::unexpected(LayersError{LayersError::Kind::Io, doc.error().message});
  return scene_from_psd(*doc);
}

TEST(EffectsOracle, EachEffectDrawsAsKritaDoes) {
  const fs::path out = fs::path(LAYERS_ARTIFACTS_DIR) / "effects";
  fs::create_directories(out);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto scene = open(kDir / (std::string(c.name) + ".psd"));
    ASSERT_TRUE(scene.has_value()) << scene.error().message();
    EXPECT_TRUE(scene->warnings.empty()) << scene->warnings.front();
    auto expected = media::decode_picture_file(kDir / "expected" / (std::string(c.name) + ".png"));
    ASSERT_TRUE(expected.has_value());
    const media::Image want = media::convert(std::move(expected->image), 4);
    auto ours = compose(scene->scene);
    ASSERT_TRUE(ours.has_value());
    ASSERT_EQ(ours->width(), want.width());
    std::ofstream(out / (std::string(c.name) + ".png"), std::ios::binary) << *media::encode_png(*ours);
    const double d = mean_difference(*ours, want);
    EXPECT_LE(d, c.mean);
    // Without its effects the layer is farther from Krita's picture.
    Scene plain = scene->scene;
    plain.nodes.back().effects = {};
    auto bare = compose(plain);
    ASSERT_TRUE(bare.has_value());
    EXPECT_GT(mean_difference(*bare, want), d) << "the effect hardly shows";
    std::printf("%-26s mean %.4f (tolerance %.3f)\n", c.name, d, c.mean);
  }
}

// The parameters as the files hold them: the global light (resource 1037) where an effect uses it,
// several shadows from 'lmfx', spread as a fraction, the stroke's position.
TEST(EffectsOracle, ParametersAreReadFromTheFile) {
  auto global = open(kDir / "drop-shadow-global.psd");
  ASSERT_TRUE(global.has_value());
  ASSERT_EQ(global->scene.nodes.back().effects.drop_shadows.size(), 1U);
  const Shadow& g = global->scene.nodes.back().effects.drop_shadows[0];
  EXPECT_DOUBLE_EQ(g.angle, 45);
  EXPECT_DOUBLE_EQ(g.distance, 7);
  EXPECT_DOUBLE_EQ(g.size, 10);
  EXPECT_NEAR(g.spread, 0.3, 1e-9);
  EXPECT_EQ(g.mode, BlendMode::Multiply);
  EXPECT_NEAR(g.opacity, 0.75, 1e-9);

  auto local = open(kDir / "drop-shadow.psd");
  ASSERT_TRUE(local.has_value());
  EXPECT_DOUBLE_EQ(local->scene.nodes.back().effects.drop_shadows.at(0).angle, 120);

  auto twice = open(kDir / "drop-shadow-twice.psd");
  ASSERT_TRUE(twice.has_value());
  const auto& shadows = twice->scene.nodes.back().effects.drop_shadows;
  ASSERT_EQ(shadows.size(), 2U);
  EXPECT_DOUBLE_EQ(shadows[0].angle, 45);
  EXPECT_DOUBLE_EQ(shadows[1].angle, 225);

  auto centre = open(kDir / "stroke-center.psd");
  ASSERT_TRUE(centre.has_value());
  const Stroke& st = centre->scene.nodes.back().effects.strokes.at(0);
  EXPECT_EQ(st.position, StrokePosition::Center);
  EXPECT_DOUBLE_EQ(st.size, 6);
  EXPECT_EQ(st.mode, BlendMode::Multiply);
}

}  // namespace
}  // namespace layers
