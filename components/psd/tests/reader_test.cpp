// The reader against files written by ag-psd and ImageMagick: tree, kinds, bounds, ids, text,
// smart objects, fills, effects, masks, depths, modes and compression kinds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "fixtures.hpp"
#include "handmade.hpp"
#include "psd/facts.hpp"
#include "psd/reader.hpp"

namespace {

using psd_test::by_name;
using psd_test::read_fixture;

struct Expected {
  const char* name;
  const char* kind;
  std::uint32_t id;
  std::array<std::int64_t, 4> bounds;  // left, top, width, height
  bool visible = true;
  int opacity = 255;
  bool clipping = false;
  int fill = 255;
};

const Expected kTemplate[] = {
    {"Brighten", "Adjustment", 15, {0, 0, 0, 0}},
    {"Badge", "Shape", 14, {0, 0, 0, 0}},
    {"Headline", "Type", 13, {10, 90, 0, 0}},
    {"Outer", "Group", 9, {0, 0, 0, 0}},
    {"عنوان", "Type", 12, {100, 20, 0, 0}},
    {"Inner", "Group", 10, {0, 0, 0, 0}},
    {"Deep pixel", "Pixel", 11, {2, 1, 3, 2}},
    {"Hidden note", "Pixel", 8, {5, 5, 4, 4}, false},
    {"Overlaid", "Pixel", 7, {5, 70, 20, 20}},
    {"Brand fill", "Solid Color Fill", 6, {0, 0, 0, 0}, true, 255, false, 204},
    {"Logo frame", "Smart Object", 5, {60, 50, 30, 30}},
    {"Clipped tint", "Pixel", 4, {12, 10, 40, 30}, true, 128, true},
    {"Photo frame", "Pixel", 3, {12, 10, 40, 30}},
    {"Background", "Pixel", 2, {0, 0, 160, 120}},
};

class TemplateFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(TemplateFiles, TreeKindsBoundsAndIds) {
  ASSERT_EQ(psd_test::Fixtures::get().error(), "");
  const auto doc = read_fixture(GetParam());
  EXPECT_EQ(doc.psb, std::string_view(GetParam()).ends_with(".psb"));
  EXPECT_EQ(doc.width, 160U);
  EXPECT_EQ(doc.height, 120U);
  EXPECT_EQ(psd::mode_name(doc.mode), "RGB");
  EXPECT_EQ(doc.depth, 8);
  // Tree order, parents before children, topmost first.
  std::vector<std::pair<const psd::Layer*, unsigned>> order;
  psd::walk(doc.layers, [&](const psd::Layer& l, unsigned depth) { order.emplace_back(&l, depth); });
  ASSERT_EQ(order.size(), std::size(kTemplate));
  const unsigned depths[] = {0, 0, 0, 0, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0};
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& e = kTemplate[i];
    const auto& l = *order[i].first;
    SCOPED_TRACE(e.name);
    EXPECT_EQ(l.name, e.name);
    EXPECT_EQ(order[i].second, depths[i]);
    EXPECT_EQ(psd::kind_name(l.kind), e.kind);
    EXPECT_EQ(l.id, e.id);
    EXPECT_EQ(psd::bounds(l.rect), e.bounds);
    EXPECT_EQ(l.visible(), e.visible);
    EXPECT_EQ(l.opacity, e.opacity);
    EXPECT_EQ(l.clipping, e.clipping);
    EXPECT_EQ(l.fill_opacity, e.fill);
  }
  EXPECT_EQ(doc.find(11)->name, "Deep pixel");
  EXPECT_EQ(doc.find(999), nullptr);
}

