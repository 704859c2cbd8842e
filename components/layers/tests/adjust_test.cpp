// Adjustments on hand-worked colours, gradients and patterns on a few pixels, blending ranges, and
// adjustment nodes in scenes: what they change below them and where.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layers/adjust.hpp"
#include "layers/compose.hpp"
#include "scenes.hpp"
#include "testing/shrunk_pictures.hpp"

namespace layers {
namespace {

using test::solid;

struct Case {
  const char* what;
  Adjustment adjustment;
  Rgb in, out;
};

void expect_cases(std::initializer_list<Case> cases, float tolerance = 2e-3F) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Rgb got = AdjustPlan(c.adjustment).apply(c.in);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.out[k], tolerance) << "channel " << k;
  }
}

TEST(Adjust, ChannelTablesFollowTheirFormulas) {
  Levels window;
  window.master = {0.2, 0.8, 1, 0, 1};
  Levels gamma;
  gamma.master.gamma = 2;
  Levels out;
  out.master = {0, 1, 1, 0.2, 0.6};
  Levels chained;  // red's own levels first, then the composite's
  chained.red = {0, 0.5, 1, 0, 1};
  chained.master = {0, 1, 1, 0, 0.5};
  const Curves bend{{{0, 0}, {0.5, 0.75}, {1, 1}}, {}, {}, {}};
  const Curves line{{{0, 0.2}, {1, 1}}, {}, {}, {}};
  const Curves short_curve{{{0.2, 0.1}, {0.8, 0.9}}, {}, {}, {}};
  expect_cases({
      {"levels inside the window", window, {0.35F, 0.5F, 0.8F}, {0.25F, 0.5F, 1}},
      {"levels below and above the window", window, {0.1F, 0.2F, 0.95F}, {0, 0, 1}},
      {"levels gamma", gamma, {0.25F, 1, 0}, {0.5F, 1, 0}},
      {"levels output range", out, {0.5F, 0, 1}, {0.4F, 0.2F, 0.6F}},
      {"levels channel then composite", chained, {0.25F, 0.25F, 1}, {0.25F, 0.125F, 0.5F}},
      // The natural spline through (0,0), (0.5,0.75), (1,1): second derivative -3 at the middle.
      {"curve through its points", bend, {0, 0.5F, 1}, {0, 0.75F, 1}},
      {"curve between its points", bend, {0.25F, 0.25F, 0.25F}, {0.421875F, 0.421875F, 0.421875F}},
      {"two points are a line", line, {0.5F, 0, 1}, {0.6F, 0.2F, 1}},
      {"flat beyond the end points", short_curve, {0.1F, 0.9F, 0.5F}, {0.1F, 0.9F, 0.5F}},
      {"legacy brightness adds levels", BrightnessContrast{51, 0, 0.5, true}, {0.5F, 0.9F, 0}, {0.7F, 1, 0.2F}},
      {"legacy contrast about the mean", BrightnessContrast{0, 50, 0.5, true}, {0.6F, 0.5F, 0.4F}, {0.7F, 0.5F, 0.3F}},
      {"current brightness keeps black and white", BrightnessContrast{100, 0, 0.5, false}, {0.25F, 0, 1}, {0.5F, 0, 1}},
      {"current contrast", BrightnessContrast{0, 100, 0.5, false}, {0.6F, 0.5F, 0.4F}, {0.7F, 0.5F, 0.3F}},
      // 0.5 is 0.21404 in linear light; one stop doubles it.
      {"exposure in linear light", Exposure{1, 0, 1}, {0.5F, 0, 1}, {0.68586F, 0, 1}},
      {"exposure offset", Exposure{0, 0.1, 1}, {0, 0, 0}, {0.34919F, 0.34919F, 0.34919F}},
      {"exposure gamma", Exposure{0, 0, 2}, {0.5F, 0.5F, 0.5F}, {0.71022F, 0.71022F, 0.71022F}},
      {"invert", Invert{}, {0.25F, 0, 1}, {0.75F, 1, 0}},
      {"posterize to four levels", Posterize{4}, {0.4F, 0.5F, 0.1F}, {1 / 3.0F, 2 / 3.0F, 0}},
  });
}

