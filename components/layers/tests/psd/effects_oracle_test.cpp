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

// The mean difference of 8-bit samples (0..1), leaving out the pixels more than `inset` pixels
// inside the shape's box (24..72 x 30..66) when `inset` is above 0.
double mean_difference(const media::Image& a, const media::Image& b, int inset = 0) {
  double total = 0;
  std::uint64_t n = 0;
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width(); ++x) {
      if (inset > 0 && int(x) >= 24 + inset && int(x) < 72 - inset && int(y) >= 30 + inset && int(y) < 66 - inset)
        continue;
      for (std::uint32_t c = 0; c < 4; ++c) total += std::abs(int(a.row(y)[x * 4 + c]) - int(b.row(y)[x * 4 + c]));
      n += 4;
    }
  return total / (255.0 * double(n));
}

struct Case {
  const char* name;
  double mean;    // the largest mean difference from Krita's picture
  int inset = 0;  // compared outside the shape's flat top only (see the bevels)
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
    // Of a gradient and of a pattern: the same narrower band in Krita.
    {"stroke-gradient", 0.007},
    {"stroke-pattern", 0.007},
    {"outer-glow", 0.002},
    // Krita leaves a dark seam a pixel wide between the layer and a screen glow.
    {"outer-glow-spread", 0.005},
    {"outer-glow-precise", 0.002},
    // Glows of a gradient: Krita keeps the gradient's own opacity across the glow (inside the
    // shape, over all of it) and only then fades it; ours fades it with the glow's strength, as a
    // glow of one colour fades (checked in effects_test.cpp), so the faint far end differs.
    {"outer-glow-gradient", 0.012},
    {"inner-glow-gradient", 0.018},
    {"inner-shadow", 0.001},
    {"inner-glow-edge", 0.003},
    {"inner-glow-center", 0.004},
    {"gradient-linear", 0.003},
    {"gradient-linear-angle", 0.004},
    {"gradient-radial", 0.003},
    {"gradient-angle", 0.004},
    {"gradient-reflected", 0.004},
    {"gradient-multiply", 0.001},
    // Bevels: Krita also lights the flat top of a bevelled shape (by about 0.39 of the highlight
    // wherever the light stands) where ours, like a relief whose top is level, leaves it as it is;
    // so the bevels are compared outside the flat top (inset by their size). There Krita's faces
    // are flat-shaded with hard creases and ours follow the same distance ramps, but shade by how
    // much each face turns to the light, so the strength along the faces differs. Krita draws
    // the pillow emboss with its edge raised where ours presses it in: checked in effects_test.cpp.
    {"bevel-inner", 0.008, 9},
    {"bevel-inner-down", 0.005, 6},
    {"bevel-soften", 0.009, 11},
    {"bevel-outer", 0.011, 2},
    {"bevel-emboss", 0.008, 4},
    {"bevel-chisel-hard", 0.006, 11},
    {"bevel-chisel-soft", 0.007, 11},
    {"satin", 0.001},
    {"satin-plain", 0.002},
    // Krita tiles patterns from the canvas's corner without their phase: these are not aligned
    // with the layer; the aligned, moved pattern is checked by its formula below.
    {"pattern-overlay-scaled", 0.005},
    {"pattern-overlay-canvas", 0.002},
    // Effects of a group (normal mode: Krita draws none on a pass-through group), drawn from
    // what the group draws alone; the strokes a pixel narrower in Krita, as above.
    {"group-shadow-stroke", 0.006},
    {"group-glow-inner", 0.002},
    {"group-mask-stroke", 0.006},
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
    const double d = mean_difference(*ours, want, c.inset);
    EXPECT_LE(d, c.mean);
    // Without its effects the layer is farther from Krita's picture.
    Scene plain = scene->scene;
    plain.nodes.back().effects = {};
    auto bare = compose(plain);
    ASSERT_TRUE(bare.has_value());
    EXPECT_GT(mean_difference(*bare, want, c.inset), d) << "the effect hardly shows";
    std::printf("%-26s mean %.4f (tolerance %.3f)\n", c.name, d, c.mean);
  }
}

// Krita leaves out the effects of a pass-through group; ours draws it as it draws the same group in
// normal mode, whose effects it draws as Krita does.
TEST(EffectsOracle, APassThroughGroupsEffectsDrawAsANormalGroups) {
  auto through = open(kDir / "group-pass-through.psd");
  auto normal = open(kDir / "group-shadow-stroke.psd");
  ASSERT_TRUE(through.has_value() && normal.has_value());
  EXPECT_TRUE(through->warnings.empty());
  ASSERT_EQ(through->scene.nodes.back().mode, BlendMode::PassThrough);
  auto a = compose(through->scene);
  auto b = compose(normal->scene);
  ASSERT_TRUE(a && b);
  EXPECT_LE(mean_difference(*a, *b), 1e-4);
}

