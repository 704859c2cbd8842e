// Previews of patterns and small gradients are the full drawing made small, box by box. The
// documents of testing/psd_fixtures/pattern_previews.js are opened in a session and drawn both
// ways the studio asks for them (doc.save, and doc.render at 1024 on the long side); within each
// fill's box the preview lies within 0.005 (mean per pixel) of the saved picture shrunk by area:
// previews drawn at their own scale (0.205 to 0.341: fine patterns softened down the rows, small
// gradient shapes spanned a pixel off: 0.009 to 0.020 apart; overlays at 75 and 101 % laid from
// shapes whose paths the file keeps a hair short of whole pixels, a document pixel early across or
// down: 0.033 to 0.074), and previews a half, an eighth,
// 1/8.2, a tenth and a sixteenth of documents filled with turned patterns at 3 to 250 % and of
// stripes a pixel wide at 100 % (0.010 to 0.038 apart below an eighth); and previews an eighth to a
// sixteenth of documents of small gradient shapes of every style and of lines a texel wide turned
// right angles, within 0.008, the lines' save itself each pixel's turned square's mean within 0.005.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine_run.hpp"
#include "testing/shrunk_pictures.hpp"
#include "testing/turned_patterns.hpp"

namespace {

using namespace lumara_cli_test;

class PatternPreviews : public EngineRun {
 protected:
  // Writes the documents of `verb`, draws each both ways and holds every box of cases.json; in the
  // boxes of a pattern of `tile` the case names, the save is held against its turned squares' means.
  void holds_every_box(const std::string& verb, double limit, const media::Image* tile = nullptr) {
    const json cases = written_cases("pattern_previews.js", verb);
    const auto drawn = saved_and_previewed(cases);
    ASSERT_FALSE(drawn.empty());
    for (const auto& [file, list] : cases.items()) {
      SCOPED_TRACE(file);
      const auto& drawings = drawn.at(file);
      const media::Image& whole = drawings.save;
      const double fx = double(drawings.preview.width()) / whole.width();
      for (const auto& c : list) {
        const std::string name = c.at("name").get<std::string>();
        SCOPED_TRACE(name);
        const auto box = c.at("box").get<std::vector<double>>();
        // The preview's pixels wholly within the box.
        const auto a = drawings.in_box(box, true);
        std::printf("%s at %.3f, %s: %.4f (worst tile %.4f)\n", file.c_str(), fx, name.c_str(), a.mean, a.worst);
        EXPECT_LE(a.mean, limit) << "the tile at " << a.worst_x << ", " << a.worst_y;
        if (!tile || !c.contains("pattern")) continue;
        const json& p = c.at("pattern");
        const auto phase = p.at("phase").get<std::array<double, 2>>();
        const double scale = p.at("scale").get<double>() / 100, angle = p.at("angle").get<double>();
        const auto x0 = static_cast<std::uint32_t>(std::ceil(box[0])), y0 = static_cast<std::uint32_t>(std::ceil(box[1]));
        const auto x1 = static_cast<std::uint32_t>(box[2]), y1 = static_cast<std::uint32_t>(box[3]);
        std::vector<double> want(std::size_t{whole.width()} * whole.height() * 4, 0.0);
        for (std::uint32_t y = y0; y < y1; ++y)
          for (std::uint32_t x = x0; x < x1; ++x) {
            const auto q = testing_support::turned_pixel(*tile, scale, angle, phase[0], phase[1], x, y);
            std::copy(q.begin(), q.end(), &want[(std::size_t{y} * whole.width() + x) * 4]);
          }
        const auto saved = testing_support::agreement(want, whole, 16, x0, y0, x1, y1);
        std::printf("%s, %s saved: %.4f (worst tile %.4f)\n", file.c_str(), name.c_str(), saved.mean, saved.worst);
        EXPECT_LE(saved.mean, 0.005) << "saved, the tile at " << saved.worst_x << ", " << saved.worst_y;
      }
    }
  }
};

TEST_F(PatternPreviews, APreviewAtItsOwnScaleIsTheSaveShrunkInEveryBox) { holds_every_box("drift", 0.005); }

TEST_F(PatternPreviews, ATurnedPatternsPreviewIsTheSaveShrunkAtAnyScale) { holds_every_box("turned", 0.005); }

// The tile of pattern_previews.js deep: a line a texel wide down the second column and across the
// third row, red on white.
TEST_F(PatternPreviews, SmallShapesAndRightAnglesInTheDeepestPreviewsAreTheSaveShrunk) {
  media::Image cross(4, 4, 3);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) {
      const bool line = x == 1 || y == 2;
      std::uint8_t* q = cross.at(x, y);
      q[0] = line ? 230 : 255, q[1] = line ? 20 : 255, q[2] = line ? 30 : 255;
    }
  holds_every_box("deep", 0.008, &cross);
}

}  // namespace
