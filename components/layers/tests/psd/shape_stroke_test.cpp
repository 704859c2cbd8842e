// Shape layers with a vector stroke ('vstk'), in files ag-psd writes (testing/psd_fixtures/shapes.js)
// against Krita's flattening of them (testing/gimp_oracle/shapes, made by make_shapes.sh; Krita draws
// a shape from the stored pixels the fixture writes as a design program does): the stroke drawn
// from its path, width, side, colour and opacity, the inside empty where the fill is off; what is
// not drawn from the settings taken from the stored pixels, or named. And a post whose button is an
// outline round its label, against its stored composite.

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "media/codec.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "written_files.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;

const fs::path kDir = fs::path(LAYERS_ORACLE_DIR) / "shapes";

double mean_difference(const media::Image& a, const media::Image& b) {
  double total = 0;
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width(); ++x)
      for (std::uint32_t c = 0; c < 4; ++c) total += std::abs(int(a.row(y)[x * 4 + c]) - int(b.row(y)[x * 4 + c]));
  return total / (255.0 * 4 * double(a.width()) * a.height());
}

struct Drawn {
  std::vector<std::string> warnings;  // the document's, then the scene's
  media::Image image;
  Scene scene;
};

Drawn draw(const fs::path& file) {
  Drawn d;
  auto doc = psd::read_document_file(file.string());
  EXPECT_TRUE(doc.has_value()) << file;
  if (!doc) return d;
  auto scene = scene_from_psd(*doc);
  EXPECT_TRUE(scene.has_value()) << file;
  if (!scene) return d;
  d.warnings = doc->warnings;
  d.warnings.insert(d.warnings.end(), scene->warnings.begin(), scene->warnings.end());
  auto img = compose(scene->scene);
  EXPECT_TRUE(img.has_value()) << file;
  if (img) d.image = std::move(*img);
  d.scene = std::move(scene->scene);
  const fs::path out = fs::path(LAYERS_ARTIFACTS_DIR) / "shapes";
  fs::create_directories(out);
  if (!d.image.empty()) std::ofstream(out / file.filename().replace_extension(".png"), std::ios::binary) << *media::encode_png(d.image);
  return d;
}

media::Image expected(const std::string& name) {
  auto png = media::decode_picture_file(kDir / "expected" / (name + ".png"));
  EXPECT_TRUE(png.has_value()) << name;
  return png ? media::convert(std::move(png->image), 4) : media::Image{};
}

struct Case {
  const char* name;
  double mean;          // the largest mean difference from Krita's picture (8-bit samples, 0..1)
  const char* warning;  // what the drawing says of the stroke; empty: nothing
};

// Drawn from the settings, the edges anti-aliased by area where the fixture's pixels are by the
// distance from each pixel's centre: the two agree along straight edges and part by a level or two
// along curves. Drawn from the stored pixels, the picture is Krita's but for rounding.
constexpr Case kCases[] = {
    {"rect-outside", 0.001, ""},
    {"rect-inside-no-fill", 0.001, ""},
    {"ring-center", 0.002, ""},
    {"round-outside-half", 0.002, ""},
    {"fraction-center", 0.001, ""},
    {"stroke-off", 0.002, ""},
    {"dashed", 0.001, "layer \"dashed\": its vector stroke is drawn from its stored pixels (dashed)"},
    {"gradient-frame", 0.001, "layer \"gradient-frame\": its vector stroke is drawn from its stored pixels (a gradient)"},
};

TEST(ShapeStrokeOracle, EachShapeDrawsAsKritaDoes) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Drawn d = draw(kDir / (std::string(c.name) + ".psd"));
    const media::Image want = expected(c.name);
    ASSERT_FALSE(d.image.empty());
    ASSERT_EQ(d.image.width(), want.width());
    EXPECT_EQ(d.warnings, *c.warning ? std::vector<std::string>{c.warning} : std::vector<std::string>{});
    // Drawn as designed: the review reads the warning as telling how the file was read.
    if (*c.warning) {
      EXPECT_EQ(psd::classify_warning(c.warning), psd::WarningKind::StoredPixels);
    }
    const double diff = mean_difference(d.image, want);
    EXPECT_LE(diff, c.mean);
    std::printf("%-22s mean %.5f (tolerance %.3f)\n", c.name, diff, c.mean);
  }
}

// The settings as the block holds them; the block no longer named as kept unread.
TEST(ShapeStroke, TheStrokeIsReadFromItsBlock) {
  auto doc = psd::read_document_file((kDir / "ring-center.psd").string());
  ASSERT_TRUE(doc.has_value());
  EXPECT_TRUE(doc->warnings.empty()) << doc->warnings.front();
  const psd::Layer& l = doc->layers.front();
  EXPECT_EQ(l.kind, psd::LayerKind::Shape);
  ASSERT_TRUE(l.vector_stroke.has_value());
  const psd::VectorStroke& s = *l.vector_stroke;
  EXPECT_TRUE(s.stroke_enabled);
  EXPECT_FALSE(s.fill_enabled);
  EXPECT_DOUBLE_EQ(s.width, 6);
  EXPECT_EQ(s.alignment, psd::StrokeAlignment::Center);
  EXPECT_EQ(s.cap, psd::StrokeCap::Butt);
  EXPECT_EQ(s.join, psd::StrokeJoin::Miter);
  EXPECT_FALSE(s.dashed);
  EXPECT_EQ(s.content, psd::StrokeContent::Color);
  ASSERT_TRUE(s.color.has_value());
  EXPECT_DOUBLE_EQ(s.color->r, 240);
  EXPECT_DOUBLE_EQ(s.opacity, 60);
  EXPECT_EQ(s.blend_mode, "Nrml");
  EXPECT_TRUE(s.unread.empty());
}