// Contours as the files hold them ('TrnS', 'MpgS': points of 0..255, smooth unless 'Cnty' is
// false, their anti-aliasing); an empty one, as ag-psd writes for a drop shadow, is the straight
// line. Krita draws no contours: the drawing is checked by its formulas in effects_test.cpp.
TEST(EffectsOracle, ContoursAreReadFromTheFile) {
  auto ring = open(kDir / "outer-glow-contour.psd");
  ASSERT_TRUE(ring.has_value());
  EXPECT_TRUE(ring->warnings.empty());
  const Contour& c = ring->scene.nodes.back().effects.outer_glows.at(0).contour;
  ASSERT_EQ(c.points.size(), 3U);
  EXPECT_NEAR(c.points[1].x, 128 / 255.0, 1e-9);
  EXPECT_DOUBLE_EQ(c.points[1].y, 1);
  EXPECT_TRUE(c.points[1].corner);
  EXPECT_TRUE(c.antialiased);

  auto bevel = open(kDir / "bevel-contour.psd");
  ASSERT_TRUE(bevel.has_value());
  const Bevel& b = bevel->scene.nodes.back().effects.bevels.at(0);
  ASSERT_EQ(b.profile.points.size(), 3U);
  EXPECT_NEAR(b.profile.points[1].y, 64 / 255.0, 1e-9);
  EXPECT_FALSE(b.profile.points[1].corner);
  EXPECT_FALSE(b.profile.antialiased);
  ASSERT_EQ(b.gloss.points.size(), 2U);
  EXPECT_DOUBLE_EQ(b.gloss.points[0].y, 1);
  EXPECT_TRUE(b.gloss.antialiased);

  auto plain = open(kDir / "drop-shadow.psd");
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->scene.nodes.back().effects.drop_shadows.at(0).contour.points.empty());

  // The pictures, to be looked at beside the straight ones.
  const fs::path out = fs::path(LAYERS_ARTIFACTS_DIR) / "effects";
  fs::create_directories(out);
  for (auto* s : {&*ring, &*bevel}) {
    auto img = compose(s->scene);
    ASSERT_TRUE(img.has_value());
    std::ofstream(out / (s == &*ring ? "outer-glow-contour.png" : "bevel-contour.png"), std::ios::binary)
        << *media::encode_png(*img);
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

// Bevel, satin, pattern overlay and textured stroke settings as the files hold them.
TEST(EffectsOracle, BevelSatinPatternAndStrokeFillSettingsAreRead) {
  auto global = open(kDir / "bevel-global.psd");
  ASSERT_TRUE(global.has_value());
  const Bevel& g = global->scene.nodes.back().effects.bevels.at(0);
  EXPECT_DOUBLE_EQ(g.angle, 45);
  EXPECT_DOUBLE_EQ(g.altitude, 30);

  auto down = open(kDir / "bevel-inner-down.psd");
  ASSERT_TRUE(down.has_value());
  const Bevel& d = down->scene.nodes.back().effects.bevels.at(0);
  EXPECT_FALSE(d.up);
  EXPECT_DOUBLE_EQ(d.depth, 2);
  EXPECT_DOUBLE_EQ(d.size, 5);
  EXPECT_DOUBLE_EQ(d.angle, 60);
  EXPECT_DOUBLE_EQ(d.altitude, 45);
  EXPECT_EQ(d.style, BevelStyle::Inner);
  EXPECT_EQ(d.technique, BevelTechnique::Smooth);

  auto soft = open(kDir / "bevel-soften.psd");
  ASSERT_TRUE(soft.has_value());
  const Bevel& s = soft->scene.nodes.back().effects.bevels.at(0);
  EXPECT_DOUBLE_EQ(s.soften, 4);
  EXPECT_EQ(s.highlight_mode, BlendMode::Normal);
  EXPECT_NEAR(s.highlight_opacity, 0.6, 1e-9);
  EXPECT_NEAR(s.highlight[2], 120 / 255.0, 1e-6);
  EXPECT_EQ(s.shadow_mode, BlendMode::Multiply);
  EXPECT_NEAR(s.shadow_opacity, 0.9, 1e-9);
  EXPECT_NEAR(s.shadow[2], 90 / 255.0, 1e-6);

  const std::pair<const char*, std::pair<BevelStyle, BevelTechnique>> kinds[] = {
      {"bevel-outer", {BevelStyle::Outer, BevelTechnique::Smooth}},
      {"bevel-emboss", {BevelStyle::Emboss, BevelTechnique::Smooth}},
      {"bevel-pillow", {BevelStyle::Pillow, BevelTechnique::Smooth}},
      {"bevel-chisel-hard", {BevelStyle::Inner, BevelTechnique::ChiselHard}},
      {"bevel-chisel-soft", {BevelStyle::Inner, BevelTechnique::ChiselSoft}},
  };
  for (const auto& [name, kind] : kinds) {
    SCOPED_TRACE(name);
    auto f = open(kDir / (std::string(name) + ".psd"));
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->scene.nodes.back().effects.bevels.at(0).style, kind.first);
    EXPECT_EQ(f->scene.nodes.back().effects.bevels.at(0).technique, kind.second);
  }

  auto satin = open(kDir / "satin-plain.psd");
  ASSERT_TRUE(satin.has_value());
  const Satin& st = satin->scene.nodes.back().effects.satins.at(0);
  EXPECT_FALSE(st.invert);
  EXPECT_EQ(st.mode, BlendMode::Screen);
  EXPECT_NEAR(st.opacity, 0.8, 1e-9);
  EXPECT_DOUBLE_EQ(st.angle, 120);
  EXPECT_DOUBLE_EQ(st.distance, 6);
  EXPECT_DOUBLE_EQ(st.size, 8);

  auto scaled = open(kDir / "pattern-overlay-scaled.psd");
  ASSERT_TRUE(scaled.has_value());
  const PatternOverlay& po = scaled->scene.nodes.back().effects.pattern_overlays.at(0);
  EXPECT_DOUBLE_EQ(po.scale, 2);
  EXPECT_FALSE(po.align);
  EXPECT_EQ(po.mode, BlendMode::Multiply);
  ASSERT_TRUE(po.tile);
  EXPECT_EQ(po.tile->width(), 6U);

  // Strokes of a gradient and of a pattern keep their fill's layout.
  auto gs = open(kDir / "stroke-gradient.psd");
  ASSERT_TRUE(gs.has_value());
  const Stroke& g2 = gs->scene.nodes.back().effects.strokes.at(0);
  ASSERT_TRUE(g2.gradient.has_value());
  EXPECT_FALSE(g2.pattern.has_value());
  EXPECT_DOUBLE_EQ(g2.gradient->angle, 0);
  EXPECT_EQ(g2.gradient->gradient.colors.size(), 2U);
  auto ps = open(kDir / "stroke-pattern.psd");
  ASSERT_TRUE(ps.has_value());
  const Stroke& p2 = ps->scene.nodes.back().effects.strokes.at(0);
  ASSERT_TRUE(p2.pattern.has_value());
  EXPECT_FALSE(p2.pattern->align);
  ASSERT_TRUE(p2.pattern->tile);
  EXPECT_EQ(p2.pattern->tile->height(), 6U);
}