TEST(Adjust, ColourFormulasOnHandWorkedPixels) {
  HueSaturation hue;
  hue.hue = 120;
  HueSaturation grey_out;
  grey_out.saturation = -100;
  HueSaturation darker;
  darker.lightness = -50;
  HueSaturation lighter;
  lighter.lightness = 50;
  HueSaturation reds;  // only the reds range darkens
  reds.ranges.push_back({{315, 345, 15, 45}, 0, 0, -100});
  HueSaturation colorize;
  colorize.colorize = true;
  colorize.saturation = 100;
  ColorBalance red_mids;
  red_mids.tones[1] = {100, 0, 0};
  red_mids.preserve_luminosity = false;
  ColorBalance red_mids_kept = red_mids;
  red_mids_kept.preserve_luminosity = true;
  BlackWhite tinted;
  tinted.weights[0] = 30;
  tinted.tint = Rgb{1, 0, 0};
  ChannelMixer mixer;
  mixer.outputs[0] = {50, 50, 0, 0};
  mixer.outputs[2] = {0, 0, 100, 10};
  ChannelMixer mono;
  mono.monochrome = true;
  GradientMap map3{{{{0, 0.5, {1, 0, 0}}, {0.5, 0.5, {0, 1, 0}}, {1, 0.5, {0, 0, 1}}}, {}}, false};
  GradientMap grey_map{{{{0, 0.5, {0, 0, 0}}, {1, 0.5, {1, 1, 1}}}, {}}, false};
  GradientMap reversed = grey_map;
  reversed.reverse = true;
  SelectiveColor cyan_reds;
  cyan_reds.ranges[0] = {100, 0, 0, 0};
  SelectiveColor cyan_reds_absolute = cyan_reds;
  cyan_reds_absolute.absolute = true;
  SelectiveColor black_neutrals;
  black_neutrals.absolute = true;
  black_neutrals.ranges[7] = {0, 0, 0, 20};
  expect_cases({
      {"hue turns red to green", hue, {1, 0, 0}, {0, 1, 0}},
      {"saturation -100 leaves the lightness", grey_out, {1, 0, 0}, {0.5F, 0.5F, 0.5F}},
      {"lightness -50 halves", darker, {0.5F, 0.5F, 0.5F}, {0.25F, 0.25F, 0.25F}},
      {"lightness +50 goes half way to white", lighter, {0.5F, 0.5F, 0.5F}, {0.75F, 0.75F, 0.75F}},
      {"a range at full", reds, {1, 0, 0}, {0, 0, 0}},
      {"a range on its ramp (hue 30: half)", reds, {1, 0.5F, 0}, {0.5F, 0.25F, 0}},
      {"a hue outside the range", reds, {0, 1, 0}, {0, 1, 0}},
      {"colorize takes the luminosity", colorize, {0.5F, 0.5F, 0.5F}, {1, 0, 0}},
      {"colour balance on a midtone", red_mids, {0.5F, 0.5F, 0.5F}, {0.75F, 0.5F, 0.5F}},
      {"colour balance leaves black", red_mids, {0, 0, 0}, {0, 0, 0}},
      {"colour balance keeping luminosity", red_mids_kept, {0.5F, 0.5F, 0.5F}, {0.675F, 0.425F, 0.425F}},
      {"vibrance leaves grey", Vibrance{100, 0}, {0.5F, 0.5F, 0.5F}, {0.5F, 0.5F, 0.5F}},
      {"vibrance leaves a saturated colour", Vibrance{100, 0}, {1, 0, 0}, {1, 0, 0}},
      {"vibrance raises a half-saturated one", Vibrance{100, 0}, {0.75F, 0.25F, 0.25F}, {0.875F, 0.125F, 0.125F}},
      {"vibrance's saturation", Vibrance{0, -100}, {1, 0, 0}, {0.5F, 0.5F, 0.5F}},
      {"black and white: red", BlackWhite{}, {1, 0, 0}, {0.4F, 0.4F, 0.4F}},
      {"black and white: yellow", BlackWhite{}, {1, 1, 0}, {0.6F, 0.6F, 0.6F}},
      {"black and white: orange is half red, half yellow", BlackWhite{}, {1, 0.5F, 0}, {0.5F, 0.5F, 0.5F}},
      {"black and white: white", BlackWhite{}, {1, 1, 1}, {1, 1, 1}},
      {"black and white tinted", tinted, {1, 0, 0}, {1, 0, 0}},
      {"photo filter, full density", PhotoFilter{{1, 0.5F, 0}, 1, false}, {1, 1, 1}, {1, 0.5F, 0}},
      {"photo filter, half density", PhotoFilter{{1, 0.5F, 0}, 0.5, false}, {1, 1, 1}, {1, 0.75F, 0.5F}},
      {"photo filter keeping luminosity", PhotoFilter{{1, 0.5F, 0}, 1, true}, {0.5F, 0.5F, 0.5F},
       {0.7025F, 0.4525F, 0.2025F}},
      {"channel mixer", mixer, {1, 0, 0}, {0.5F, 0, 0.1F}},
      {"channel mixer constant", mixer, {0, 0, 0}, {0, 0, 0.1F}},
      {"monochrome mixer", mono, {1, 0, 0}, {0.4F, 0.4F, 0.4F}},
      {"threshold: at the level", Threshold{128}, {0.5F, 0.5F, 0.5F}, {1, 1, 1}},
      {"threshold: below it", Threshold{128}, {0.49F, 0.49F, 0.49F}, {0, 0, 0}},
      {"threshold on luminosity", Threshold{128}, {1, 0, 0}, {0, 0, 0}},
      {"gradient map by luminosity", map3, {0.25F, 0.25F, 0.25F}, {0.5F, 0.5F, 0}},
      {"gradient map, grey", grey_map, {0.3F, 0.3F, 0.3F}, {0.3F, 0.3F, 0.3F}},
      {"gradient map reversed", reversed, {0.3F, 0.3F, 0.3F}, {0.7F, 0.7F, 0.7F}},
      {"relative cyan in reds: red has no cyan to scale", cyan_reds, {1, 0, 0}, {1, 0, 0}},
      {"absolute cyan in reds", cyan_reds_absolute, {1, 0, 0}, {0, 0, 0}},
      {"absolute black in neutrals", black_neutrals, {0.5F, 0.5F, 0.5F}, {0.3F, 0.3F, 0.3F}},
      {"neutrals leave a primary", black_neutrals, {1, 0, 0}, {1, 0, 0}},
  });
}

