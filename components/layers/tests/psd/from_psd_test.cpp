// Documents of the layered file as scenes: the mapping of layers, masks, fills and effects, and
// files written by ImageMagick drawn against the composite stored in them.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/try.hpp"
#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "psd/reader.hpp"
#include "psd/writer.hpp"
#include "../pictures.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;
using test::picture_difference;

std::string run(const std::string& cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0 ? "" : "FAILED: " + cmd;
}

struct Files {
  fs::path dir = fs::temp_directory_path() / ("pelmora-layers-psd-" + std::to_string(::getpid()));
  std::string error;
  Files() {
    fs::create_directories(dir);
    const std::string in = std::string(LAYERS_ORACLE_DIR) + "/inputs/";
    // The layers, each with its offset on the 64 × 64 canvas; the first picture of the file is
    // ImageMagick's own flattening of them (the stored composite), the layers follow.
    auto at = [&](const char* file, const char* offset, const char* extra = "") {
      return std::string(" \\( '") + in + file + "' -repage 64x64" + offset + extra + " \\)";
    };
    const std::string layers = at("backdrop.png", "+0+0") + at("top.png", "+10+5") + at("shape.png", "+20+20") +
                               at("top2.png", "+40+44");
    const std::string convert = std::string("'") + LAYERS_CONVERT + "'";
    struct Make {
      const char* name;
      const char* options;
    } makes[] = {{"rgb8.psd", " -depth 8"},
                 {"rgb16.psd", " -depth 16"},
                 {"grey8.psd", " -colorspace Gray -depth 8"},
                 {"cmyk8.psd", " -colorspace CMYK -depth 8"}};
    for (const auto& m : makes) {
      error += run(convert + " \\( " + layers + " -background none -flatten \\)" + layers + m.options +
                   " -compress RLE '" + (dir / m.name).string() + "'");
    }
    // Blend modes: ImageMagick writes each picture's compose method as the layer's blend key and
    // flattens each layer with its own.
    const std::string modes = at("backdrop.png", "+0+0") + at("top.png", "+10+5", " -set compose Multiply") +
                              at("shape.png", "+20+20", " -set compose Screen") +
                              at("top2.png", "+30+30", " -set compose Darken");
    error += run(convert + " \\( " + modes + " -background none -flatten \\)" + modes + " -compress RLE '" +
                 (dir / "modes.psd").string() + "'");
  }
  ~Files() { fs::remove_all(dir); }
};

Files& files() {
  static Files f;
  return f;
}

TEST(FromPsd, FilesDrawWithinTheCurationThresholdOfTheirStoredComposite) {
  ASSERT_EQ(files().error, "");
  for (const char* name : {"rgb8.psd", "rgb16.psd", "grey8.psd", "modes.psd", "cmyk8.psd"}) {
    SCOPED_TRACE(name);
    auto doc = psd::read_document_file((files().dir / name).string());
    ASSERT_TRUE(doc.has_value()) << doc.error().message;
    auto scene = scene_from_psd(*doc);
    ASSERT_TRUE(scene.has_value()) << scene.error().message();
    ASSERT_EQ(scene->scene.nodes.size(), 4U);
    // CMYK and Lab files are drawn in sRGB, and say so; the layer whose lower half is partly
    // transparent is named as blended there (the disc, whose partly covered pixels lie along its
    // rim alone, is not).
    const bool converted = doc->mode == psd::ColorMode::CMYK || doc->mode == psd::ColorMode::Lab;
    ASSERT_EQ(scene->warnings.size(), converted ? 2U : 0U);
    if (converted) {
      EXPECT_NE(scene->warnings[1].find("soft edges of its pixels"), std::string::npos) << scene->warnings[1];
    }
    if (std::string(name) == "modes.psd") {
      EXPECT_EQ(scene->scene.nodes[1].mode, BlendMode::Multiply);
      EXPECT_EQ(scene->scene.nodes[2].mode, BlendMode::Screen);
      EXPECT_EQ(scene->scene.nodes[3].mode, BlendMode::Darken);
    }
    auto ours = compose(scene->scene);
    ASSERT_TRUE(ours.has_value());
    auto stored = stored_composite(*doc);
    ASSERT_TRUE(stored.has_value()) << stored.error().message();
    const double d = picture_difference(*stored, *ours);
    // Not an empty picture compared with another.
    EXPECT_EQ(ours->at(2, 2)[3], 255);
    std::printf("%s: difference against the stored composite %.5f\n", name, d);
    EXPECT_LE(d, 0.02);
  }
}

