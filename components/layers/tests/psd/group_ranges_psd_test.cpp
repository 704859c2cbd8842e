// Blending ranges kept on groups of the layered file: files ag-psd writes (group_ranges.js) drawn
// against the pictures that script works out apart, a 16-bit document against the drawing worked
// out in the test, and the ranges the drawing leaves out named in words the review counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "psd/phrases.hpp"
#include "testing/tree_path.hpp"
#include "../ranges_reference.hpp"
#include "written_files.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;

const test::WrittenFiles& written() {
  static const test::WrittenFiles w((fs::path(LAYERS_ADJUST_FIXTURES).parent_path() / "group_ranges.js").string(),
                                    "group-ranges");
  return w;
}

// An 8-bit RGBA picture of the PAM files the script writes beside its files.
media::Image read_pam(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t end = bytes.find("ENDHDR\n");
  if (end == std::string::npos) return {};
  const auto number = [&](const std::string& key) {
    const std::size_t at = bytes.find(key + " ");
    return at < end ? static_cast<std::uint32_t>(std::stoul(bytes.substr(at + key.size() + 1))) : 0U;
  };
  media::Image img(number("WIDTH"), number("HEIGHT"), 4);
  if (bytes.size() - (end + 7) != img.size_bytes()) return {};
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(end + 7), bytes.end(), img.data());
  return img;
}

// The warnings that name blending ranges left out, each checked to count against a picture.
std::vector<std::string> ranges_named(const std::vector<std::string>& warnings) {
  std::vector<std::string> out;
  for (const std::string& w : warnings) {
    const auto kind = psd::classify_warning(w);
    if (kind != psd::WarningKind::BlendingRangesNotApplied) continue;
    EXPECT_TRUE(psd::leaves_out(*kind)) << w;
    out.push_back(w);
  }
  return out;
}

void strip_ranges(std::vector<Node>& nodes) {
  for (Node& n : nodes) {
    n.blend_if.reset();
    strip_ranges(n.children);
  }
}

TEST(GroupRangesPsd, WrittenFilesDrawAsWorkedOutApart) {
  ASSERT_TRUE(written().ok);
  const struct {
    const char* name;
    bool pass_through;
  } files[] = {{"page", false}, {"post", false}, {"nested", false}, {"grey", false}, {"page-pass", true}, {"post-pass", true}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    test::Mapped m = test::read_mapped(written().dir / (std::string(f.name) + ".psd"));
    ASSERT_TRUE(m.ok);
    const std::vector<std::string> named = ranges_named(m.scene.warnings);
    auto drawn = compose(m.scene.scene);
    ASSERT_TRUE(drawn.has_value());
    if (!f.pass_through) {
      EXPECT_TRUE(named.empty()) << named.front();
      const media::Image want = read_pam(written().dir / (std::string(f.name) + ".ref.pam"));
      ASSERT_EQ(want.width(), drawn->width());
      ASSERT_EQ(want.height(), drawn->height());
      int most = 0;
      for (std::size_t i = 0; i < want.size_bytes(); ++i) most = std::max(most, std::abs(int(want.data()[i]) - int(drawn->data()[i])));
      EXPECT_LE(most, 1);
      continue;
    }
    // Named once, and drawn whole as if it had none, not half so.
    ASSERT_EQ(named.size(), 1U);
    EXPECT_NE(named[0].find("pass-through"), std::string::npos) << named[0];
    Scene bare = m.scene.scene;
    strip_ranges(bare.nodes);
    auto without = compose(bare);
    ASSERT_TRUE(without.has_value());
    EXPECT_TRUE(std::equal(drawn->data(), drawn->data() + drawn->size_bytes(), without->data()));
  }
}

psd::Layer layer(std::string name, psd::LayerKind kind = psd::LayerKind::Pixel) {
  psd::Layer l;
  l.name = std::move(name);
  l.kind = kind;
  return l;
}
psd::Layer filled(std::string name, psd::Color c) {
  psd::Layer l = layer(std::move(name), psd::LayerKind::SolidFill);
  l.solid_color = c;
  return l;
}
psd::Layer folder(std::string name, const std::string& key, std::vector<psd::Layer> topmost_first) {
  psd::Layer g = layer(std::move(name), psd::LayerKind::Group);
  g.section = psd::Section::OpenFolder;
  g.blend_key = key == "pass" ? "norm" : key;
  g.section_blend_key = key;
  g.children = std::move(topmost_first);
  return g;
}

const std::string kAll("\0\0\xFF\xFF", 4);
// Stored ranges: the grey source range given, every other letting all through.
std::string grey_source(std::string_view four) { return std::string(four) + kAll + kAll + kAll + kAll + kAll + kAll + kAll; }

