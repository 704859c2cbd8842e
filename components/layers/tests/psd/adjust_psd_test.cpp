// Adjustment layers, generated fills, a fill's stored band and blending ranges in files ag-psd
// writes, read through the reader and drawn: each kind against ImageMagick where it has the same
// operation, otherwise against the formula with the settings the file was written with.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "layers/adjust.hpp"
#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "psd/adjustments.hpp"
#include "psd/reader.hpp"
#include "written_files.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kW = 16, kH = 2;

const test::WrittenFiles& written() {
  static const test::WrittenFiles w(LAYERS_ADJUST_FIXTURES, "adjust-psd", "write");
  return w;
}

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct Drawn {
  psd::Document doc;
  PsdScene scene;
  media::Image image;
};

Drawn draw(const std::string& name) {
  Drawn d;
  test::Mapped m = test::read_mapped(written().dir / name);
  d.doc = std::move(m.doc);
  d.scene = std::move(m.scene);
  if (!m.ok) return d;
  auto img = compose(d.scene.scene);
  EXPECT_TRUE(img.has_value());
  if (img) d.image = std::move(*img);
  const fs::path out = fs::path(LAYERS_ARTIFACTS_DIR) / "adjust";
  fs::create_directories(out);
  (void)save_png(d.scene.scene, out / (name.substr(0, name.size() - 4) + ".png"));
  return d;
}

// The palette's colours (row 0 and row 1 alike), as the fixture writes them.
std::vector<Rgb> palette() {
  const std::string raw = bytes_of(written().dir / "palette.rgb");
  std::vector<Rgb> out;
  for (std::uint32_t x = 0; x < kW && raw.size() >= kW * 3; ++x)
    out.push_back({static_cast<std::uint8_t>(raw[x * 3]) / 255.0F, static_cast<std::uint8_t>(raw[x * 3 + 1]) / 255.0F,
                   static_cast<std::uint8_t>(raw[x * 3 + 2]) / 255.0F});
  return out;
}

// ImageMagick's picture of the palette after `ops`, as RGB bytes.
std::string magick(const std::string& ops) {
  const fs::path out = written().dir / "magick.rgb";
  const std::string cmd = std::string("'") + LAYERS_CONVERT + "' -size 16x2 -depth 8 'rgb:" +
                          (written().dir / "palette.rgb").string() + "' " + ops + " -depth 8 'rgb:" + out.string() +
                          "' >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  return bytes_of(out);
}

// The largest difference, in 8-bit levels, between row 0 of `img` and the wanted colours.
int worst(const media::Image& img, const std::vector<std::array<int, 3>>& want) {
  int w = 0;
  for (std::uint32_t x = 0; x < kW && x < want.size(); ++x)
    for (int c = 0; c < 3; ++c) w = std::max(w, std::abs(int(img.at(x, 0)[c]) - want[x][c]));
  return w;
}

// The largest difference, in 8-bit levels, between two pictures of one size (all channels).
int worst(const media::Image& a, const media::Image& b) {
  if (a.width() != b.width() || a.height() != b.height() || a.channels() != b.channels()) return 256;
  int w = 0;
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width() * a.channels(); ++x) w = std::max(w, std::abs(int(a.row(y)[x]) - int(b.row(y)[x])));
  return w;
}

bool said_not_drawn(const PsdScene& s) {
  return std::any_of(s.warnings.begin(), s.warnings.end(),
                     [](const std::string& w) { return w.find("not drawn") != std::string::npos; });
}