TEST(Adjust, GradientStopsAndMidpoints) {
  const Gradient g{{{0, 0.5, {0, 0, 0}}, {1, 0.25, {1, 1, 1}}}, {{0, 0.5, 1}, {1, 0.5, 0}}};
  const Gradient mid{{{0, 0.25, {0, 0, 0}}, {1, 0.5, {1, 1, 1}}}, {}};
  const Gradient inner{{{0.25, 0.5, {1, 0, 0}}, {0.75, 0.5, {0, 0, 1}}}, {}};
  const struct {
    const Gradient* g;
    double t;
    std::array<float, 4> want;
  } cases[] = {
      {&g, 0.5, {0.5F, 0.5F, 0.5F, 0.5F}},
      {&mid, 0.25, {0.5F, 0.5F, 0.5F, 1}},    // the midpoint is where the colours are halfway
      {&mid, 0.625, {0.75F, 0.75F, 0.75F, 1}},
      {&inner, 0.1, {1, 0, 0, 1}},            // before the first stop: its colour
      {&inner, 0.9, {0, 0, 1, 1}},
      {&inner, 0.5, {0.5F, 0, 0.5F, 1}},
      {&g, -3, {0, 0, 0, 1}},                 // clamped
  };
  for (const auto& c : cases) {
    const auto got = gradient_at(*c.g, c.t);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-4) << c.t << " channel " << k;
  }
}