// The pattern aligned with the layer tiles from the corner of the shape's bounds (24, 30), not of
// the layer's raster (18, 22), which ag-psd leaves untrimmed, moved by its phase (3, 1): each
// pixel of the shape's inside is the tile's, the half-transparent texel over the layer's red.
TEST(EffectsOracle, AnAlignedPatternTilesFromTheShapesCornerAndPhase) {
  auto scene = open(kDir / "pattern-overlay.psd");
  ASSERT_TRUE(scene.has_value());
  EXPECT_TRUE(scene->warnings.empty());
  auto img = compose(scene->scene);
  ASSERT_TRUE(img.has_value());
  const fs::path out = fs::path(LAYERS_ARTIFACTS_DIR) / "effects";
  fs::create_directories(out);
  std::ofstream(out / "pattern-overlay.png", std::ios::binary) << *media::encode_png(*img);
  for (std::uint32_t y = 34; y < 62; ++y)
    for (std::uint32_t x = 28; x < 68; ++x) {
      const std::uint32_t u = (x - 24 - 3) % 6, v = (y - 30 - 1) % 6;
      std::array<int, 3> want = u >= 1 && u < 5 && v >= 1 && v < 5 ? std::array<int, 3>{250, 220, 40}
                                                                   : std::array<int, 3>{40, 90, 200};
      if (u == 5 && v == 5) want = {100, 30, 20};
      for (int c = 0; c < 3; ++c) ASSERT_NEAR(img->at(x, y)[c], want[static_cast<std::size_t>(c)], 1) << x << "," << y;
    }
}

}  // namespace
}  // namespace layers