TEST(AdjustPsd, KindsWithAnImageMagickTwinDrawAsItDoes) {
  ASSERT_TRUE(written().ok);
  const struct {
    const char* file;
    const char* ops;
  } cases[] = {
      // Each channel's levels, then the composite's (output 10..245 as +level).
      {"adjust-levels.psd",
       "-channel R -level 0,78.4314% -channel B -level 19.6078%,100% +channel -level 7.84314%,90.1961%,1.4 "
       "+level 3.92157%,96.0784%"},
      {"adjust-invert.psd", "-negate"},
      // Hue turned 60 degrees and saturation scaled by 0.7 in HSL.
      {"adjust-hue_master.psd", "-define modulate:colorspace=HSL -modulate 100,70,133.3333"},
      {"adjust-posterize.psd", "-posterize 4"},
      {"adjust-threshold.psd", "-grayscale Rec601Luma -threshold 39.2157% -type TrueColor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Drawn d = draw(c.file);
    ASSERT_FALSE(d.image.empty());
    EXPECT_FALSE(said_not_drawn(d.scene));
    ASSERT_EQ(d.scene.scene.nodes.size(), 2U);
    EXPECT_TRUE(d.scene.scene.nodes[1].adjustment.has_value());
    const std::string im = magick(c.ops);
    ASSERT_EQ(im.size(), kW * kH * 3);
    std::vector<std::array<int, 3>> want;
    for (std::uint32_t x = 0; x < kW; ++x)
      want.push_back({static_cast<std::uint8_t>(im[x * 3]), static_cast<std::uint8_t>(im[x * 3 + 1]),
                      static_cast<std::uint8_t>(im[x * 3 + 2])});
    EXPECT_LE(worst(d.image, want), 1);
  }
}

TEST(AdjustPsd, EveryOtherKindDrawsItsFormulaWithTheFileSettings) {
  ASSERT_TRUE(written().ok);
  auto stops = [](std::initializer_list<Rgb> colours) {
    Gradient g;
    const double n = static_cast<double>(colours.size() - 1);
    int i = 0;
    for (const auto& c : colours) g.colors.push_back({i++ / n, 0.5, c});
    g.opacities = {{0, 0.5, 1}, {1, 0.5, 1}};
    return g;
  };
  HueSaturation hue;
  hue.hue = 60, hue.saturation = -30, hue.lightness = 10;
  hue.ranges.resize(6);
  hue.ranges[0] = {{315, 345, 15, 45}, 0, 0, -50};
  HueSaturation colorize;
  colorize.colorize = true, colorize.hue = 200, colorize.saturation = 50;
  ColorBalance balance;
  balance.tones = {{{0, 0, 30}, {40, -20, 0}, {0, 0, -30}}};
  balance.preserve_luminosity = false;
  ChannelMixer mixer;
  mixer.outputs = {{{50, 50, 0, 0}, {0, 100, 0, 0}, {0, 0, 80, 10}, {40, 40, 20, 0}}};
  SelectiveColor selective;
  selective.ranges[0] = {0, -40, 30, 0};
  selective.ranges[7] = {10, 0, 0, 10};
  const struct {
    const char* file;
    Adjustment want;
  } cases[] = {
      {"adjust-curves.psd", Curves{{{0, 0}, {64 / 255.0, 40 / 255.0}, {192 / 255.0, 220 / 255.0}, {1, 1}},
                                   {{0, 30 / 255.0}, {1, 1}}, {}, {}}},
      {"adjust-brightness_legacy.psd", BrightnessContrast{20, 30, 127 / 255.0, true}},
      {"adjust-brightness.psd", BrightnessContrast{40, 20, 127 / 255.0, false}},
      {"adjust-hue_saturation.psd", hue},
      {"adjust-colorize.psd", colorize},
      {"adjust-color_balance.psd", balance},
      {"adjust-vibrance.psd", Vibrance{50, -20}},
      {"adjust-exposure.psd", Exposure{0.75, 0.02, 1.1}},
      {"adjust-black_white.psd", BlackWhite{}},
      {"adjust-photo_filter.psd", PhotoFilter{{236 / 255.0F, 138 / 255.0F, 0}, 0.5, false}},
      {"adjust-channel_mixer.psd", mixer},
      {"adjust-gradient_map.psd",
       GradientMap{stops({{20 / 255.0F, 0, 80 / 255.0F}, {1, 120 / 255.0F, 0}, {1, 1, 200 / 255.0F}}), false}},
      {"adjust-selective_color.psd", selective},
  };
  const auto colours = palette();
  ASSERT_EQ(colours.size(), kW);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Drawn d = draw(c.file);
    ASSERT_FALSE(d.image.empty());
    EXPECT_FALSE(said_not_drawn(d.scene));
    const AdjustPlan plan(c.want);
    std::vector<std::array<int, 3>> want;
    for (const auto& p : colours) {
      const Rgb o = plan.apply(p);
      want.push_back({int(std::lround(o[0] * 255)), int(std::lround(o[1] * 255)), int(std::lround(o[2] * 255))});
    }
    EXPECT_LE(worst(d.image, want), 1);
  }
}