TEST(Adjust, GradientFillStyles) {
  GradientFill f;
  f.gradient = {{{0, 0.5, {1, 0, 0}}, {1, 0.5, {0, 0, 1}}}, {}};
  auto reds = [&](GradientStyle style, double angle, std::uint32_t w, std::uint32_t h) {
    f.style = style;
    f.angle = angle;
    const media::Image img = render_gradient(f, 0, 0, w, h, 0, 0, w, h);
    std::vector<int> out;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) out.push_back(img.at(x, y)[0]);
    return out;
  };
  // Linear at 0 degrees: left to right, pixel centres at t = 1/8, 3/8, 5/8, 7/8.
  EXPECT_EQ(reds(GradientStyle::Linear, 0, 4, 1), (std::vector<int>{223, 159, 96, 32}));
  // At 90 degrees it runs from the bottom up.
  EXPECT_EQ(reds(GradientStyle::Linear, 90, 1, 4), (std::vector<int>{32, 96, 159, 223}));
  // Reflected: the last stop on the centre line.
  EXPECT_EQ(reds(GradientStyle::Reflected, 0, 4, 1), (std::vector<int>{191, 64, 64, 191}));
  // Radial and diamond from the centre; the corners of a 2 × 2 box lie at 0.5·√2 and 1 of the half side.
  EXPECT_EQ(reds(GradientStyle::Radial, 0, 2, 2), (std::vector<int>{75, 75, 75, 75}));
  EXPECT_EQ(reds(GradientStyle::Diamond, 0, 2, 2), (std::vector<int>{0, 0, 0, 0}));
  // Angle: a turn around the centre, clockwise on screen from the gradient's direction.
  f.style = GradientStyle::Angle;
  const media::Image turn = render_gradient(f, 0, 0, 2, 2, 0, 0, 2, 2);
  EXPECT_EQ(turn.at(1, 1)[0], 223);  // 45 degrees clockwise: t = 1/8
  EXPECT_EQ(turn.at(0, 1)[0], 159);  // 135 degrees
  EXPECT_EQ(turn.at(1, 0)[0], 32);   // 315 degrees
  f.reverse = true;
  EXPECT_EQ(reds(GradientStyle::Linear, 0, 4, 1), (std::vector<int>{32, 96, 159, 223}));
}

TEST(Adjust, PatternsTileFromThePhase) {
  PatternFill p;
  auto tile = std::make_shared<media::Image>(2, 2, 3);
  const std::uint8_t texels[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int i = 0; i < 4; ++i) std::copy(texels[i], texels[i] + 3, tile->at(i % 2, i / 2));
  p.tile = tile;
  auto red_at = [&](std::uint32_t x, std::uint32_t y) {
    const media::Image img = render_pattern(p, 0, 0, 4, 4);
    const std::uint8_t* q = img.at(x, y);
    return std::array<int, 4>{q[0], q[1], q[2], q[3]};
  };
  EXPECT_EQ(red_at(2, 3)[2], 255);  // texel (0, 1): blue
  EXPECT_EQ(red_at(3, 3)[1], 255);  // white
  EXPECT_EQ(red_at(0, 0)[3], 255);
  p.phase_x = 1;
  EXPECT_EQ(red_at(0, 0)[1], 255);  // texel (1, 0): green
  // Doubled, each texel covers 2 × 2 pixels, sampled bilinearly between texel centres.
  p.phase_x = 0;
  p.scale = 200;
  const media::Image big = render_pattern(p, 0, 0, 4, 4);
  // Pixel (1, 1) samples a quarter texel from red's centre: red weighs 9/16, white 1/16.
  EXPECT_EQ(big.at(1, 1)[0], 159);
  EXPECT_EQ(big.at(1, 1)[3], 255);
}

// A pattern drawn on a canvas smaller than the document, its phase and scale given in that
// canvas's pixels, is the full-size drawing shrunk by area averaging: each pixel the mean of the
// full-size pixels it covers (transparent ones lending no colour), at a whole or a fractional
// ratio, tiled exactly or sampled bilinearly and turned; a full-size scale below 1 % (one a
// preview's scale makes of a pattern's 2 %) is kept.
TEST(Adjust, APatternDrawnSmallerIsTheFullSizeDrawingShrunk) {
  auto tile = std::make_shared<media::Image>(5, 3, 4);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 5; ++x) {
      std::uint8_t* t = tile->at(x, y);
      t[0] = static_cast<std::uint8_t>(50 * x), t[1] = static_cast<std::uint8_t>(120 * y), t[2] = 200, t[3] = x == 3 && y == 1 ? 0 : 255;
    }
  const struct {
    const char* name;
    std::uint32_t full_w, full_h, w, h;
    double scale, angle, phase_x, phase_y;
  } cases[] = {
      {"half, tiled exactly from a phase", 200, 120, 100, 60, 100, 0, 3, 1},
      {"0.4, tiled exactly", 250, 150, 100, 60, 100, 0, 7, 2},
      {"a quarter, enlarged and turned", 400, 240, 100, 60, 150, 30, 0, 0},
      {"0.4, a pattern at 2 %", 250, 150, 100, 60, 2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double d = double(c.w) / c.full_w;
    const PatternFill full{tile, c.scale, c.angle, c.phase_x, c.phase_y};
    const PatternFill small{tile, c.scale * d, c.angle, c.phase_x * d, c.phase_y * d, {d, d}};
    const media::Image whole = render_pattern(full, 0, 0, c.full_w, c.full_h), drawn = render_pattern(small, 0, 0, c.w, c.h);
    const std::vector<double> shrunk = testing_support::area_averaged(whole, c.w, c.h);
    int most = 0;
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const double* q = &shrunk[(std::size_t{y} * c.w + x) * 4];
        const std::uint8_t* p = drawn.at(x, y);
        most = std::max(most, std::abs(int(p[3]) - int(std::lround(q[3] * 255))));
        for (int k = 0; k < 3; ++k)
          most = std::max(most, std::abs(int(std::lround(p[k] * p[3] / 255.0)) - int(std::lround(q[k] * 255))));
      }
    EXPECT_LE(most, 2);
  }
}

