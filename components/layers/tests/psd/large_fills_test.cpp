// Gradient and pattern fills kept only in their settings, of shapes and of fill layers under vector
// masks, in documents of a story's (1080 x 1920) and a square post's (2400 x 2400) size, written by
// testing/psd_fixtures/large_fills.js with the picture it computes from the same settings as their
// stored composite: drawn at full size against that picture, and as a preview (at its own scale,
// the layers shrunk first) against that picture shrunk by area averaging, each fill within the box
// of its path.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "psd/adjustments.hpp"
#include "psd/phrases.hpp"
#include "testing/shrunk_pictures.hpp"
#include "testing/tree_path.hpp"
#include "written_files.hpp"

namespace layers {
namespace {

using testing_support::agreement;

const test::WrittenFiles& written() {
  static const test::WrittenFiles w(testing_support::tree_path("testing/psd_fixtures/large_fills.js").string(), "large-fills",
                                    "write");
  return w;
}

TEST(LargeFills, GradientsAndPatternsKeptInSettingsDrawAtFullSizeAndAtThePreviewsScale) {
  ASSERT_TRUE(written().ok);
  std::ifstream in(written().dir / "cases.json");
  const nlohmann::json cases = nlohmann::json::parse(in, nullptr, false);
  ASSERT_TRUE(cases.is_object());
  for (const std::string name : {"story-fills", "post-fills"}) {
    SCOPED_TRACE(name);
    test::Mapped m = test::read_mapped(written().dir / (name + ".psd"));
    ASSERT_TRUE(m.ok);
    EXPECT_TRUE(m.scene.warnings.empty()) << m.scene.warnings.front();
    const Scene& scene = m.scene.scene;
    ASSERT_FALSE(preview_uses_full_drawing(scene));
    const media::Image drawn = compose(scene).value(), preview = compose_preview(scene).value();
    const media::Image stored = stored_composite(m.doc).value();
    const std::vector<double> whole = testing_support::premultiplied(stored);
    const std::vector<double> shrunk = testing_support::area_averaged(stored, preview.width(), preview.height());
    const double fx = double(preview.width()) / scene.width, fy = double(preview.height()) / scene.height;
    for (const auto& c : cases.at(name)) {
      const std::string fill = c.at("name").get<std::string>() + " (" + c.at("kind").get<std::string>() + ")";
      SCOPED_TRACE(fill);
      const auto box = c.at("box").get<std::vector<double>>();
      const auto at = [](double v, double f) { return static_cast<std::uint32_t>(std::max(0.0, std::floor(v * f))); };
      const auto to = [](double v, double f) { return static_cast<std::uint32_t>(std::max(0.0, std::ceil(v * f))); };
      // Full size: the shapes' edges are drawn from their paths here and from their distances
      // there; within them both are the fill's formula.
      const auto full = agreement(whole, drawn, 32, at(box[0], 1), at(box[1], 1), to(box[2], 1), to(box[3], 1));
      const auto small = agreement(shrunk, preview, 32, at(box[0], fx), at(box[1], fy), to(box[2], fx), to(box[3], fy));
      std::printf("%s, %s: full size %.4f (worst tile %.4f), preview %.4f (worst tile %.4f)\n", name.c_str(), fill.c_str(),
                  full.mean, full.worst, small.mean, small.worst);
      EXPECT_LE(full.mean, 0.004);
      EXPECT_LE(full.worst, 0.02);
      EXPECT_LE(small.mean, 0.004);
      EXPECT_LE(small.worst, 0.02) << "the tile at " << small.worst_x << ", " << small.worst_y;
    }
  }
}

// A pattern of more pixels than a pattern drawn may hold is named as too large, in words that count,
// wherever it is drawn: a fill layer without pixels, a pattern overlay and the pattern of a stroke.
TEST(LargeFills, APatternTooLargeToDrawIsNamedSoInWordsThatCount) {
  static const test::WrittenFiles huge(testing_support::tree_path("testing/psd_fixtures/large_fills.js").string(), "too-large",
                                       "too-large");
  ASSERT_TRUE(huge.ok);
  test::Mapped m = test::read_mapped(huge.dir / "too-large.psd");
  ASSERT_TRUE(m.ok);
  const std::string reason = "its pattern \"Huge\"" + psd::pattern_too_large(4100, 4100);
  const std::vector<std::string> expected = {"layer \"Band\": the pattern fill is not drawn (" + reason + ")",
                                             "layer \"Badge\": the pattern overlay effect is not drawn (" + reason + ")",
                                             "layer \"Badge\": the stroke effect with a pattern is not drawn (" + reason + ")"};
  EXPECT_EQ(m.scene.warnings, expected);
  for (const std::string& w : m.scene.warnings) {
    const auto kind = psd::classify_warning(w);
    ASSERT_TRUE(kind) << w;
    EXPECT_TRUE(psd::leaves_out(*kind)) << w;
  }
  EXPECT_TRUE(compose(m.scene.scene).has_value());
}

}  // namespace
}  // namespace layers