TEST_P(TemplateFiles, TextLayers) {
  const auto doc = read_fixture(GetParam());
  const auto* fa = by_name(doc.layers, "عنوان");
  ASSERT_TRUE(fa && fa->text);
  EXPECT_EQ(fa->text->text, "سلام دنیا\nخط دوم");
  EXPECT_TRUE(fa->text->box);
  ASSERT_TRUE(fa->text->box_bounds);
  EXPECT_EQ((*fa->text->box_bounds)[2], 90);
  EXPECT_EQ((*fa->text->box_bounds)[3], 50);
  ASSERT_GE(fa->text->fonts.size(), 2U);
  ASSERT_EQ(fa->text->styles.size(), 2U);
  EXPECT_EQ(fa->text->styles[0].length, 4U);
  EXPECT_EQ(fa->text->fonts[static_cast<std::size_t>(fa->text->styles[0].font)].postscript_name, "Vazirmatn-Bold");
  EXPECT_EQ(fa->text->fonts[static_cast<std::size_t>(fa->text->styles[1].font)].postscript_name, "Vazirmatn-Regular");
  EXPECT_DOUBLE_EQ(fa->text->styles[1].size, 18);
  ASSERT_FALSE(fa->text->paragraphs.empty());
  EXPECT_EQ(fa->text->paragraphs[0].justification, 1);  // right
  EXPECT_EQ(fa->text->transform, (psd::Transform{1, 0, 0, 1, 100, 40}));

  const auto* en = by_name(doc.layers, "Headline");
  ASSERT_TRUE(en && en->text);
  EXPECT_EQ(en->text->text, "Big Sale");
  EXPECT_FALSE(en->text->box);
  EXPECT_EQ(en->text->primary_font(), "ArialMT");
  EXPECT_DOUBLE_EQ(en->text->primary_size(), 24);  // 12 pt under a 2x transform
  ASSERT_TRUE(en->text->styles[0].color);
  EXPECT_NEAR(en->text->styles[0].color->r, 255, 0.5);
  EXPECT_NEAR(en->text->styles[0].color->g, 0, 0.5);
}

TEST_P(TemplateFiles, SmartObjectFillEffectAndMask) {
  const auto doc = read_fixture(GetParam());
  const auto* so = by_name(doc.layers, "Logo frame");
  ASSERT_TRUE(so && so->smart_object);
  EXPECT_EQ(so->smart_object->unique_id, "5d6f4a10-9391-11ec-b4f1-c15674f50bc4");
  EXPECT_EQ(so->smart_object->quad, (std::array<double, 8>{60, 50, 90, 50, 90, 80, 60, 80}));
  const auto* file = doc.linked_file(so->smart_object->unique_id);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->name, "photo.png");
  EXPECT_EQ(file->kind, "liFD");
  EXPECT_EQ(doc.bytes(file->data).substr(0, 4), "\x89PNG");

  const auto* fill = by_name(doc.layers, "Brand fill");
  ASSERT_TRUE(fill && fill->solid_color);
  EXPECT_EQ(*fill->solid_color, (psd::Color{10, 120, 200}));

  const auto* fx = by_name(doc.layers, "Overlaid");
  ASSERT_TRUE(fx && fx->effects && fx->effects->color_overlay());
  const auto& overlay = *fx->effects->color_overlay();
  EXPECT_TRUE(overlay.enabled);
  ASSERT_TRUE(overlay.color);
  EXPECT_NEAR(overlay.color->g, 128, 0.5);
  EXPECT_NEAR(overlay.opacity.value_or(0), 75, 0.5);

  const auto* shape = by_name(doc.layers, "Badge");
  ASSERT_TRUE(shape && shape->vector_mask && shape->vector_mask->bounds && shape->solid_color);
  EXPECT_EQ(*shape->vector_mask->bounds, (psd::Rect{10, 120, 30, 150}));
  EXPECT_EQ(*shape->solid_color, (psd::Color{200, 30, 30}));

  const auto* masked = by_name(doc.layers, "Photo frame");
  ASSERT_TRUE(masked && masked->mask);
  EXPECT_EQ(masked->mask->rect, (psd::Rect{12, 14, 38, 50}));
  EXPECT_EQ(masked->mask->user_density, 128);
  EXPECT_EQ(masked->mask->user_feather, 2.5);
  EXPECT_TRUE(by_name(doc.layers, "Hidden note")->transparency_protected());
  EXPECT_FALSE(by_name(doc.layers, "Overlaid")->transparency_protected());
  const auto planes = psd::decode_layer(doc, *masked);
  ASSERT_TRUE(planes) << planes.error().message;
  const auto* m = planes->find(psd::kUserMask);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->width, 36U);
  EXPECT_EQ(m->height, 26U);
}

