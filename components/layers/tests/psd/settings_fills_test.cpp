// Layers that keep what they draw only in their settings, with no stored pixels: a shape whose
// gradient or pattern fill is kept beside its stroke's settings, stroked or not, and a smart object
// drawn from the picture it embeds through its transform, against the composite the fixture script
// computes from the same settings (testing/psd_fixtures/settings_fills.js); what cannot be drawn so,
// and a smart object whose contents are linked outside the document, are named in words that count.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "layers/compose.hpp"
#include "layers/from_psd.hpp"
#include "psd/phrases.hpp"
#include "testing/tree_path.hpp"
#include "written_files.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;

const test::WrittenFiles& written() {
  static const test::WrittenFiles w(testing_support::tree_path("testing/psd_fixtures/settings_fills.js").string(),
                                    "settings-fills", "write");
  return w;
}

struct Drawn {
  std::vector<std::string> warnings;  // the reader's and the scene's
  media::Image ours, stored;
};

Drawn draw(const std::string& name) {
  Drawn d;
  test::Mapped m = test::read_mapped(written().dir / (name + ".psd"));
  if (!m.ok) return d;
  d.warnings = m.doc.warnings;
  d.warnings.insert(d.warnings.end(), m.scene.warnings.begin(), m.scene.warnings.end());
  auto ours = compose(m.scene.scene);
  auto stored = stored_composite(m.doc);
  EXPECT_TRUE(ours && stored);
  if (!ours || !stored) return d;
  d.ours = std::move(*ours);
  d.stored = std::move(*stored);
  const fs::path out = fs::path(LAYERS_ARTIFACTS_DIR) / "settings_fills";
  fs::create_directories(out);
  (void)save_png(m.scene.scene, out / (name + ".png"));
  return d;
}

// The mean and the largest difference of the colour samples, 0..1.
struct Difference {
  double mean = 0, most = 0;
};
Difference difference(const media::Image& a, const media::Image& b) {
  Difference d;
  for (std::uint32_t y = 0; y < a.height(); ++y)
    for (std::uint32_t x = 0; x < a.width(); ++x)
      for (int k = 0; k < 3; ++k) {
        const double v = std::abs(int(a.at(x, y)[k]) - int(b.at(x, y)[k])) / 255.0;
        d.mean += v;
        d.most = std::max(d.most, v);
      }
  d.mean /= 3.0 * a.width() * a.height();
  return d;
}

std::vector<std::string> counting(const std::vector<std::string>& warnings) {
  std::vector<std::string> out;
  for (const std::string& w : warnings)
    if (const auto kind = psd::classify_warning(w); kind && psd::leaves_out(*kind)) out.push_back(w);
  return out;
}

TEST(SettingsFills, ShapesAndSmartObjectsWithoutPixelsDrawFromTheirSettings) {
  ASSERT_TRUE(written().ok);
  const struct {
    const char* name;
    double mean, most;  // at most, against the script's picture
  } cases[] = {
      // Sub-scanlines against samples along the badge's edges, the gradient's table steps.
      {"gradient-badge", 0.0005, 0.04},
      {"gradient-badge-stroked", 0.0008, 0.06},
      {"pattern-badge", 0.0005, 0.04},
      {"pattern-badge-stroked", 0.0008, 0.06},
      // Another resampling of the turned picture: a level or two inside it, more along its edges.
      {"logo-bare", 0.003, 0.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawn d = draw(c.name);
    ASSERT_FALSE(d.ours.empty());
    EXPECT_EQ(counting(d.warnings), std::vector<std::string>{});
    const Difference diff = difference(d.ours, d.stored);
    std::printf("%-24s mean %.5f, most %.4f\n", c.name, diff.mean, diff.most);
    EXPECT_LE(diff.mean, c.mean);
    EXPECT_LE(diff.most, c.most);
  }
}

// A smart object with no stored pixels whose embedded file is not a picture the engine reads draws
// nothing and says so; one whose contents are linked to a file outside the document is drawn from
// its stored pixels, and said to take no new picture. Both in words that count.
TEST(SettingsFills, ContentsNotDrawnOrLinkedAreNamedInWordsThatCount) {
  ASSERT_TRUE(written().ok);
  const struct {
    const char* name;
    psd::WarningKind kind;
  } cases[] = {
      {"logo-unread", psd::WarningKind::ContentsNotDrawn},
      {"frame-linked", psd::WarningKind::ContentsLinked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Drawn d = draw(c.name);
    ASSERT_FALSE(d.ours.empty());
    const std::vector<std::string> said = counting(d.warnings);
    ASSERT_EQ(said.size(), 1U) << (said.empty() ? "" : said.front());
    EXPECT_EQ(psd::classify_warning(said.front()), c.kind) << said.front();
    EXPECT_NE(said.front().find("layer \""), std::string::npos) << said.front();
    // What is drawn is what the file shows: the backdrop alone, or the frame's stored grey.
    EXPECT_LE(difference(d.ours, d.stored).most, 1 / 255.0 + 1e-9);
  }
}

}  // namespace
}  // namespace layers
