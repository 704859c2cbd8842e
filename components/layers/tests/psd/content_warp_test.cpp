// A smart object's own warp as a new picture takes it: a custom mesh in the unit square the quad
// maps (from the warp's bounds, else the content's size), nothing where the warp leaves the
// picture as the quad puts it, and the warning's words where the engine does not apply it.

#include <gtest/gtest.h>

#include "layers/from_psd.hpp"
#include "psd/phrases.hpp"

namespace layers {
namespace {

// A warp of one patch over bounds (left, top, right, bottom), its control points on the straight
// grid, the point at (col, row) `moved` by (dx, dy).
psd::ContentWarp custom(std::array<double, 4> b, int col = -1, int row = -1, double dx = 0, double dy = 0) {
  psd::ContentWarp w;
  w.style = "warpCustom";
  w.bounds = b;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const double x = b[0] + (b[2] - b[0]) * i / 3, y = b[1] + (b[3] - b[1]) * j / 3;
      w.mesh.push_back(i == col && j == row ? std::array<double, 2>{x + dx, y + dy} : std::array<double, 2>{x, y});
    }
  return w;
}

psd::SmartObject with(std::optional<psd::ContentWarp> w, double width = 400, double height = 300) {
  psd::SmartObject so;
  so.width = width;
  so.height = height;
  if (w) so.warp = std::make_shared<const psd::ContentWarp>(std::move(*w));
  return so;
}

TEST(ContentWarp, WhatANewPictureTakes) {
  psd::ContentWarp named;
  named.style = "warpArc";
  named.value = 50;
  psd::ContentWarp unknown;
  unknown.style = "warpSpiral";
  psd::ContentWarp none;
  none.style = "warpNone";
  psd::ContentWarp unread = custom({0, 0, 400, 300});
  unread.mesh.clear();
  unread.unread = "its mesh holds numbers that are not positions";
  psd::ContentWarp short_patches = custom({0, 0, 400, 300});
  short_patches.columns = 2;
  short_patches.slices_x = {0, 200, 380};  // stops 20 pixels short of the bounds' right edge
  short_patches.slices_y = {0, 300};
  short_patches.mesh.assign(28, {0, 0});
  struct Row {
    const char* what;
    psd::SmartObject so;
    bool mesh;
    const char* words;  // the warning's words, empty for none
  } rows[] = {
      {"no warp", with(std::nullopt), false, ""},
      {"a warp of none", with(none), false, ""},
      {"the content's own grid", with(custom({0, 0, 400, 300})), false, ""},
      {"a bent mesh", with(custom({0, 0, 400, 300}, 1, 1, 0, 30)), true, ""},
      {"the arc style", with(named), false, "its arc warp is not applied to a new picture"},
      {"a style no one reads", with(unknown), false, "its 'warpSpiral' warp is not applied to a new picture"},
      {"a mesh not read", with(unread), false,
       "its warp is not applied to a new picture (its mesh holds numbers that are not positions)"},
      {"patches short of the bounds", with(short_patches), false,
       "its warp is not applied to a new picture (its patches do not cover its bounds)"},
  };
  for (const auto& r : rows) {
    const ContentWarpReading w = content_warp(r.so);
    EXPECT_EQ(w.mesh.has_value(), r.mesh) << r.what;
    EXPECT_EQ(w.not_applied, r.words) << r.what;
    if (*r.words) {
      // Words that count against the picture, as the studio's review reads them.
      // Said of a frame without stored pixels, its own drawing lacks the warp too: of a kind apart.
      for (const auto& [words, of] : {std::pair{w.not_applied, psd::WarningKind::WarpNotApplied},
                                      std::pair{w.not_drawn, psd::WarningKind::WarpNotDrawn}}) {
        const auto kind = psd::classify_warning("layer \"Mug\": " + words);
        ASSERT_TRUE(kind) << r.what << ": " << words;
        EXPECT_EQ(*kind, of) << r.what << ": " << words;
        EXPECT_TRUE(psd::leaves_out(*kind)) << r.what;
      }
    }
  }
}

TEST(ContentWarp, TheMeshIsTakenFromItsBoundsIntoTheUnitSquare) {
  // Bounds away from the content's origin, and none (the content's size stands in).
  const ContentWarpReading offset = content_warp(with(custom({100, 50, 500, 350}, 2, 1, 40, -30)));
  ASSERT_TRUE(offset.mesh);
  const WarpMesh& m = *offset.mesh;
  EXPECT_EQ(m.xs, (std::vector<double>{0, 1}));
  EXPECT_EQ(m.ys, (std::vector<double>{0, 1}));
  ASSERT_EQ(m.points.size(), 16U);
  EXPECT_DOUBLE_EQ(m.points[0].x, 0);
  EXPECT_DOUBLE_EQ(m.points[0].y, 0);
  EXPECT_DOUBLE_EQ(m.points[15].x, 1);
  EXPECT_DOUBLE_EQ(m.points[15].y, 1);
  EXPECT_DOUBLE_EQ(m.points[1 * 4 + 2].x, 2.0 / 3 + 40.0 / 400);
  EXPECT_DOUBLE_EQ(m.points[1 * 4 + 2].y, 1.0 / 3 - 30.0 / 300);

  psd::ContentWarp unbounded = custom({0, 0, 200, 100}, 1, 2, 20, 10);
  unbounded.bounds.reset();
  const ContentWarpReading sized = content_warp(with(unbounded, 200, 100));
  ASSERT_TRUE(sized.mesh);
  EXPECT_DOUBLE_EQ(sized.mesh->points[2 * 4 + 1].x, 1.0 / 3 + 0.1);
  EXPECT_DOUBLE_EQ(sized.mesh->points[2 * 4 + 1].y, 2.0 / 3 + 0.1);
}

}  // namespace
}  // namespace layers
