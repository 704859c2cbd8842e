// Artboards: a board's background drawn beneath its content and the content clipped to the board,
// against the composite the fixture script computes from the layers; a board that cannot be drawn
// so is named as left out.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "../pictures.hpp"
#include "psd/phrases.hpp"
#include "psd/reader.hpp"
#include "testing/tree_path.hpp"
#include "written_files.hpp"

namespace layers {
namespace {

const test::WrittenFiles& written() {
  static const test::WrittenFiles w(testing_support::tree_path("testing/psd_fixtures/documents.js").string(),
                                    "artboards", "artboards");
  return w;
}

struct Drawn {
  psd::Document doc;
  std::vector<std::string> warnings;  // the reader's and the scene's
  media::Image ours, stored;
};

Drawn draw(const std::string& name) {
  Drawn d;
  test::Mapped m = test::read_mapped(written().dir / name);
  if (!m.ok) return d;
  d.doc = std::move(m.doc);
  d.warnings = d.doc.warnings;
  d.warnings.insert(d.warnings.end(), m.scene.warnings.begin(), m.scene.warnings.end());
  auto ours = compose(m.scene.scene);
  auto stored = stored_composite(d.doc);
  EXPECT_TRUE(ours && stored);
  if (ours) d.ours = std::move(*ours);
  if (stored) d.stored = std::move(*stored);
  return d;
}

// The stored composite over white (stored_composite takes its colours out of the white matte the
// file keeps them in).
media::Image stored_over_white(const media::Image& stored) { return media::rgb_over_white(stored); }

// The largest difference of a sample between the pictures over white, and of their transparency.
int largest_difference(const media::Image& ours, const media::Image& stored) {
  const media::Image a = media::rgb_over_white(ours), b = stored_over_white(stored);
  int most = 0;
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width(); ++x) {
      most = std::max(most, std::abs(int(ours.at(x, y)[3]) - int(stored.at(x, y)[3])));
      for (int k = 0; k < 3; ++k) most = std::max(most, std::abs(int(a.at(x, y)[k]) - int(b.at(x, y)[k])));
    }
  return most;
}

// Boards of every kind of background, with content bleeding past them and a layer outside them;
// the same board under the later key; a post whose photo bleeds past a white board.
TEST(Artboards, DrawTheirBackgroundAndClipTheirContent) {
  ASSERT_TRUE(written().ok);
  const struct {
    const char* file;
    std::vector<std::array<std::int64_t, 4>> boxes;  // x0, y0, x1, y1: each board's, its bleed included
  } cases[] = {
      {"boards.psd", {{-1, 6, 35, 50}, {31, 6, 67, 50}, {63, 6, 99, 50}, {95, 6, 131, 50}}},
      {"board-post.psd", {{20, 0, 1060, 1350}}},
      {"board-abdd.psd", {{20, 0, 1060, 1350}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Drawn d = draw(c.file);
    ASSERT_FALSE(d.ours.empty());
    ASSERT_EQ(d.ours.width(), d.stored.width());
    ASSERT_EQ(d.ours.channels(), 4);
    for (const auto& w : d.warnings) ADD_FAILURE() << "a warning: " << w;
    EXPECT_LE(largest_difference(d.ours, d.stored), 1);
    const media::Image reference = stored_over_white(d.stored);
    std::printf("%s: %.5f from the composite", c.file, test::picture_difference(reference, d.ours));
    for (const auto& b : c.boxes)
      std::printf(", %.5f in the box at %lld", test::box_difference(reference, d.ours, b[0], b[1], b[2], b[3]),
                  static_cast<long long>(b[0]));
    std::printf("\n");
  }
}

// A board whose background is of a kind no version writes, and one on a group with a vector mask
// of its own: each named with a phrase that counts against the picture.
TEST(Artboards, ABoardNotDrawnIsNamedAsLeftOut) {
  ASSERT_TRUE(written().ok);
  const Drawn unknown = draw("board-unknown.psd");
  ASSERT_EQ(unknown.warnings.size(), 1U);
  EXPECT_EQ(unknown.warnings[0], "layer \"Post\" (id 1): block 'artb' not read (a background of another kind): " +
                                     std::string(psd::phrase::kBlockNotDrawn));
  const auto kind = psd::classify_warning(unknown.warnings[0]);
  ASSERT_TRUE(kind.has_value());
  EXPECT_EQ(*kind, psd::WarningKind::BlockNotDrawn);
  EXPECT_TRUE(psd::leaves_out(*kind));

  psd::Document doc;
  doc.width = doc.height = 20;
  psd::Layer group;
  group.name = "Board";
  group.kind = psd::LayerKind::Group;
  group.section_blend_key = "pass";
  group.artboard = psd::Artboard{{2, 2, 18, 18}, psd::Artboard::Background::White, {}};
  group.vector_mask = psd::VectorMask{};  // a mask of its own: what its path holds does not matter here
  doc.layers = {group};
  auto scene = scene_from_psd(doc);
  ASSERT_TRUE(scene.has_value());
  ASSERT_EQ(scene->warnings.size(), 1U);
  EXPECT_EQ(scene->warnings[0],
            "layer \"Board\": its artboard beside its own vector mask: " + std::string(psd::phrase::kBlockNotDrawn));
  EXPECT_FALSE(scene->scene.nodes.at(0).background.has_value());
}

}  // namespace
}  // namespace layers