TEST(AdjustPsd, ClippedAndMaskedAdjustmentsStayInTheirShape) {
  ASSERT_TRUE(written().ok);
  const Drawn d = draw("scoped.psd");
  ASSERT_FALSE(d.image.empty());
  const auto colours = palette();
  for (std::uint32_t x = 0; x < kW; ++x) {
    SCOPED_TRACE(x);
    const Rgb p = colours[x];
    for (int c = 0; c < 3; ++c) {
      const double v = p[c];
      // Left half of row 0: the base, inverted; right half of row 0: half of levels 0..128.
      const double want = x < kW / 2 ? 1 - v : v + (std::min(1.0, v * 255 / 128) - v) * 0.5;
      EXPECT_NEAR(d.image.at(x, 0)[c], want * 255, 1.0);
      EXPECT_NEAR(d.image.at(x, 1)[c], v * 255, 0.5);  // row 1: neither the base nor the mask
    }
  }
}

TEST(AdjustPsd, FillsWithoutStoredPixelsDrawFromTheirSettings) {
  ASSERT_TRUE(written().ok);
  Drawn d = draw("fills.psd");
  ASSERT_FALSE(d.image.empty());
  EXPECT_FALSE(said_not_drawn(d.scene)) << (d.scene.warnings.empty() ? "" : d.scene.warnings.front());
  ASSERT_EQ(d.scene.scene.nodes.size(), 3U);
  // Red to blue from left to right across 8 pixels: centres at t = 1/16 .. 15/16.
  EXPECT_NEAR(d.image.at(0, 4)[0], 255 * 15 / 16.0, 1);
  EXPECT_NEAR(d.image.at(7, 4)[2], 255 * 15 / 16.0, 1);
  EXPECT_EQ(d.image.at(3, 0)[1], 0);

  // The pattern fill, shown: the 2 × 2 tile of the file's pattern block from the origin.
  d.scene.scene.nodes[2].visible = true;
  auto img = compose(d.scene.scene);
  ASSERT_TRUE(img.has_value());
  (void)save_png(d.scene.scene, fs::path(LAYERS_ARTIFACTS_DIR) / "adjust" / "fills-pattern.png");
  const std::array<int, 3> tile[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) {
      const auto& t = tile[(y % 2) * 2 + x % 2];
      for (int c = 0; c < 3; ++c) {
        // The white texel is half transparent over the gradient.
        if (t == tile[3]) EXPECT_GE(img->at(x, y)[c], 120);
        else EXPECT_EQ(img->at(x, y)[c], t[c]) << x << "," << y;
      }
    }
  // And the pattern block itself, as read.
  const auto patterns = psd::read_patterns(d.doc);
  EXPECT_TRUE(patterns.warnings.empty());
  const psd::Pattern* p = patterns.find("checks-1");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "Checks");
  EXPECT_EQ(p->width, 2U);
  EXPECT_TRUE(p->alpha);
  EXPECT_EQ(p->samples, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128}));
}