TEST(Adjust, BlendingRangesFadeBetweenSplitSliders) {
  BlendIf b;
  b.source[0] = {{100 / 255.0F, 160 / 255.0F, 200 / 255.0F, 240 / 255.0F}};
  BlendIf hard;
  hard.dest[1] = {{100 / 255.0F, 100 / 255.0F, 1, 1}};
  auto grey = [](float v) { return std::array<float, 3>{v / 255, v / 255, v / 255}; };
  const struct {
    const BlendIf* b;
    float source, dest;  // grey values 0..255
    float want;
  } cases[] = {
      {&b, 99, 0, 0},    {&b, 130, 0, 0.5F}, {&b, 180, 0, 1}, {&b, 220, 0, 0.5F}, {&b, 241, 0, 0},
      {&hard, 0, 99, 0}, {&hard, 0, 100, 1}, {&hard, 255, 255, 1},
  };
  for (const auto& c : cases) {
    const auto s = grey(c.source), d = grey(c.dest);
    EXPECT_NEAR(blend_if_weight(*c.b, s.data(), d.data()), c.want, 1e-3) << c.source << " over " << c.dest;
  }
  // Red's own range looks at red only.
  BlendIf red;
  red.source[1] = {{0, 0, 0.5F, 0.5F}};
  const float blue[3] = {0, 0, 1}, pink[3] = {1, 0.5F, 0.5F};
  EXPECT_EQ(blend_if_weight(red, blue, nullptr), 1);
  EXPECT_EQ(blend_if_weight(red, pink, nullptr), 0);
}

// ---- In scenes ----

Node adjustment(std::string name, Adjustment a, BlendMode mode = BlendMode::Normal, double opacity = 1) {
  Node n;
  n.name = std::move(name);
  n.kind = NodeKind::Adjustment;
  n.adjustment = std::move(a);
  n.mode = mode;
  n.opacity = opacity;
  return n;
}