// The same pixels come out of RLE, ZIP and PSB channels.
TEST_P(TemplateFiles, ChannelSamples) {
  const auto doc = read_fixture(GetParam());
  const auto* l = by_name(doc.layers, "Photo frame");
  ASSERT_NE(l, nullptr);
  const auto planes = psd::decode_layer(doc, *l);
  ASSERT_TRUE(planes) << planes.error().message;
  const auto *r = planes->find(0), *g = planes->find(1), *b = planes->find(2), *a = planes->find(psd::kTransparency);
  ASSERT_TRUE(r && g && b && a);
  ASSERT_EQ(r->samples.size(), 40U * 30U);
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 40; ++x) {
      const std::size_t i = y * 40 + x;
      ASSERT_EQ(r->samples[i], std::min(255U, x * 6)) << x << "," << y;
      ASSERT_EQ(g->samples[i], std::min(255U, y * 8));
      ASSERT_EQ(b->samples[i], 100);
      ASSERT_EQ(a->samples[i], 255);
    }
  const auto composite = psd::decode_composite(doc);
  ASSERT_TRUE(composite) << composite.error().message;
  EXPECT_EQ(composite->channels.size(), doc.channels);
  EXPECT_EQ(composite->channels[0].samples[0], 250);
}

INSTANTIATE_TEST_SUITE_P(AgPsd, TemplateFiles, ::testing::Values("template.psd", "template.psb", "zip.psd"));