// A partly transparent document whose composite ag-psd stores matted with white (transparent.js),
// beside ImageMagick's, stored as they are: the stored composite gives back the colours under its
// transparency, as the drawing has them, within the rounding the matte left (more at the faint
// edge, where little of a colour is kept).
TEST(FromPsd, AStoredCompositeMattedWithWhiteIsGivenBackUnmatted) {
  const fs::path dir = files().dir / "matted";
  const fs::path script = fs::path(LAYERS_ADJUST_FIXTURES).parent_path() / "transparent.js";
  ASSERT_EQ(run(std::string("'") + LAYERS_NODE + "' '" + script.string() + "' write '" + dir.string() + "'"), "");
  auto doc = psd::read_document_file((dir / "soft.psd").string());
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  auto stored = stored_composite(*doc);
  ASSERT_TRUE(stored.has_value()) << stored.error().message();
  auto scene = scene_from_psd(*doc);
  ASSERT_TRUE(scene.has_value()) << scene.error().message();
  auto ours = compose(scene->scene);
  ASSERT_TRUE(ours.has_value());
  std::ifstream in(dir / "soft.rgba", std::ios::binary);
  const std::string given((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(given.size(), std::size_t{doc->width} * doc->height * 4);
  int compared = 0;
  for (std::uint32_t y = 0; y < doc->height; ++y)
    for (std::uint32_t x = 0; x < doc->width; ++x) {
      const auto* want = reinterpret_cast<const std::uint8_t*>(given.data()) + 4 * (std::size_t{y} * doc->width + x);
      const std::uint8_t* got = stored->at(x, y);
      ASSERT_EQ(got[3], want[3]) << x << "," << y;
      if (want[3] < 16) continue;
      ++compared;
      const int slack = 255 / want[3] + 1;  // a level of the matte's rounding, scaled back by 1 / alpha
      for (int c = 0; c < 3; ++c) {
        EXPECT_LE(std::abs(got[c] - want[c]), slack) << x << "," << y << " channel " << c;
        EXPECT_LE(std::abs(got[c] - ours->at(x, y)[c]), slack) << x << "," << y << " channel " << c;
      }
    }
  EXPECT_GT(compared, 1000);
}

psd::Layer layer(std::string name, psd::LayerKind kind = psd::LayerKind::Pixel) {
  psd::Layer l;
  l.name = std::move(name);
  l.kind = kind;
  return l;
}

TEST(FromPsd, LayersMapOntoNodesBottomToTop) {
  psd::Document doc;
  doc.width = 10;
  doc.height = 10;
  psd::Layer fill = layer("fill", psd::LayerKind::SolidFill);
  fill.solid_color = psd::Color{255, 127.6, 0};
  fill.blend_key = "mul ";
  fill.opacity = 128;
  fill.fill_opacity = 51;
  fill.clipping = true;
  fill.flags = 2;  // hidden
  psd::Effects fx;
  psd::Effect overlay;
  overlay.key = "SoFi";
  overlay.color = psd::Color{10, 20, 30};
  overlay.opacity = 50;
  overlay.blend_mode = "Scrn";
  // A bevel along the stroke, which is left out.
  psd::Effect emboss;
  emboss.key = "ebbl";
  psd::DescValue style;
  style.type = psd::DescValue::Type::Enum;
  style.enum_value = "strokeEmboss";
  emboss.descriptor.items.push_back({"bvlS", style});
  fx.list = {overlay, emboss};
  fill.effects = fx;
  psd::Layer group = layer("group", psd::LayerKind::Group);
  group.section = psd::Section::OpenFolder;
  group.blend_key = "pass";
  group.section_blend_key = "pass";
  group.children = {fill, layer("levels", psd::LayerKind::Adjustment), layer("inside")};
  psd::Layer odd = layer("odd");
  odd.blend_key = "????";
  // Effects kept only in the old block, which is not read.
  psd::Layer bottom = layer("bottom");
  psd::TaggedBlock old_effects;
  old_effects.signature = "8BIM";
  old_effects.key = "lrFX";
  bottom.blocks.push_back(old_effects);
  doc.layers = {odd, group, bottom};  // topmost first

  auto s = scene_from_psd(doc);
  ASSERT_TRUE(s.has_value()) << s.error().message();
  const auto& nodes = s->scene.nodes;
  ASSERT_EQ(nodes.size(), 3U);
  EXPECT_EQ(nodes[0].name, "bottom");
  EXPECT_EQ(nodes[2].name, "odd");
  EXPECT_EQ(nodes[2].mode, BlendMode::Normal);
  const Node& g = nodes[1];
  EXPECT_EQ(g.kind, NodeKind::Group);
  EXPECT_EQ(g.mode, BlendMode::PassThrough);
  ASSERT_EQ(g.children.size(), 3U);  // one node for each layer, the unread adjustment drawing nothing
  EXPECT_EQ(g.children[0].name, "inside");
  EXPECT_EQ(g.children[1].kind, NodeKind::Adjustment);
  EXPECT_FALSE(g.children[1].adjustment.has_value());
  const Node& f = g.children[2];
  EXPECT_EQ(f.kind, NodeKind::Fill);
  EXPECT_EQ(f.fill_color, (Color8{255, 128, 0}));
  EXPECT_EQ(f.mode, BlendMode::Multiply);
  EXPECT_NEAR(f.opacity, 128 / 255.0, 1e-9);
  EXPECT_NEAR(f.fill_opacity, 0.2, 1e-9);
  EXPECT_TRUE(f.clipped);
  EXPECT_FALSE(f.visible);
  ASSERT_TRUE(f.overlay.has_value());
  EXPECT_EQ(f.overlay->color, (Color8{10, 20, 30}));
  EXPECT_EQ(f.overlay->mode, BlendMode::Screen);
  EXPECT_NEAR(f.overlay->opacity, 0.5, 1e-9);
  // What is not drawn is named.
  const auto& w = s->warnings;
  auto said = [&](std::string_view text) {
    return std::any_of(w.begin(), w.end(), [&](const std::string& x) { return x.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(said("\"levels\": adjustment layers of this kind are not drawn"));
  EXPECT_FALSE(said("\"fill\": the bevel and emboss"));
  ASSERT_EQ(f.effects.bevels.size(), 1U);
  EXPECT_EQ(f.effects.bevels[0].style, BevelStyle::StrokeEmboss);
  EXPECT_TRUE(said("\"odd\": blend mode \"????\""));
  EXPECT_TRUE(said("\"bottom\": effects kept only in the old form are not drawn"));
}

// Ranges that let every value through leave the layer alone; any other becomes the node's blending
// ranges, and nothing is said about them.
TEST(FromPsd, BlendingRangesThatHideValuesAreKept) {
  const std::string all("\0\0\xFF\xFF", 4);
  const struct {
    std::string ranges;
    bool kept;
  } cases[] = {
      {"", false},
      {all + all + all + all + all + all + all + all, false},  // grey and three channels, source and underlying
      {std::string("\x64\x64\xFF\xFF", 4) + all, true},         // the layer's darks hidden
      {all + std::string("\0\0\xC8\xFF", 4), true},             // the underlying lights, split
  };
  for (const auto& c : cases) {
    psd::Document doc;
    doc.width = 4;
    doc.height = 4;
    psd::Layer l = layer("ranged", psd::LayerKind::SolidFill);
    l.solid_color = psd::Color{0, 0, 0};
    l.blending_ranges = c.ranges;
    doc.layers = {l};
    auto s = scene_from_psd(doc);
    ASSERT_TRUE(s.has_value()) << s.error().message();
    EXPECT_TRUE(s->warnings.empty());
    ASSERT_EQ(s->scene.nodes.size(), 1U);
    EXPECT_EQ(s->scene.nodes[0].blend_if.has_value(), c.kept) << c.ranges.size();
  }
}

TEST(FromPsd, ColourModesWithoutAnSrgbReadingAreRefused) {
  for (auto mode : {psd::ColorMode::Bitmap, psd::ColorMode::Indexed, psd::ColorMode::Duotone,
                    psd::ColorMode::Multichannel}) {
    psd::Document doc;
    doc.width = doc.height = 4;
    doc.mode = mode;
    auto s = scene_from_psd(doc);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().code(), "layers.invalid_scene");
  }
}

TEST(FromPsd, LabColoursAreReadWithTheirOwnEncoding) {
  // ImageMagick writes no Lab files: an RGB file's header (its first picture not grey, or the file
  // would be grey) is turned into Lab, so that its three channels read as L (0..255 for 0..100),
  // a and b (128 for 0).
  const fs::path path = files().dir / "lab-from-rgb.psd";
  ASSERT_EQ(run(std::string("'") + LAYERS_CONVERT + "' -size 6x2 xc:'rgb(0,0,1)' \\( -size 2x2 xc:'rgb(255,128,128)' " +
                "-repage +0+0 \\) \\( -size 2x2 xc:'rgb(128,128,128)' -repage +2+0 \\) \\( -size 2x2 " +
                "xc:'rgb(0,128,128)' -repage +4+0 \\) -depth 8 -compress RLE '" + path.string() + "'"),
            "");
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(bytes.size(), 26U);
  ASSERT_EQ(bytes[25], 3);
  bytes[25] = 9;
  auto doc = psd::read_document(bytes);
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  auto scene = scene_from_psd(*doc);
  ASSERT_TRUE(scene.has_value()) << scene.error().message();
  auto img = compose(scene->scene);
  ASSERT_TRUE(img.has_value());
  EXPECT_GE(img->at(0, 0)[0], 250);  // L 100: white
  EXPECT_NEAR(img->at(2, 0)[1], 119, 4);  // L 50: mid grey
  EXPECT_LE(img->at(4, 0)[2], 5);  // L 0: black
  EXPECT_NEAR(img->at(2, 0)[0], img->at(2, 0)[2], 3);  // a = b = 0: no colour cast
}

TEST(FromPsd, CmykPaperStaysWhiteAndInkDarkens) {
  // The file stores CMYK inverted: 255 is no ink.
  const fs::path path = files().dir / "cmyk-plain.psd";
  ASSERT_EQ(run(std::string("'") + LAYERS_CONVERT + "' -size 8x8 xc:white -size 8x4 xc:black -page +0+0 " +
                "-colorspace CMYK -compress RLE '" + path.string() + "'"),
            "");
  auto doc = psd::read_document_file(path.string());
  ASSERT_TRUE(doc.has_value()) << doc.error().message;
  ASSERT_EQ(doc->mode, psd::ColorMode::CMYK);
  auto scene = scene_from_psd(*doc);
  ASSERT_TRUE(scene.has_value()) << scene.error().message();
  auto img = compose(scene->scene);
  ASSERT_TRUE(img.has_value());
  EXPECT_LT(img->at(2, 2)[0], 80);  // the black layer
  auto stored = stored_composite(*doc);
  ASSERT_TRUE(stored.has_value());
  EXPECT_GT(stored->at(2, 6)[0], 240);  // the white paper below it
}

std::string record(std::uint16_t sel, std::initializer_list<std::int32_t> v) {
  std::string r(26, '\0');
  r[0] = static_cast<char>(sel >> 8);
  r[1] = static_cast<char>(sel);
  std::size_t o = 2;
  for (std::int32_t x : v) {
    const auto u = static_cast<std::uint32_t>(x);
    for (int s = 24; s >= 0; s -= 8) r[o++] = static_cast<char>(u >> s);
  }
  return r;
}

TEST(FromPsd, VectorMaskRecordsBecomePathsInPixels) {
  // A closed square from (0.25, 0.25) to (0.75, 0.75) of a 40 × 20 canvas; 8.24 fixed point.
  constexpr std::int32_t q = 1 << 22, t = 3 << 22;
  std::string recs = record(6, {});
  std::string len = record(0, {});
  len[3] = 4;
  recs += len;
  for (auto [y, x] : {std::pair{q, q}, {q, t}, {t, t}, {t, q}}) recs += record(2, {y, x, y, x, y, x});
  VectorMask vm = vector_mask_from_records(recs, 0, 40, 20);
  ASSERT_EQ(vm.paths.size(), 1U);
  ASSERT_EQ(vm.paths[0].knots.size(), 4U);
  EXPECT_TRUE(vm.paths[0].closed);
  EXPECT_EQ(vm.paths[0].knots[1].anchor, (PathPoint{30, 5}));
  EXPECT_FALSE(vm.invert);
  // The invert flag turns it inside out; an initial-fill record starts its region full, which the
  // square (each subpath of such records a shape excluded from what came before) then cuts.
  EXPECT_TRUE(vector_mask_from_records(recs, 1, 40, 20).invert);
  std::string all = record(8, {});
  all[3] = 1;
  EXPECT_TRUE(vector_mask_from_records(all + recs, 0, 40, 20).starts_full);
  // Drawn: a fill shaped by it.
  Node n;
  n.kind = NodeKind::Fill;
  n.vector_mask = vm;
  auto img = compose(Scene{40, 20, {n}});
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->at(20, 10)[3], 255);
  EXPECT_EQ(img->at(5, 10)[3], 0);
  n.vector_mask = vector_mask_from_records(all + recs, 0, 40, 20);
  img = compose(Scene{40, 20, {n}});
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->at(20, 10)[3], 0);
  EXPECT_EQ(img->at(5, 10)[3], 255);
  // Records cut short or knots without a length record are skipped, not read past.
  EXPECT_TRUE(vector_mask_from_records(recs.substr(0, 60), 0, 40, 20).paths.size() <= 1);
  EXPECT_TRUE(vector_mask_from_records(record(1, {q, q, q, q, q, q}), 0, 40, 20).paths.empty());
}

// ---- pixels left in the file ----

// ag-psd's template (a mask, a clipped layer, a hidden layer, text and smart-object pixels) as PSD,
// PSB and ZIP with prediction, beside ImageMagick's files.
const fs::path& agpsd_files() {
  static const fs::path dir = [] {
    const fs::path d = files().dir / "agpsd";
    const fs::path script = fs::path(LAYERS_ADJUST_FIXTURES).parent_path() / "fixtures.js";
    files().error += run(std::string("'") + LAYERS_NODE + "' '" + script.string() + "' write '" + d.string() + "'");
    return d;
  }();
  return dir;
}

std::shared_ptr<const psd::Document> shared_doc(std::string bytes) {
  auto doc = psd::read_document(std::move(bytes));
  if (!doc) return nullptr;
  return std::make_shared<const psd::Document>(std::move(*doc));
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool same(const media::Image& a, const media::Image& b) {
  return a.width() == b.width() && a.height() == b.height() && a.channels() == b.channels() &&
         std::equal(a.data(), a.data() + a.size_bytes(), b.data());
}

// A scene whose layers stay in the file draws the bytes the decoded scene draws, whole and at the
// preview's scale (from one band of rows or several; RLE, ZIP, 8 and 16 bits, grey, CMYK through
// its profile), and holds no decoded pixel of the file's layers.
TEST(FromPsd, LayersLeftInTheFileDrawAsDecodedOnes) {
  const fs::path ag = agpsd_files();
  ASSERT_EQ(files().error, "");
  const fs::path im = files().dir;
  for (const fs::path& file : {im / "rgb8.psd", im / "rgb16.psd", im / "grey8.psd", im / "cmyk8.psd", im / "modes.psd",
                               ag / "template.psd", ag / "template.psb", ag / "zip.psd"}) {
    SCOPED_TRACE(file.filename().string());
    const auto doc = shared_doc(slurp(file));
    ASSERT_TRUE(doc);
    auto decoded = scene_from_psd(*doc);
    auto kept = scene_from_psd(doc);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().message();
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    EXPECT_EQ(kept->warnings, decoded->warnings);
    std::size_t sources = 0;
    auto count = [&](auto&& self, const std::vector<Node>& nodes) -> void {
      for (const Node& n : nodes) {
        EXPECT_TRUE(n.pixels.image.empty()) << n.name;
        if (n.pixels.source) ++sources;
        if (n.mask && n.mask->source) {
          EXPECT_TRUE(n.mask->pixels.empty()) << n.name;
          ++sources;
        }
        self(self, n.children);
      }
    };
    count(count, kept->scene.nodes);
    EXPECT_GE(sources, 4U);
    const auto whole = compose(decoded->scene), whole_kept = compose(kept->scene);
    ASSERT_TRUE(whole.has_value() && whole_kept.has_value());
    EXPECT_TRUE(same(*whole, *whole_kept));
    for (const std::uint32_t side : {20U, 40U, 100U}) {
      const auto a = compose_preview(decoded->scene, side), b = compose_preview(kept->scene, side);
      ASSERT_TRUE(a.has_value() && b.has_value());
      EXPECT_TRUE(same(*a, *b)) << "long side " << side;
    }
  }
}

// Pixels replaced in memory are drawn as the written file draws them: every pixel layer narrowed to
// the left half of its box with its colours inverted, and its masks inverted in their own boxes.
TEST(FromPsd, ReplacedPixelsDrawAsTheWrittenFile) {
  const fs::path ag = agpsd_files();
  ASSERT_EQ(files().error, "");
  const fs::path im = files().dir;
  for (const fs::path& file : {im / "rgb8.psd", im / "rgb16.psd", ag / "template.psd", ag / "template.psb"}) {
    SCOPED_TRACE(file.filename().string());
    auto read = psd::read_document(slurp(file));
    ASSERT_TRUE(read) << read.error().message;
    auto doc = std::make_shared<psd::Document>(std::move(*read));
    const std::size_t bytes = doc->depth / 8U;
    std::size_t replaced = 0;
    auto replace = [&](psd::Layer& l) {
      if (l.kind != psd::LayerKind::Pixel || l.rect.width() < 2) return;
      auto planes = psd::decode_layer(*doc, l);
      ASSERT_TRUE(planes) << planes.error().message;
      const bool has_mask = std::any_of(planes->channels.begin(), planes->channels.end(),
                                        [](const psd::Plane& p) { return p.id < psd::kTransparency; });
      if (has_mask) ++replaced;  // a masked layer shows the masks are replaced too
      const std::uint32_t half = static_cast<std::uint32_t>(l.rect.width() / 2);
      std::vector<psd::Layer::NewChannel> fresh;
      for (const psd::Plane& p : planes->channels) {
        const bool mask = p.id < psd::kTransparency;
        const std::uint32_t w = mask ? p.width : half;
        psd::Layer::NewChannel c{p.id, {}};
        for (std::uint32_t y = 0; y < p.height; ++y)
          for (std::size_t x = 0; x < w * bytes; ++x)
            c.samples.push_back(static_cast<std::uint8_t>(255 - p.samples[(std::size_t{y} * p.width) * bytes + x]));
        fresh.push_back(std::move(c));
      }
      l.rect.right = l.rect.left + static_cast<std::int32_t>(half);
      l.new_pixels = std::move(fresh);
      ++replaced;
    };
    auto each = [&](auto&& self, std::vector<psd::Layer>& list) -> void {
      for (auto& l : list) {
        replace(l);
        self(self, l.children);
      }
    };
    each(each, doc->layers);
    ASSERT_GE(replaced, 2U);
    auto written = psd::write_document(*doc);
    ASSERT_TRUE(written) << written.error().message;
    const auto again = shared_doc(std::move(*written));
    ASSERT_TRUE(again);
    auto want = scene_from_psd(*again);
    ASSERT_TRUE(want.has_value()) << want.error().message();
    const auto want_img = compose(want->scene);
    ASSERT_TRUE(want_img.has_value());
    for (const bool kept : {false, true}) {
      auto got = kept ? scene_from_psd(std::shared_ptr<const psd::Document>(doc)) : scene_from_psd(*doc);
      ASSERT_TRUE(got.has_value()) << got.error().message();
      EXPECT_EQ(got->warnings, want->warnings);
      const auto img = compose(got->scene);
      ASSERT_TRUE(img.has_value());
      EXPECT_TRUE(same(*img, *want_img)) << (kept ? "left in the file" : "decoded");
    }
    // Not the file's own drawing.
    auto before = scene_from_psd(*shared_doc(slurp(file)));
    ASSERT_TRUE(before.has_value());
    const auto before_img = compose(before->scene);
    ASSERT_TRUE(before_img.has_value());
    EXPECT_FALSE(same(*before_img, *want_img));
  }
}

// Damage the structure shows is refused when the scene is made, as the decoded scene refuses it;
// damage inside a row is refused by the drawing that reads the row, naming the layer, and a layer
// that is hidden is not read.
TEST(FromPsd, DamagedChannelsLeftInTheFile) {
  const fs::path rle = files().dir / "rgb8.psd", zip = agpsd_files() / "zip.psd";
  ASSERT_EQ(files().error, "");
  struct Case {
    const char* what;
    const fs::path* file;
    std::size_t at;  // from the start of the layer's first channel, after its compression code
    std::string put;
    bool refused_when_made;
  } cases[] = {
      // In the largest layer of each file.
      {"a row count past the channel's data", &rle, 0, "\x7F\xFF", true},
      {"the first row empty", &rle, 0, std::string("\0\0", 2), false},
      {"a deflate stream broken", &zip, 4, std::string(24, '\xFF'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = slurp(*c.file);
    const auto doc = shared_doc(damaged);
    ASSERT_TRUE(doc);
    // The top-level layer with the longest first channel.
    std::size_t index = 0;
    auto length = [&](std::size_t i) { return doc->layers[i].channels.empty() ? 0 : doc->layers[i].channels[0].data.length; };
    for (std::size_t i = 1; i < doc->layers.size(); ++i)
      if (length(i) > length(index)) index = i;
    const psd::Layer& top = doc->layers[index];
    const psd::ChannelInfo& ch = top.channels.front();
    ASSERT_GT(ch.data.length, c.at + c.put.size() + 2);
    damaged.replace(ch.data.offset + 2 + c.at, c.put.size(), c.put);
    const auto d = shared_doc(damaged);
    ASSERT_TRUE(d);
    EXPECT_FALSE(scene_from_psd(*d).has_value());
    auto kept = scene_from_psd(d);
    if (c.refused_when_made) {
      ASSERT_FALSE(kept.has_value());
      EXPECT_NE(kept.error().detail.find(top.name), std::string::npos) << kept.error().detail;
      continue;
    }
    ASSERT_TRUE(kept.has_value()) << kept.error().message();
    for (const std::uint32_t side : {10000U, 20U}) {
      const auto img = compose_preview(kept->scene, side);
      ASSERT_FALSE(img.has_value()) << "long side " << side;
      EXPECT_EQ(img.error().kind, LayersError::Kind::InvalidScene);
      EXPECT_NE(img.error().detail.find("layer \"" + top.name + "\""), std::string::npos) << img.error().detail;
    }
    kept->scene.nodes[kept->scene.nodes.size() - 1 - index].visible = false;
    EXPECT_TRUE(compose_preview(kept->scene, 20).has_value());
    EXPECT_TRUE(compose(kept->scene).has_value());
  }
}

// ---- layers read by rows while drawn ----

// A source that counts what is read of the one it wraps: how often reading starts, the lowest row
// it starts at, and the rows read.
class Counted final : public PixelSource {
 public:
  explicit Counted(std::shared_ptr<const PixelSource> in)
      : PixelSource(in->width(), in->height(), in->channels(), in->depth()), in_(std::move(in)) {}
  bool starts_anywhere() const noexcept override { return in_->starts_anywhere(); }
  core::Result<std::unique_ptr<Rows>, std::string> rows(std::uint32_t first) const override {
    ++opened;
    for (std::uint32_t low = lowest; first < low && !lowest.compare_exchange_weak(low, first);) {
    }
    auto inner = PELMORA_TRY(in_->rows(first));
    return std::unique_ptr<Rows>(std::make_unique<Each>(std::move(inner), read));
  }
  mutable std::atomic<std::uint32_t> opened{0}, read{0}, lowest{~0U};

 private:
  struct Each final : Rows {
    Each(std::unique_ptr<Rows> in, std::atomic<std::uint32_t>& n) : in(std::move(in)), n(n) {}
    core::Result<void, std::string> next(std::uint8_t* out) override {
      ++n;
      return in->next(out);
    }
    std::unique_ptr<Rows> in;
    std::atomic<std::uint32_t>& n;
  };
  std::shared_ptr<const PixelSource> in_;
};

// A 61 x 150 document of three layers (the canvas, then two of varying alpha: one from row 11 and
// seven columns left of the canvas, one from nine rows above it and past its right edge), as
// ImageMagick writes it with PackBits rows at 8 and 16 bits and with raw rows.
struct RowFiles {
  fs::path dir = files().dir / "rows";
  std::string error;
  RowFiles() {
    fs::create_directories(dir);
    auto picture = [&](const char* name, std::uint32_t w, std::uint32_t h, bool opaque) {
      media::Image img(w, h, 4);
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          std::uint8_t* px = img.row(y) + x * 4;
          const std::uint32_t v = (x * 2654435761U) ^ (y * 40503U) ^ (x * y);
          px[0] = static_cast<std::uint8_t>(v);
          px[1] = static_cast<std::uint8_t>(v >> 8);
          px[2] = static_cast<std::uint8_t>(x * 4 + y);
          px[3] = opaque ? 255 : static_cast<std::uint8_t>((x + y) % 7 == 0 ? 0 : 40 + (v >> 16) % 216);
        }
      std::ofstream(dir / name, std::ios::binary) << *media::encode_png(img);
      return "'" + (dir / name).string() + "'";
    };
    const std::string layers = " \\( " + picture("canvas.png", 61, 150, true) + " -repage 61x150+0+0 \\)" +
                               " \\( " + picture("a.png", 50, 20, false) + " -repage 61x150-7+11 \\)" +
                               " \\( " + picture("b.png", 30, 40, false) + " -repage 61x150+45-9 \\)";
    for (const auto& [name, options] : {std::pair{"rle8.psd", " -depth 8 -compress RLE"},
                                        std::pair{"raw8.psd", " -depth 8 -compress None"},
                                        std::pair{"rle16.psd", " -depth 16 -compress RLE"}})
      error += run(std::string("'") + LAYERS_CONVERT + "' \\( " + layers + " -background none -flatten \\)" + layers +
                   options + " '" + (dir / name).string() + "'");
  }
};

const RowFiles& row_files() {
  static const RowFiles f;
  return f;
}

// The same changes made to a scene of decoded layers and to one whose layers stay in the file.
struct Variant {
  const char* what;
  void (*change)(Scene&);
  bool quick = true;
};
const Variant kVariants[] = {
    {"as stored", [](Scene&) {}},
    {"as stored, the general road", [](Scene&) {}, false},
    {"the top layer clipped to the one below, multiplied",
     [](Scene& s) {
       s.nodes[2].clipped = true;
       s.nodes[2].mode = BlendMode::Multiply;
     }},
    {"the two upper layers in a group with a stroke",
     [](Scene& s) {
       Node g;
       g.name = "group";
       g.kind = NodeKind::Group;
       g.effects.strokes.push_back(Stroke{});
       g.children.assign(std::make_move_iterator(s.nodes.begin() + 1), std::make_move_iterator(s.nodes.end()));
       s.nodes.resize(1);
       s.nodes.push_back(std::move(g));
     }},
    {"a stroke on the middle layer", [](Scene& s) { s.nodes[1].effects.strokes.push_back(Stroke{}); }},
};

// Each picture kept in the file wrapped to count what is read of it.
std::vector<std::shared_ptr<const Counted>> count_reads(std::vector<Node>& nodes) {
  std::vector<std::shared_ptr<const Counted>> out;
  for (Node& n : nodes) {
    if (n.pixels.source) {
      auto c = std::make_shared<const Counted>(n.pixels.source);
      n.pixels.source = c;
      out.push_back(c);
    }
    auto inner = count_reads(n.children);
    out.insert(out.end(), inner.begin(), inner.end());
  }
  return out;
}

// Layers left in the file as raw or PackBits rows are read a row at a time by the drawing threads,
// each row on the canvas once, from the first on the canvas: and the picture is the one drawn from
// the decoded layers, across bands and threads, clipped, under a group's effects and beside a
// layer whose effects read it whole.
TEST(FromPsd, LayersReadByRowsDrawAsDecodedOnes) {
  const RowFiles& f = row_files();
  ASSERT_EQ(f.error, "");
  for (const char* file : {"rle8.psd", "raw8.psd", "rle16.psd"}) {
    const auto doc = shared_doc(slurp(f.dir / file));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->layers.size(), 3U);
    EXPECT_EQ(doc->layers[0].channels[0].compression,
              std::string(file) == "raw8.psd" ? psd::Compression::Raw : psd::Compression::Rle);
    for (const Variant& v : kVariants) {
      for (const unsigned threads : {1U, 3U, 8U}) {
        SCOPED_TRACE(std::string(file) + ", " + v.what + ", threads " + std::to_string(threads));
        auto decoded = scene_from_psd(*doc);
        auto kept = scene_from_psd(doc);
        ASSERT_TRUE(decoded.has_value() && kept.has_value());
        v.change(decoded->scene);
        v.change(kept->scene);
        const auto counted = count_reads(kept->scene.nodes);
        ASSERT_EQ(counted.size(), 3U);
        const auto want = compose(decoded->scene, {threads, v.quick});
        const auto got = compose(kept->scene, {threads, v.quick});
        ASSERT_TRUE(want.has_value() && got.has_value());
        EXPECT_TRUE(same(*want, *got));
        if (std::string(v.what) != "as stored") continue;
        // Bottom to top: the canvas, the layer from row 11, the one from row -9.
        const std::uint32_t first[] = {0, 0, 9}, on_canvas[] = {150, 20, 31};
        for (std::size_t i = 0; i < 3; ++i) {
          EXPECT_EQ(counted[i]->lowest, first[i]) << i;
          EXPECT_EQ(counted[i]->read, on_canvas[i]) << i;
          if (threads == 1) {
            EXPECT_EQ(counted[i]->opened, 1U) << i;
          }
        }
      }
    }
  }
}

// A PackBits row that does not decode, met while drawing, fails the drawing as reading the layer
// whole fails: an invalid scene naming the layer, on one thread or several, through a group's
// effects too; no picture with a hole.
TEST(FromPsd, DamagedRowReadWhileDrawing) {
  const RowFiles& f = row_files();
  ASSERT_EQ(f.error, "");
  std::string bytes = slurp(f.dir / "rle8.psd");
  const auto doc = shared_doc(bytes);
  ASSERT_TRUE(doc);
  // Row 12 of the middle layer's first channel (row 23 of the canvas) made a literal run longer
  // than the row's bytes.
  const psd::Layer& mid = doc->layers[1];
  const psd::ChannelInfo& ch = mid.channels.front();
  ASSERT_EQ(ch.compression, psd::Compression::Rle);
  const std::size_t h = static_cast<std::size_t>(mid.rect.height()), counts = ch.data.offset + 2;
  std::size_t at = counts + 2 * h;
  for (std::size_t y = 0; y < 12; ++y)
    at += std::size_t{static_cast<std::uint8_t>(bytes[counts + 2 * y])} << 8 | static_cast<std::uint8_t>(bytes[counts + 2 * y + 1]);
  bytes[at] = '\x7F';
  const auto damaged = shared_doc(bytes);
  ASSERT_TRUE(damaged);
  EXPECT_FALSE(scene_from_psd(*damaged).has_value());
  for (const Variant* v : {&kVariants[0], &kVariants[3]}) {
    for (const unsigned threads : {1U, 8U}) {
      SCOPED_TRACE(std::string(v->what) + ", threads " + std::to_string(threads));
      auto kept = scene_from_psd(damaged);
      ASSERT_TRUE(kept.has_value()) << kept.error().message();
      v->change(kept->scene);
      const auto img = compose(kept->scene, {threads});
      ASSERT_FALSE(img.has_value());
      EXPECT_EQ(img.error().kind, LayersError::Kind::InvalidScene);
      EXPECT_NE(img.error().detail.find("layer \"" + mid.name + "\""), std::string::npos) << img.error().detail;
    }
  }
}

}  // namespace
}  // namespace layers