// A gradient fill layer and the same gradient as the overlay of a full-canvas layer share their
// settings' meaning: every form, turned and reversed, draws the same pixels either way.
TEST(AdjustPsd, AGradientFillDrawsAsTheSameGradientOverlay) {
  ASSERT_TRUE(written().ok);
  for (const char* name : {"linear-30", "reflected-0", "reflected-60-reverse", "angle-0", "angle-45", "angle-0-reverse",
                           "radial-0"}) {
    SCOPED_TRACE(name);
    const Drawn fill = draw(std::string("gradient-fill-") + name + ".psd");
    const Drawn overlay = draw(std::string("gradient-overlay-") + name + ".psd");
    ASSERT_FALSE(fill.image.empty());
    ASSERT_FALSE(overlay.image.empty());
    ASSERT_TRUE(fill.scene.scene.nodes.back().gradient.has_value());
    EXPECT_EQ(fill.scene.scene.nodes.back().gradient->reverse, std::string_view(name).ends_with("reverse"));
    EXPECT_LE(worst(fill.image, overlay.image), 1);
  }
  // Reflected at 0 degrees: the last stop (blue) on the centre line, the first (yellow) at the
  // sides. Angle at 0 degrees: just below the seam on the right the turn starts (yellow), just
  // above it ends (blue), as the overlay in the effects' oracle pictures runs.
  const Drawn reflected = draw("gradient-fill-reflected-0.psd");
  ASSERT_FALSE(reflected.image.empty());
  EXPECT_GT(reflected.image.at(12, 8)[2], 180);
  EXPECT_LT(reflected.image.at(0, 8)[2], 70);
  const Drawn angle = draw("gradient-fill-angle-0.psd");
  ASSERT_FALSE(angle.image.empty());
  EXPECT_LT(angle.image.at(23, 8)[2], 70);
  EXPECT_GT(angle.image.at(23, 7)[2], 180);
}

// Stops stored outside their range (locations beyond both ends, a midpoint past 100 %) draw as the
// stops brought within it, in a fill and in an overlay alike, and the warning names them.
TEST(AdjustPsd, GradientStopsOutOfRangeDrawAsTheStopsWithinIt) {
  ASSERT_TRUE(written().ok);
  const struct {
    const char* kind;
    const char* warning;
  } cases[] = {
      {"fill", "layer \"Fill\" (id 2): block 'GdFl' has numbers out of range, drawn within range: stop location 'Lctn', "
               "midpoint 'Mdpn'"},
      {"overlay", "layer \"Overlay\": the gradient overlay effect has numbers out of range, drawn within range: stop "
                  "location 'Lctn', midpoint 'Mdpn'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const Drawn out = draw(std::string("gradient-") + c.kind + "-linear-0-out-of-range.psd");
    const Drawn within = draw(std::string("gradient-") + c.kind + "-linear-0-within-range.psd");
    ASSERT_FALSE(out.image.empty());
    ASSERT_FALSE(within.image.empty());
    EXPECT_EQ(worst(out.image, within.image), 0);
    // Yellow at the left end, a faint blue at the right: not a flat picture.
    EXPECT_LT(out.image.at(0, 8)[2], 60);
    EXPECT_GT(out.image.at(23, 8)[2], 100);
    std::vector<std::string> about_numbers;
    for (const auto* list : {&out.doc.warnings, &out.scene.warnings})
      for (const auto& w : *list)
        if (w.find("out of range") != std::string::npos) about_numbers.push_back(w);
    EXPECT_EQ(about_numbers, std::vector<std::string>{c.warning});
  }
}

TEST(AdjustPsd, AFillWhosePixelsCoverABandDrawsTheBand) {
  ASSERT_TRUE(written().ok);
  const Drawn d = draw("band.psd");
  ASSERT_FALSE(d.image.empty());
  auto stored = stored_composite(d.doc);
  ASSERT_TRUE(stored.has_value());
  int off = 0;
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x)
      for (int c = 0; c < 4; ++c) off = std::max(off, std::abs(int(stored->at(x, y)[c]) - int(d.image.at(x, y)[c])));
  EXPECT_EQ(off, 0);
  // Its colour still comes from the fill: a new colour keeps the band.
  PsdScene s = d.scene;
  s.scene.nodes[1].fill_color = {0, 0, 255};
  auto recoloured = compose(s.scene);
  ASSERT_TRUE(recoloured.has_value());
  EXPECT_EQ(recoloured->at(3, 5)[2], 255);
  EXPECT_EQ(recoloured->at(3, 1)[2], 240);
}