TEST(Compression, KindsAsWritten) {
  struct Case {
    const char* file;
    std::vector<psd::Compression> kinds;
  };
  const Case cases[] = {
      {"template.psd", {psd::Compression::Rle}},
      {"zip.psd", {psd::Compression::Zip, psd::Compression::ZipPrediction}},
      {"offsets.psd", {psd::Compression::Rle}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto doc = read_fixture(c.file);
    std::size_t seen = 0;
    psd::walk(doc.layers, [&](const psd::Layer& l, unsigned) {
      for (const auto& ch : l.channels) {
        if (ch.length <= 2) continue;
        ++seen;
        EXPECT_NE(std::find(c.kinds.begin(), c.kinds.end(), ch.compression), c.kinds.end()) << l.name << " " << ch.id;
      }
    });
    EXPECT_GT(seen, 0U);
  }
}

// ImageMagick's files: layers at offsets, grayscale, 16 bits per channel, no layer ids.
TEST(ImageMagick, ModesDepthsAndOffsets) {
  struct Case {
    const char* file;
    const char* mode;
    std::uint16_t depth;
    std::vector<std::array<std::int64_t, 4>> bounds;  // topmost first
  };
  const Case cases[] = {
      {"offsets.psd", "RGB", 8, {{20, 15, 8, 4}, {5, 7, 10, 6}}},
      {"gray.psd", "Grayscale", 8, {{0, 0, 24, 12}}},
      {"deep16.psd", "RGB", 16, {{3, 2, 4, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto doc = read_fixture(c.file);
    EXPECT_EQ(psd::mode_name(doc.mode), std::string_view(c.mode));
    EXPECT_EQ(doc.depth, c.depth);
    ASSERT_EQ(doc.layers.size(), c.bounds.size());
    for (std::size_t i = 0; i < c.bounds.size(); ++i) {
      EXPECT_EQ(psd::bounds(doc.layers[i].rect), c.bounds[i]);
      EXPECT_FALSE(doc.layers[i].id.has_value());
      const auto planes = psd::decode_layer(doc, doc.layers[i]);
      ASSERT_TRUE(planes) << planes.error().message;
      const std::size_t bytes = static_cast<std::size_t>(c.bounds[i][2] * c.bounds[i][3]) * (c.depth / 8);
      for (const auto& p : planes->channels) EXPECT_EQ(p.samples.size(), bytes);
    }
    EXPECT_TRUE(psd::decode_composite(doc).has_value());
  }
  // 16-bit samples stay big-endian as stored: the blue square is 0x0000, 0x0000, 0xFFFF.
  const auto doc = read_fixture("deep16.psd");
  const auto planes = psd::decode_layer(doc, doc.layers[0]).value();
  EXPECT_EQ(planes.find(0)->samples[0], 0);
  EXPECT_EQ(planes.find(2)->samples[0], 0xFF);
  EXPECT_EQ(planes.find(2)->samples[1], 0xFF);
  // The top red layer of offsets.psd is pure red.
  const auto off = read_fixture("offsets.psd");
  const auto red = psd::decode_layer(off, off.layers[1]).value();
  EXPECT_EQ(red.find(0)->samples[0], 255);
  EXPECT_EQ(red.find(1)->samples[0], 0);
}

// ag-psd writes a layer's effects in the old block and in the new one: read from the new one, the
// old one is not named (effects kept only in the old block are: structure_test.cpp).
TEST(Warnings, TheOldEffectsBlockBesideTheNewOneIsNotNamed) {
  const auto doc = read_fixture("template.psd");
  const psd::Layer* overlaid = by_name(doc.layers, "Overlaid");
  ASSERT_TRUE(overlaid && overlaid->effects && overlaid->block("lrFX"));
  const bool named = std::any_of(doc.warnings.begin(), doc.warnings.end(),
                                 [](const std::string& w) { return w.find("lrFX") != std::string::npos; });
  EXPECT_FALSE(named) << ::testing::PrintToString(doc.warnings);
}

TEST(Resources, ResolutionIsRead) {
  const auto doc = read_fixture("template.psd");
  EXPECT_DOUBLE_EQ(doc.resolution_x, 72);
  EXPECT_FALSE(doc.resources.empty());
}

}  // namespace

// Channels read a row at a time, from the top or from a row in the middle, give the rows the whole
// channel decodes to, in every compression and depth the fixtures hold (RLE in PSD and PSB, ZIP
// with prediction, ImageMagick's raw 16-bit and RLE grey).
TEST(ChannelRows, MatchTheWholeChannelFromAnyRow) {
  std::set<psd::Compression> seen;
  for (const char* file : {"template.psd", "template.psb", "zip.psd", "offsets.psd", "gray.psd", "deep16.psd"}) {
    SCOPED_TRACE(file);
    const auto doc = read_fixture(file);
    std::size_t checked = 0;
    psd::walk(doc.layers, [&](const psd::Layer& l, unsigned) {
      for (const auto& ch : l.channels) {
        const auto whole = psd::decode_channel(doc, l, ch);
        ASSERT_TRUE(whole) << whole.error().message;
        if (whole->samples.empty()) continue;
        seen.insert(ch.compression);
        const std::size_t row = whole->samples.size() / whole->height;
        for (const std::uint32_t first : {0U, whole->height / 2, whole->height - 1}) {
          auto rows = psd::ChannelRows::open(doc, l, ch, first);
          ASSERT_TRUE(rows) << rows.error().message;
          ASSERT_EQ(rows->row_bytes(), row);
          std::vector<std::uint8_t> got(row);
          for (std::uint32_t y = first; y < whole->height; ++y) {
            ASSERT_TRUE(rows->next(got.data()));
            ASSERT_TRUE(std::equal(got.begin(), got.end(), whole->samples.begin() + std::ptrdiff_t(y * row))) << "row " << y;
          }
          EXPECT_FALSE(rows->next(got.data())) << "a row past the last";
        }
        ++checked;
      }
    });
    EXPECT_GT(checked, 0U);
  }
  EXPECT_EQ(seen.size(), 3U) << "raw, RLE and a ZIP kind";
}

// A channel whose rows cannot be read is refused as the whole channel is: an RLE row count table
// that promises more than the channel holds at once, a ZIP stream cut short at the row it ends in.
TEST(ChannelRows, DamageIsRefused) {
  for (const char* file : {"template.psd", "zip.psd"}) {
    SCOPED_TRACE(file);
    auto bytes = psd_test::Fixtures::get().bytes(file);
    auto doc = psd::read_document(bytes).value();
    const psd::Layer& bg = *by_name(doc.layers, "Background");
    const psd::ChannelInfo& ch = bg.channels.front();
    ASSERT_GT(ch.data.length, 20U);
    psd::ChannelInfo cut = ch;
    if (ch.compression == psd::Compression::Rle) {
      // The first row's count made huge.
      bytes[ch.data.offset + 2] = '\x7F';
    } else {
      cut.data.length = ch.data.length / 2;
    }
    const auto damaged = psd::read_document(bytes).value();
    const psd::Layer& l = *by_name(damaged.layers, "Background");
    EXPECT_FALSE(psd::decode_channel(damaged, l, cut));
    auto rows = psd::ChannelRows::open(damaged, l, cut);
    if (!rows) continue;  // refused before any row is read
    std::vector<std::uint8_t> row(rows->row_bytes());
    bool failed = false;
    for (std::uint32_t y = 0; y < rows->height() && !failed; ++y) failed = !rows->next(row.data());
    EXPECT_TRUE(failed);
  }
}

namespace {

// Smart objects whose own warp bends their picture (warps.js): custom meshes of one and of two
// patches, a named style, the grid of a frame given none; the same warp read from the older placement block alone; a mesh
// holding a number that is not one.
class ContentWarps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string script = std::filesystem::path(PSD_FIXTURES_SCRIPT).parent_path() / "warps.js";
    node_ = std::string("'") + PSD_NODE + "' '" + script + "' ";
    ASSERT_FALSE(psd_test::run(node_ + "write '" + dir_->path().string() + "'").starts_with("FAILED"));
  }
  static std::string bytes(const std::string& name) { return psd_test::slurp(*dir_ / name); }
  static psd::ContentWarp warp_of(const std::string& bytes) {
    auto doc = psd::read_document(bytes);
    EXPECT_TRUE(doc) << doc.error().message;
    const psd::Layer* frame = doc ? doc->find(5) : nullptr;
    EXPECT_TRUE(frame && frame->smart_object && frame->smart_object->warp);
    return frame && frame->smart_object && frame->smart_object->warp ? *frame->smart_object->warp : psd::ContentWarp{};
  }
  // The mesh warps.js wrote for a frame, as x, y pairs.
  static std::vector<std::array<double, 2>> written_mesh(const std::string& name) {
    const std::string out = psd_test::run(node_ + "mesh " + name);
    std::vector<std::array<double, 2>> points;
    for (std::size_t at = out.find("{\"x\":"); at != std::string::npos; at = out.find("{\"x\":", at + 1)) {
      double x = 0, y = 0;
      if (std::sscanf(out.c_str() + at, "{\"x\":%lf,\"y\":%lf}", &x, &y) == 2) points.push_back({x, y});
    }
    return points;
  }

  static inline std::string node_;
  static inline std::unique_ptr<testing_support::TempDir> dir_ = std::make_unique<testing_support::TempDir>("psd-warps");
};

TEST_F(ContentWarps, CustomMeshesNamedStylesAndNone) {
  const psd::ContentWarp mug = warp_of(bytes("mug.psd"));
  EXPECT_EQ(mug.style, "warpCustom");
  EXPECT_TRUE(mug.unread.empty()) << mug.unread;
  ASSERT_TRUE(mug.bounds);
  EXPECT_EQ(*mug.bounds, (std::array<double, 4>{0, 0, 400, 300}));
  EXPECT_EQ(mug.rows, 1U);
  EXPECT_EQ(mug.columns, 1U);
  EXPECT_TRUE(mug.slices_x.empty());
  const auto written = written_mesh("mug");
  ASSERT_EQ(written.size(), 16U);
  ASSERT_EQ(mug.mesh.size(), 16U);
  for (std::size_t i = 0; i < 16; ++i) {
    EXPECT_NEAR(mug.mesh[i][0], written[i][0], 1e-9) << i;
    EXPECT_NEAR(mug.mesh[i][1], written[i][1], 1e-9) << i;
  }

  const psd::ContentWarp card = warp_of(bytes("card.psd"));
  EXPECT_EQ(card.style, "warpCustom");
  EXPECT_EQ(card.rows, 1U);
  EXPECT_EQ(card.columns, 2U);
  EXPECT_EQ(card.slices_x, (std::vector<double>{0, 240, 400}));
  EXPECT_EQ(card.slices_y, (std::vector<double>{0, 300}));
  EXPECT_EQ(card.mesh.size(), 28U);
  EXPECT_EQ(card.mesh.size(), written_mesh("card").size());

  const psd::ContentWarp arc = warp_of(bytes("arc.psd"));
  EXPECT_EQ(arc.style, "warpArc");
  EXPECT_DOUBLE_EQ(arc.value, 50);
  EXPECT_TRUE(arc.mesh.empty());
  EXPECT_FALSE(arc.none());

  // A frame given no warp is written with the content's own grid as its mesh.
  const psd::ContentWarp flat = warp_of(bytes("flat.psd"));
  EXPECT_EQ(flat.style, "warpCustom");
  EXPECT_EQ(flat.mesh.size(), 16U);
}

TEST_F(ContentWarps, TheOlderPlacementBlockAloneCarriesTheWarp) {
  std::string only = bytes("mug.psd");
  const std::size_t at = only.find("8BIMSoLd");
  ASSERT_NE(at, std::string::npos);
  only.replace(at, 8, "8BIMSoLx");  // a block of no known key: the reader is left the 'PlLd'
  auto doc = psd::read_document(only);
  ASSERT_TRUE(doc) << doc.error().message;
  ASSERT_EQ(doc->find(5)->smart_object->key, "PlLd");
  const psd::ContentWarp plld = warp_of(only), sold = warp_of(bytes("mug.psd"));
  EXPECT_EQ(plld.style, sold.style);
  EXPECT_EQ(plld.bounds, sold.bounds);
  EXPECT_EQ(plld.mesh, sold.mesh);
}

TEST_F(ContentWarps, AMeshHoldingANumberThatIsNoneIsNotTaken) {
  std::string bad = bytes("mug.psd");
  // The first x of the mesh in both blocks made a NaN.
  for (std::size_t at = bad.find("HrznUnFl#Pxl"); at != std::string::npos; at = bad.find("HrznUnFl#Pxl", at + 1))
    bad.replace(at + 16, 8, std::string("\x7F\xF8\0\0\0\0\0\0", 8));
  const psd::ContentWarp w = warp_of(bad);
  EXPECT_EQ(w.style, "warpCustom");
  EXPECT_TRUE(w.mesh.empty());
  EXPECT_EQ(w.unread, "its mesh holds numbers that are not positions");
}

// The smart filters of smart_filters.js's cards: the filters switched on, by name, from the
// placement's filter list; filter masks ('FEid') beside a placement without a list are filters all
// the same. Masks kept among the document's own blocks belong to the placements' filters where a
// placement keeps a list, and are named as kept otherwise.
TEST(SmartFilters, ReadFromThePlacementWithTheirMasksWhereverKept) {
  testing_support::TempDir dir("psd-smart-filters");
  const std::string script = std::filesystem::path(PSD_FIXTURES_SCRIPT).parent_path() / "smart_filters.js";
  ASSERT_FALSE(psd_test::run(std::string("'") + PSD_NODE + "' '" + script + "' write '" + dir.path().string() + "'")
                   .starts_with("FAILED"));
  const auto filters_of = [](const psd::Document& doc) {
    const psd::Layer* frame = doc.find(5);
    EXPECT_TRUE(frame && frame->smart_object);
    return frame && frame->smart_object ? frame->smart_object->filters : std::nullopt;
  };
  const auto said_kept = [](const psd::Document& doc) {
    return std::any_of(doc.warnings.begin(), doc.warnings.end(), [](const std::string& w) { return w.find("'FEid'") != w.npos; });
  };
  struct Case {
    const char* file;
    bool listed, enabled, unnamed, apply;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"filtered.psd", true, true, false, true, {"Gaussian Blur", "Add Noise"}},
      {"filters-off.psd", true, false, false, false, {"Gaussian Blur", "Add Noise"}},
      {"one-off.psd", true, true, false, false, {}},
      {"masks-only.psd", true, true, true, true, {}},
      {"plain.psd", false, false, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto doc = psd::read_document(psd_test::slurp(dir / c.file));
    ASSERT_TRUE(doc) << doc.error().message;
    EXPECT_FALSE(said_kept(*doc));
    const auto f = filters_of(*doc);
    ASSERT_EQ(f.has_value(), c.listed);
    if (!f) continue;
    EXPECT_EQ(f->enabled, c.enabled);
    EXPECT_EQ(f->unnamed, c.unnamed);
    EXPECT_EQ(f->names, c.names);
    EXPECT_EQ(f->apply(), c.apply);
  }

  // The same masks among the document's blocks, at the end of the layer and mask section.
  const auto with_global_masks = [](std::string bytes) {
    const auto be32 = [&](std::size_t at) {
      std::size_t v = 0;
      for (std::size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
      return v;
    };
    std::size_t at = 26;
    for (int section = 0; section < 2; ++section) at += 4 + be32(at);  // colour mode data, resources
    const std::size_t length = be32(at);
    std::string data;
    psd_test::be(data, 1, 4);  // version
    psd_test::be(data, 0, 8);  // no masks
    bytes.insert(at + 4 + length, psd_test::block("FEid", data));
    std::string grown;
    psd_test::be(grown, length + 12 + data.size(), 4);
    bytes.replace(at, 4, grown);
    return bytes;
  };
  for (const auto& [file, kept] : {std::pair{"plain.psd", true}, std::pair{"filters-off.psd", false}}) {
    SCOPED_TRACE(file);
    auto doc = psd::read_document(with_global_masks(psd_test::slurp(dir / file)));
    ASSERT_TRUE(doc) << doc.error().message;
    ASSERT_TRUE(doc->global_blocks.size() >= 1 && doc->global_blocks.back().key == "FEid");
    EXPECT_EQ(said_kept(*doc), kept);
  }
}

}  // namespace
