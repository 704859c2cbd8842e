// A small picture placed over a canvas many times its size keeps its corner texels' colours out to
// the canvas's corners, as a frame draws it: nothing is made up past the first and last texels.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_run.hpp"

namespace {

using namespace lumara_cli_test;

using Rgb = std::array<std::uint8_t, 3>;

class PlacedEdges : public EngineRun {};

TEST_F(PlacedEdges, TinyPicturesKeepTheirCornerTexelsOutToTheCanvasCorners) {
  // Each canvas has the picture's own shape, so that the picture covers it without cropping and each
  // texel becomes a square block of `scale` pixels.
  struct Case {
    const char* what;
    std::uint32_t pw, ph, scale;
    std::vector<Rgb> texels;  // row by row
  };
  const Case cases[] = {
      {"a row of seven colours", 7, 1, 200,
       {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {250, 250, 0}, {0, 250, 250}, {250, 0, 250}, {30, 30, 30}}},
      {"a dark row ending light", 7, 1, 200,
       {{30, 30, 30}, {30, 30, 30}, {30, 30, 30}, {30, 30, 30}, {30, 30, 30}, {30, 30, 30}, {200, 200, 200}}},
      {"a column of five", 1, 5, 200, {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {250, 250, 0}, {20, 20, 20}}},
      {"two by two", 2, 2, 200, {{240, 20, 20}, {20, 240, 20}, {20, 20, 240}, {240, 240, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    media::Image pic(c.pw, c.ph, 3);
    for (std::uint32_t i = 0; i < c.pw * c.ph; ++i) std::copy(c.texels[i].begin(), c.texels[i].end(), pic.at(i % c.pw, i / c.pw));
    dir.write("pic.png", *media::encode_png(pic));
    const std::uint32_t w = c.pw * c.scale, h = c.ph * c.scale;
    const auto a = serve({json{{"id", 1}, {"method", "doc.new"}, {"params", {{"width", w}, {"height", h}}}},
                          json{{"id", 2}, {"method", "doc.place"}, {"params", {{"path", "pic.png"}}}},
                          json{{"id", 3}, {"method", "doc.save"}, {"params", {{"path", "placed.png"}}}}});
    ASSERT_EQ(a.size(), 3u);
    for (const auto& x : a) ASSERT_EQ(x["ok"], true) << x.dump();
    const auto saved = media::decode_picture_file(dir / "placed.png");
    ASSERT_TRUE(saved);
    const media::Image& img = saved->image;
    // Between a corner of the canvas and the centre of the texel there, both ways, the texel's colour.
    const std::uint32_t half = c.scale / 2;
    struct Corner {
      std::uint32_t tx, ty, x0, y0;
    };
    const Corner corners[] = {{0, 0, 0, 0},
                              {c.pw - 1, 0, w - half, 0},
                              {0, c.ph - 1, 0, h - half},
                              {c.pw - 1, c.ph - 1, w - half, h - half}};
    for (const Corner& k : corners) {
      const Rgb want = c.texels[k.ty * c.pw + k.tx];
      int worst = 0;
      std::uint32_t wx = 0, wy = 0;
      for (std::uint32_t y = k.y0; y < k.y0 + half; ++y)
        for (std::uint32_t x = k.x0; x < k.x0 + half; ++x)
          for (int ch = 0; ch < 3; ++ch) {
            const int d = std::abs(int(img.at(x, y)[ch]) - int(want[ch]));
            if (d > worst) worst = d, wx = x, wy = y;
          }
      EXPECT_LE(worst, 2) << "texel (" << k.tx << ", " << k.ty << ") at pixel (" << wx << ", " << wy << ") is "
                          << int(img.at(wx, wy)[0]) << "," << int(img.at(wx, wy)[1]) << "," << int(img.at(wx, wy)[2])
                          << ", not " << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
    }
  }
}

}  // namespace