TEST(AdjustPsd, BlendingRangesShowTheLayerOnlyOverLightValues) {
  ASSERT_TRUE(written().ok);
  const Drawn d = draw("blend-if.psd");
  ASSERT_FALSE(d.image.empty());
  EXPECT_TRUE(d.scene.warnings.empty());
  const auto colours = palette();
  for (std::uint32_t x = 0; x < kW; ++x) {
    SCOPED_TRACE(x);
    const Rgb p = colours[x];
    const double grey = (0.3 * p[0] + 0.59 * p[1] + 0.11 * p[2]) * 255;
    const double shown = std::clamp((grey - 100) / 60, 0.0, 1.0);  // black shows fully from 160 up
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(d.image.at(x, 0)[c], p[c] * 255 * (1 - shown), 1.0);
  }
}

TEST(AdjustPsd, AdjustmentBlocksReadTheirSettings) {
  ASSERT_TRUE(written().ok);
  auto read = [](const char* file) {
    auto doc = psd::read_document_file((written().dir / file).string());
    EXPECT_TRUE(doc.has_value());
    auto a = psd::read_adjustment(doc->layers.front());
    EXPECT_TRUE(a.has_value() && a->has_value()) << file;
    return a && *a ? **a : psd::Adjustment{};
  };
  const auto levels = std::get<psd::Levels>(read("adjust-levels.psd"));
  EXPECT_EQ(levels.records[0], (psd::LevelsRecord{20, 230, 10, 245, 1.4}));
  EXPECT_EQ(levels.records[3], (psd::LevelsRecord{50, 255, 0, 255, 1.0}));
  const auto curves = std::get<psd::Curves>(read("adjust-curves.psd"));
  EXPECT_EQ(curves.curves[1], (std::vector<psd::CurvePoint>{{0, 30}, {255, 255}}));
  EXPECT_TRUE(curves.curves[2].empty());
  EXPECT_TRUE(std::get<psd::BrightnessContrast>(read("adjust-brightness_legacy.psd")).legacy);
  EXPECT_FALSE(std::get<psd::BrightnessContrast>(read("adjust-brightness.psd")).legacy);
  const auto hue = std::get<psd::HueSaturation>(read("adjust-hue_saturation.psd"));
  EXPECT_EQ(hue.hue, 60);
  EXPECT_EQ(hue.ranges[0].range, (std::array<int, 4>{315, 345, 15, 45}));
  EXPECT_EQ(hue.ranges[0].lightness, -50);
  const auto map = std::get<psd::GradientMap>(read("adjust-gradient_map.psd"));
  ASSERT_EQ(map.gradient.colors.size(), 3U);
  EXPECT_NEAR(map.gradient.colors[1].location, 0.5, 1e-3);
  EXPECT_NEAR(map.gradient.colors[1].color.g, 120, 0.5);
  const auto sel = std::get<psd::SelectiveColor>(read("adjust-selective_color.psd"));
  EXPECT_EQ(sel.ranges[0], (std::array<int, 4>{0, -40, 30, 0}));
  EXPECT_EQ(sel.ranges[7], (std::array<int, 4>{10, 0, 0, 10}));
  const auto filter = std::get<psd::PhotoFilter>(read("adjust-photo_filter.psd"));
  EXPECT_NEAR(filter.color.g, 138, 0.5);
  EXPECT_EQ(filter.density, 50);

  // A block cut short is damaged, not a default.
  psd::Layer cut;
  cut.blocks.push_back({"8BIM", "levl", std::string("\0\x02\0\x14", 4), false, false, {}});
  auto damaged = psd::read_adjustment(cut);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_EQ(damaged.error().code, psd::ErrorCode::Damaged);
  psd::Layer lookup;
  lookup.blocks.push_back({"8BIM", "clrL", "", false, false, {}});
  auto left_out = psd::read_adjustment(lookup);
  ASSERT_FALSE(left_out.has_value());
  EXPECT_EQ(left_out.error().code, psd::ErrorCode::Unsupported);
}