std::array<int, 4> px(const media::Image& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

TEST(Adjust, AnAdjustmentChangesWhatIsBelowItInItsList) {
  // 4 × 1: grey 64 everywhere, a red pixel at x = 1 above it, transparent outside x < 3.
  auto base = [] { return test::pixel("grey", solid(3, 1, {64, 64, 64, 255})); };
  auto unread = [] {
    Node n;
    n.kind = NodeKind::Adjustment;
    return n;
  };
  const struct {
    const char* what;
    std::vector<Node> nodes;
    std::array<int, 4> at0, at2, at3;
  } cases[] = {
      {"over everything", {base(), adjustment("invert", Invert{})}, {191, 191, 191, 255}, {191, 191, 191, 255}, {0, 0, 0, 0}},
      {"at half opacity", {base(), adjustment("invert", Invert{}, BlendMode::Normal, 0.5)},
       {128, 128, 128, 255}, {128, 128, 128, 255}, {0, 0, 0, 0}},
      {"through its mode (darken keeps the darker)", {base(), adjustment("invert", Invert{}, BlendMode::Darken)},
       {64, 64, 64, 255}, {64, 64, 64, 255}, {0, 0, 0, 0}},
      {"inside a pass-through group: the layers below the group too",
       {base(), test::group("g", BlendMode::PassThrough, {adjustment("invert", Invert{})})},
       {191, 191, 191, 255}, {191, 191, 191, 255}, {0, 0, 0, 0}},
      {"inside an isolated group: only the group's own layers",
       {base(), test::group("g", BlendMode::Normal,
                            {test::pixel("white", solid(1, 1, {255, 255, 255, 255}), 2), adjustment("invert", Invert{})})},
       {64, 64, 64, 255}, {0, 0, 0, 255}, {0, 0, 0, 0}},
      {"clipped: only inside its base",
       {test::pixel("grey", solid(4, 1, {64, 64, 64, 255})), test::pixel("base", solid(1, 1, {200, 200, 200, 255}), 2),
        test::clipped(adjustment("invert", Invert{}))},
       {64, 64, 64, 255}, {55, 55, 55, 255}, {64, 64, 64, 255}},
      {"a layer clipped to an adjustment of a kind left out still draws",
       {base(), unread(), test::clipped(test::pixel("white", solid(1, 1, {255, 255, 255, 255})))},
       {255, 255, 255, 255}, {64, 64, 64, 255}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s{4, 1, c.nodes};
    auto img = compose(s);
    ASSERT_TRUE(img.has_value());
    EXPECT_EQ(px(*img, 0, 0), c.at0);
    EXPECT_EQ(px(*img, 2, 0), c.at2);
    EXPECT_EQ(px(*img, 3, 0), c.at3);
  }
}

TEST(Adjust, MasksAndBlendingRangesLimitAnAdjustment) {
  Node inv = adjustment("invert", Invert{});
  inv.mask = UserMask{{2, 0, 2, 1}, {255, 128}, 0};
  inv.fill_opacity = 0.5;
  Scene s{4, 1, {test::pixel("grey", solid(4, 1, {0, 0, 0, 255})), std::move(inv)}};
  auto img = compose(s);
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(px(*img, 0, 0)[0], 0);    // outside the mask
  EXPECT_EQ(px(*img, 2, 0)[0], 128);  // fill opacity halves it
  EXPECT_EQ(px(*img, 3, 0)[0], 64);   // and the mask's half halves it again

  // A black layer that shows only over light pixels, by its own ranges or its isolated group's.
  BlendIf light;
  light.dest[0] = {{0.5F, 0.5F, 1, 1}};
  media::Image two(2, 1, 4);
  const std::uint8_t row[8] = {100, 100, 100, 255, 200, 200, 200, 255};
  std::copy(row, row + 8, two.data());
  Node black = test::pixel("black", solid(2, 1, {0, 0, 0, 255}));
  Node ranged = black;
  ranged.blend_if = light;
  Node group = test::group("g", BlendMode::Normal, {black});
  group.blend_if = light;
  for (Node* top : {&ranged, &group}) {
    SCOPED_TRACE(top->name);
    Scene r{2, 1, {test::pixel("under", two), *top}};
    auto drawn = compose(r);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(px(*drawn, 0, 0)[0], 100);
    EXPECT_EQ(px(*drawn, 1, 0)[0], 0);
  }
}

// A gradient or pattern fill kept in its settings is drawn over the part of the canvas its masks
// leave it, a band at a time where the drawing composites it: what it draws is what the same fill
// drawn over the whole canvas draws under the same masks and effects, to the byte (the gradient
// spanning its own box, the pattern's phase kept on the canvas), for shapes turned and scaled,
// feathered, past the canvas's edge, stroked outside their path, under a pixel mask, under an
// inverted path that leaves it the canvas, over the canvas without a mask or under a path that is
// the canvas, and in a box of two pixels; its preview is that drawing shrunk by area (within 0.008),
// and what the drawing is told to take holds no picture of the fill unless its effects read one.
TEST(Adjust, AFillInASmallShapeIsTheFillOverTheCanvasUnderItsMasks) {
  constexpr std::uint32_t kW = 300, kH = 200;
  GradientFill g;
  g.gradient = {{{0, 0.5, {1, 0.2F, 0}}, {0.6, 0.3, {0, 0.8F, 0.3F}}, {1, 0.5, {0, 0, 1}}}, {}};
  g.angle = 30;
  g.box = std::array<double, 4>{50, 40, 120, 80};
  GradientFill radial = g;
  radial.style = GradientStyle::Radial;
  radial.box.reset();
  auto tile = std::make_shared<media::Image>(7, 5, 4);
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 7; ++x) {
      std::uint8_t* q = tile->at(x, y);
      q[0] = static_cast<std::uint8_t>(30 * x), q[1] = static_cast<std::uint8_t>(50 * y), q[2] = 120;
      q[3] = static_cast<std::uint8_t>(x == 3 ? 60 : 255);
    }
  const PatternFill turned{tile, 150, 20, 3, 2};
  const PatternFill plain{tile, 100, 0, 5, 1};
  const auto vmask = [](double x0, double y0, double x1, double y1, double feather = 0, bool invert = false) {
    VectorMask m;
    m.paths.push_back(test::rect_path(x0, y0, x1, y1));
    m.feather = feather;
    m.invert = invert;
    return m;
  };
  struct Shape {
    const char* what;
    std::optional<GradientFill> gradient;
    std::optional<PatternFill> pattern;
    std::optional<VectorMask> path;
    std::optional<UserMask> mask;
    bool stroked = false;
  };
  UserMask corner{Rect{20, 120, 70, 70}, std::vector<std::uint8_t>(70 * 70), 0};
  for (std::size_t i = 0; i < corner.pixels.size(); ++i) corner.pixels[i] = static_cast<std::uint8_t>(i % 70 * 3);
  const Shape shapes[] = {
      {"a gradient in its box, stroked outside", g, {}, vmask(60, 50, 170, 110), {}, true},
      {"a turned pattern, feathered", {}, turned, vmask(180.5, 20, 260, 170.5, 2), {}, false},
      {"a pattern under a pixel mask", {}, plain, {}, corner, false},
      {"a gradient over the canvas, its shape past the edge", radial, {}, vmask(-30, 150, 80, 230), {}, true},
      {"a pattern under an inverted path", {}, plain, vmask(100, 60, 200, 140, 0, true), {}, false},
      {"a gradient over the canvas, without a mask", radial, {}, {}, {}, false},
      {"a gradient under a path that is the canvas", radial, {}, vmask(0, 0, kW, kH), {}, false},
      {"a turned pattern over the canvas", {}, turned, {}, {}, false},
      {"a gradient in a box of two pixels", g, {}, vmask(141, 91, 143, 92), {}, false},
  };
  for (const Shape& c : shapes) {
    SCOPED_TRACE(c.what);
    Node n = test::fill("fill", {0, 0, 0});
    n.gradient = c.gradient;
    n.pattern = c.pattern;
    n.vector_mask = c.path;
    n.mask = c.mask;
    if (c.stroked) n.effects.strokes.push_back(Stroke{{0.1, 0.1, 0.6}, BlendMode::Normal, 1, StrokePosition::Outside, 4, {}, {}});
    // The same fill drawn over the whole canvas, as a picture.
    Node whole = n;
    whole.kind = NodeKind::Pixel;
    whole.gradient.reset();
    whole.pattern.reset();
    whole.pixels = Placed{0, 0,
                          c.gradient ? render_gradient(*c.gradient, 0, 0, kW, kH, 0, 0, kW, kH) : render_pattern(*c.pattern, 0, 0, kW, kH)};
    if (c.gradient && c.gradient->box) {
      const auto& b = *c.gradient->box;
      whole.pixels.image = render_gradient(*c.gradient, std::llround(b[0]), std::llround(b[1]), b[2], b[3], 0, 0, kW, kH);
    }
    const Node backdrop = test::pixel("backdrop", solid(kW, kH, {200, 190, 170, 255}));
    const auto drawn = compose(Scene{kW, kH, {backdrop, n}});
    const auto want = compose(Scene{kW, kH, {backdrop, whole}});
    ASSERT_TRUE(drawn && want);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < drawn->size_bytes(); ++i) differ += drawn->data()[i] != want->data()[i];
    EXPECT_EQ(differ, 0u);
    const Scene scene{kW, kH, {backdrop, n}};
    const auto preview = compose_preview(scene, 60);
    ASSERT_TRUE(preview);
    EXPECT_LE(testing_support::agreement(testing_support::area_averaged(*drawn, preview->width(), preview->height()), *preview).mean, 0.008);
    if (!c.stroked) {
      EXPECT_LT(working_bytes(scene), std::uint64_t{kW} * kH * 4);
    }
  }
}

}  // namespace
}  // namespace layers