// A dashed stroke on a layer without stored pixels is named as not drawn, and with the fill off the
// shape draws nothing rather than its fill.
TEST(ShapeStroke, AStrokeNeitherDrawnNorStoredIsNamed) {
  const Drawn d = draw(kDir / "dashed-bare.psd");
  EXPECT_EQ(d.warnings, std::vector<std::string>{"layer \"dashed-bare\": its vector stroke is not drawn (dashed)"});
  // Left out: the review counts it, so such a file is not approved on its own.
  const auto kind = psd::classify_warning(d.warnings.at(0));
  ASSERT_EQ(kind, psd::WarningKind::VectorStrokeNotDrawn);
  EXPECT_TRUE(psd::leaves_out(*kind));
  ASSERT_FALSE(d.image.empty());
  // The ring's centre and its line show the backdrop (120 + x, 150 + y / 2, 230 - x).
  for (const auto& [x, y] : {std::pair{48U, 48U}, std::pair{74U, 48U}}) {
    const std::uint8_t* p = d.image.at(x, y);
    EXPECT_EQ(p[0], 120 + x);
    EXPECT_EQ(p[1], 150 + y / 2);
    EXPECT_EQ(p[2], 230 - x);
  }
}

// A new fill colour: a stroke drawn from its settings is drawn over it; one drawn from the stored
// pixels, which show the old colour, is left out and named, the fill drawn over its path.
TEST(ShapeStroke, ANewFillColourDrawsTheShapeFromItsSettings) {
  for (const char* name : {"rect-outside", "dashed"}) {
    SCOPED_TRACE(name);
    auto doc = psd::read_document_file((kDir / (std::string(name) + ".psd")).string());
    ASSERT_TRUE(doc.has_value());
    auto scene = scene_from_psd(*doc);
    ASSERT_TRUE(scene.has_value());
    psd::Layer& l = doc->layers.front();
    l.vector_stroke->fill_enabled = true;
    l.solid_color = psd::Color{0, 255, 0};
    Node& n = scene->scene.nodes.back();
    std::string warning;
    ASSERT_TRUE(refill_stroked_shape(*doc, l, n, &warning));
    auto img = compose(scene->scene);
    ASSERT_TRUE(img.has_value());
    const std::uint8_t* inside = img->at(48, 48);
    EXPECT_EQ((std::array<int, 3>{inside[0], inside[1], inside[2]}), (std::array<int, 3>{0, 255, 0}));
    if (std::string(name) == "dashed") {
      EXPECT_EQ(warning, "layer \"dashed\": its vector stroke is not drawn (dashed)");
      EXPECT_EQ(n.kind, NodeKind::Fill);
    } else {
      EXPECT_EQ(warning, "");
      const std::uint8_t* line = img->at(22, 48);  // the outside stroke, 20..24 left of the path
      EXPECT_EQ((std::array<int, 3>{line[0], line[1], line[2]}), (std::array<int, 3>{20, 30, 160}));
    }
  }
  // Not a stroked shape: nothing done.
  auto doc = psd::read_document_file((kDir / "stroke-off.psd").string());
  ASSERT_TRUE(doc.has_value());
  Node n;
  EXPECT_FALSE(refill_stroked_shape(*doc, doc->layers.front(), n, nullptr));
}

// A post whose only part not drawn from the stored pixels is an outline button round its label (a
// rounded rectangle stroked in the brand's colour, its fill of the same colour turned off): drawn as
// its composite shows it, the label inside visible.
TEST(ShapeStroke, AnOutlineButtonLeavesItsLabelShowing) {
  static const test::WrittenFiles w((fs::path(LAYERS_BLENDING_FIXTURES).parent_path() / "shapes.js").string(), "shapes",
                                    "poster");
  ASSERT_TRUE(w.ok);
  auto doc = psd::read_document_file((w.dir / "outline-button.psd").string());
  ASSERT_TRUE(doc.has_value());
  const Drawn d = draw(w.dir / "outline-button.psd");
  auto stored = stored_composite(*doc);
  ASSERT_TRUE(stored.has_value());
  ASSERT_FALSE(d.image.empty());
  const double diff = mean_difference(d.image, *stored);
  std::printf("outline button: mean %.6f from the composite\n", diff);
  EXPECT_LT(diff, 0.0005);
  // A dark bar of the label, and the button's line in the brand's colour.
  EXPECT_EQ(d.image.at(400, 1170)[0], 30);
  const std::uint8_t* line = d.image.at(540, 1120);
  EXPECT_EQ((std::array<int, 3>{line[0], line[1], line[2]}), (std::array<int, 3>{230, 90, 20}));

  // Drawn as its fill over its path, the button hides the label: a fault the picture's mean
  // difference alone barely shows.
  Scene filled = d.scene;
  Node& button = filled.nodes.back();
  const psd::Layer& layer = doc->layers.front();
  ASSERT_EQ(layer.name, "Button");
  button.kind = NodeKind::Fill;
  button.pixels = {};
  button.fill_color = {230, 90, 20};
  button.vector_mask = vector_mask_from_records(layer.vector_mask->records, layer.vector_mask->flags, doc->width, doc->height);
  auto wrong = compose(filled);
  ASSERT_TRUE(wrong.has_value());
  const double filled_diff = mean_difference(*wrong, *stored);
  std::printf("drawn filled: mean %.6f from the composite\n", filled_diff);
  EXPECT_GT(filled_diff, 0.005);
}

}  // namespace
}  // namespace layers