// The file of a drop shadow, a gradient fill, a pattern fill and a colour overlay with one number
// made hostile in its bytes: the number drawn is the field's default (for what is not a number) or
// the stored one brought within its range, and the warnings name the field.
TEST(AdjustPsd, HostileNumbersAreDrawnWithinTheirRanges) {
  ASSERT_TRUE(written().ok);
  using Read = std::function<std::optional<double>(const Scene&)>;
  // A number of the node `name`'s part that `part` finds (none when it has none), read by `get`.
  const auto of = [](const char* name, auto part, auto get) -> Read {
    return [=](const Scene& s) -> std::optional<double> {
      for (const auto& n : s.nodes)
        if (n.name == name)
          if (const auto* p = part(n)) return get(*p);
      return std::nullopt;
    };
  };
  const auto shadow = [](const Node& n) { return n.effects.drop_shadows.empty() ? nullptr : &n.effects.drop_shadows[0]; };
  const auto gradient = [](const Node& n) { return n.gradient && !n.gradient->gradient.colors.empty() ? &*n.gradient : nullptr; };
  const auto pattern = [](const Node& n) { return n.pattern ? &*n.pattern : nullptr; };
  const auto overlay = [](const Node& n) { return n.overlay ? &*n.overlay : nullptr; };
  const double huge_angle = std::fmod(1e308, 360.0);
  const struct {
    const char* file;
    Read drawn;
    double expected;
    const char* warning;  // "" for none about numbers
  } cases[] = {
      {"numbers.psd", of("Shadowed", shadow, [](const Shadow& e) { return e.angle; }), 123, ""},
      {"number-light-angle-huge.psd", of("Shadowed", shadow, [](const Shadow& e) { return e.angle; }), huge_angle,
       "layer \"Shadowed\": the drop shadow effect has numbers out of range, drawn within range: angle 'lagl'"},
      {"number-shadow-distance-huge.psd", of("Shadowed", shadow, [](const Shadow& e) { return e.distance; }), 1000,
       "layer \"Shadowed\": the drop shadow effect has numbers out of range, drawn within range: length 'Dstn'"},
      // Not numbers: the field's default.
      {"number-effect-colour-nan.psd", of("Shadowed", shadow, [](const Shadow& e) { return e.color[0]; }), 0,
       "layer \"Shadowed\": the drop shadow effect has numbers out of range, drawn within range: colour component 'Rd'"},
      {"number-shadow-opacity-inf.psd", of("Shadowed", shadow, [](const Shadow& e) { return e.opacity; }), 0.75,
       "layer \"Shadowed\": the drop shadow effect has numbers out of range, drawn within range: percentage 'Opct'"},
      {"number-gradient-stop-nan.psd",
       of("Gradient", gradient, [](const GradientFill& g) { return g.gradient.colors[0].color[0]; }), 0,
       "layer \"Gradient\" (id 2): block 'GdFl' has numbers out of range, drawn within range: colour component 'Rd'"},
      {"number-gradient-angle-inf.psd", of("Gradient", gradient, [](const GradientFill& g) { return g.angle; }), 90,
       "layer \"Gradient\" (id 2): block 'GdFl' has numbers out of range, drawn within range: angle 'Angl'"},
      {"number-pattern-angle-huge.psd", of("Pattern", pattern, [](const PatternFill& p) { return p.angle; }), huge_angle,
       "layer \"Pattern\" (id 3): block 'PtFl' has numbers out of range, drawn within range: angle 'Angl'"},
      // The colour overlay is kept on the node, apart from the other effects, and named as they are.
      {"number-overlay-colour-nan.psd", of("Overlaid", overlay, [](const ColorOverlay& o) { return double(o.color.r); }), 0,
       "layer \"Overlaid\": the colour overlay effect has numbers out of range, drawn within range: colour component 'Rd'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Drawn d = draw(c.file);
    ASSERT_FALSE(d.image.empty());
    const auto drawn = c.drawn(d.scene.scene);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_NEAR(*drawn, c.expected, 1e-9);
    std::vector<std::string> about_numbers;
    for (const auto* list : {&d.doc.warnings, &d.scene.warnings})
      for (const auto& w : *list)
        if (w.find("out of range") != std::string::npos) about_numbers.push_back(w);
    EXPECT_EQ(about_numbers, *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace layers
