// Shapes of several subpaths combined in orders and kinds the other path tests leave out, filled
// and stroked with every join, alignment and cap, in files ag-psd writes
// (testing/psd_fixtures/combined_shapes.js), against the pictures that script's own rasteriser
// makes from the same geometry (shape_geometry.js: samples of each pixel, the stroke built from
// the combined region's edge pieces, joins and caps).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "layers/compose.hpp"
#include "media/codec.hpp"
#include "written_files.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;

const test::WrittenFiles& files() {
  static const test::WrittenFiles w((fs::path(LAYERS_BLENDING_FIXTURES).parent_path() / "combined_shapes.js").string(),
                                    "combined-shapes");
  return w;
}

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CombinedShapes, EachDrawsAsItsGeometrySays) {
  ASSERT_TRUE(files().ok);
  std::vector<std::string> names;
  {
    std::ifstream list(files().dir / "cases.txt");
    for (std::string n; std::getline(list, n);)
      if (!n.empty()) names.push_back(n);
  }
  ASSERT_GE(names.size(), 30U);
  const fs::path out = fs::path(LAYERS_ARTIFACTS_DIR) / "combined_shapes";
  fs::create_directories(out);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const test::Mapped m = test::read_mapped(files().dir / (name + ".psd"));
    ASSERT_TRUE(m.ok);
    EXPECT_EQ(m.scene.warnings, std::vector<std::string>{});
    auto img = compose(m.scene.scene);
    ASSERT_TRUE(img.has_value());
    std::ofstream(out / (name + ".png"), std::ios::binary) << *media::encode_png(*img);
    const std::string want = read_all(files().dir / (name + ".rgb"));
    ASSERT_EQ(want.size(), std::size_t{img->width()} * img->height() * 3);
    double total = 0, most = 0;
    for (std::uint32_t y = 0; y < img->height(); ++y)
      for (std::uint32_t x = 0; x < img->width(); ++x)
        for (int c = 0; c < 3; ++c) {
          const double d =
              std::abs(int(img->at(x, y)[c]) - int(static_cast<unsigned char>(want[(std::size_t{y} * img->width() + x) * 3 + c]))) /
              255.0;
          total += d;
          most = std::max(most, d);
        }
    const double mean = total / (3.0 * img->width() * img->height());
    std::printf("%-28s mean %.5f, most %.4f\n", name.c_str(), mean, most);
    // Area against samples: a level or a few along the edges. A shape on the wrong side of an
    // operation, a line along a subpath instead of the outline, a join of another kind or a cap
    // left off differ by most of the way between two colours over many pixels.
    EXPECT_LE(mean, 0.0005);
    EXPECT_LE(most, 0.08);
  }
}

}  // namespace
}  // namespace layers