// Where the drawing leaves ranges out, it says so once for the layer, in words the review counts;
// where it draws them, nothing.
TEST(GroupRangesPsd, RangesLeftOutAreNamed) {
  const std::string hard = grey_source(std::string("\x3C\x3C\x8C\x8C", 4));
  psd::Effect inner;
  inner.key = "IrSh";
  psd::Effects fx;
  fx.list = {inner};
  const auto with = [](psd::Layer l, const std::string& ranges) {
    l.blending_ranges = ranges;
    return l;
  };
  const auto shadowed = [&](psd::Layer l) {
    l.effects = fx;
    return l;
  };
  const auto clipped = [](psd::Layer l, bool visible = true) {
    l.clipping = true;
    if (!visible) l.flags = 2;
    return l;
  };
  const psd::Layer dot = filled("dot", psd::Color{200, 100, 50});
  const struct {
    const char* what;
    psd::ColorMode mode;
    std::vector<psd::Layer> layers;  // topmost first, over a backdrop
    std::size_t named;
    bool kept;  // the subject's node keeps its ranges
  } cases[] = {
      {"a group in normal mode", psd::ColorMode::RGB, {with(folder("subject", "norm", {dot}), hard)}, 0, true},
      {"a group in pass-through mode", psd::ColorMode::RGB, {with(folder("subject", "pass", {dot}), hard)}, 1, true},
      {"a pass-through group whose ranges let all through", psd::ColorMode::RGB,
       {with(folder("subject", "pass", {dot}), grey_source(kAll))}, 0, false},
      {"a pass-through group in a grey document", psd::ColorMode::Grayscale,
       {with(folder("subject", "pass", {dot}), std::string("\x3C\x3C\x8C\x8C", 4) + kAll + kAll + kAll)}, 1, true},
      {"a group with an inner shadow", psd::ColorMode::RGB, {shadowed(with(folder("subject", "norm", {dot}), hard))}, 1, true},
      {"a layer with an inner shadow", psd::ColorMode::RGB, {shadowed(with(filled("subject", {90, 90, 90}), hard))}, 1, true},
      {"a group a layer is clipped to", psd::ColorMode::RGB, {clipped(dot), with(folder("subject", "norm", {dot}), hard)}, 1, true},
      {"a layer a hidden layer is clipped to", psd::ColorMode::RGB, {clipped(dot, false), with(filled("subject", {90, 90, 90}), hard)}, 0, true},
      {"a pass-through group with a layer clipped to it", psd::ColorMode::RGB,
       {clipped(dot), with(folder("subject", "pass", {dot}), hard)}, 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    psd::Document doc;
    doc.width = doc.height = 8;
    doc.mode = c.mode;
    doc.layers = c.layers;
    doc.layers.push_back(filled("backdrop", psd::Color{128, 128, 128}));
    auto s = scene_from_psd(doc);
    ASSERT_TRUE(s.has_value()) << s.error().message();
    const auto named = ranges_named(s->warnings);
    ASSERT_EQ(named.size(), c.named);
    if (!named.empty()) {
      EXPECT_NE(named[0].find("\"subject\""), std::string::npos) << named[0];
    }
    const auto subject = std::find_if(s->scene.nodes.begin(), s->scene.nodes.end(), [](const Node& n) { return n.name == "subject"; });
    ASSERT_NE(subject, s->scene.nodes.end());
    EXPECT_EQ(subject->blend_if.has_value(), c.kept);
  }
}

// Every effect drawn inside the shape (each as the effects fixture script writes it, the colour
// overlay as the reader keeps it), on a layer and on a group with blending ranges: the ranges are
// drawn over a guess at what the effect leaves, so named; effects drawn outside the shape leave the
// ranges drawn as they are, unnamed.
TEST(GroupRangesPsd, RangesUnderEffectsInsideTheShapeAreNamed) {
  static const test::WrittenFiles effects(testing_support::tree_path("testing/psd_fixtures/effects.js").string(), "ranges-effects");
  ASSERT_TRUE(effects.ok);
  const std::string hard = grey_source(std::string("\x3C\x3C\x8C\x8C", 4));
  psd::Effect colour;
  colour.key = "SoFi";
  colour.color = psd::Color{30, 120, 220};
  const struct {
    const char* file;  // of the script, its layer's effects; or none, the colour overlay on it
    bool inside;
  } cases[] = {
      {nullptr, true},          {"gradient-linear", true}, {"pattern-overlay", true}, {"inner-shadow", true},
      {"inner-glow-edge", true}, {"satin", true},          {"bevel-inner", true},     {"stroke-inside", true},
      {"stroke-center", true},  {"drop-shadow", false},   {"outer-glow", false},     {"stroke-outside", false},
  };
  for (const auto& c : cases)
    for (const bool on_group : {false, true}) {
      SCOPED_TRACE(std::string(c.file ? c.file : "colour overlay") + (on_group ? " on a group" : " on a layer"));
      test::Mapped m = test::read_mapped(effects.dir / (std::string(c.file ? c.file : "drop-shadow") + ".psd"));
      ASSERT_TRUE(m.ok);
      psd::Document doc = m.doc;
      const auto shape = std::find_if(doc.layers.begin(), doc.layers.end(), [](const psd::Layer& l) { return l.name == "shape"; });
      ASSERT_NE(shape, doc.layers.end());
      if (!c.file) shape->effects->list = {colour};
      psd::Layer subject = *shape;
      if (on_group) {
        psd::Layer bare = *shape;
        bare.effects.reset();
        subject = folder("subject", "norm", {bare});
        subject.effects = shape->effects;
      }
      subject.name = "subject";
      subject.blending_ranges = hard;
      *shape = subject;
      auto s = scene_from_psd(doc);
      ASSERT_TRUE(s.has_value()) << s.error().message();
      const auto named = ranges_named(s->warnings);
      ASSERT_EQ(named.size(), c.inside ? 1U : 0U);
      if (c.inside) {
        EXPECT_NE(named[0].find("\"subject\""), std::string::npos) << named[0];
        EXPECT_NE(named[0].find("effects inside its shape"), std::string::npos) << named[0];
      }
    }
}

// A 16-bit document: the group's ranges come through to its node as stored and fade its picture of
// 16-bit layers as worked out apart.
TEST(GroupRangesPsd, ASixteenBitDocumentsGroupIsFaded) {
  constexpr std::int32_t W = 40, H = 30;
  const auto layer16 = [&](std::string name, psd::Rect r, auto paint) {
    psd::Layer l = layer(std::move(name));
    l.rect = r;
    std::vector<psd::Layer::NewChannel> planes;
    for (const int c : {0, 1, 2, 3}) {
      psd::Layer::NewChannel ch{c == 3 ? psd::kTransparency : static_cast<std::int16_t>(c), {}};
      for (std::int32_t y = r.top; y < r.bottom; ++y)
        for (std::int32_t x = r.left; x < r.right; ++x) {
          const std::uint16_t v = paint(x, y, c);
          ch.samples.push_back(static_cast<std::uint8_t>(v >> 8));
          ch.samples.push_back(static_cast<std::uint8_t>(v));
        }
      planes.push_back(std::move(ch));
    }
    l.new_pixels = std::move(planes);
    return l;
  };
  const psd::Layer backdrop = layer16("backdrop", {0, 0, H, W}, [](int x, int y, int c) {
    return static_cast<std::uint16_t>(c == 3 ? 65535 : (c == 0 ? 1600 * x : c == 1 ? 2100 * y : 40000 - 900 * x));
  });
  const psd::Layer ramp = layer16("ramp", {4, 2, 26, 38}, [](int x, int y, int c) {
    return static_cast<std::uint16_t>(c == 3 ? std::min(65535, 9000 * (y - 3)) : 1700 * x + 300 * y + 5000 * c);
  });
  psd::Document doc;
  doc.width = W;
  doc.height = H;
  doc.depth = 16;
  // The group's grey from 50 rising to 110 and falling from 150 to 200; the underlying blue's
  // darks hidden below 40, rising to 90.
  psd::Layer g = folder("group", "norm", {ramp});
  g.blending_ranges = std::string("\x32\x6E\x96\xC8", 4) + kAll + kAll + kAll + kAll + kAll + kAll + std::string("\x28\x5A\xFF\xFF", 4);
  doc.layers = {g, backdrop};
  auto s = scene_from_psd(doc);
  ASSERT_TRUE(s.has_value()) << s.error().message();
  EXPECT_TRUE(s->warnings.empty());
  ASSERT_EQ(s->scene.nodes.size(), 2U);
  const Node& node = s->scene.nodes[1];
  ASSERT_TRUE(node.blend_if.has_value());
  EXPECT_NEAR(node.blend_if->source[0].v[1], 110 / 255.0, 1e-6);
  EXPECT_NEAR(node.blend_if->dest[3].v[0], 40 / 255.0, 1e-6);
  ASSERT_EQ(node.children.size(), 1U);
  ASSERT_EQ(node.children[0].pixels.image.depth(), 16);
  auto drawn = compose(s->scene);
  ASSERT_TRUE(drawn.has_value());
  const test::Apart d = test::apart(*drawn, test::Reference::draw(s->scene));
  EXPECT_LE(d.most, 1.01);
  Scene bare = s->scene;
  strip_ranges(bare.nodes);
  auto without = compose(bare);
  ASSERT_TRUE(without.has_value());
  EXPECT_GT(test::apart(*without, test::Reference::draw(s->scene)).mean, 4.0);
}

}  // namespace
}  // namespace layers
