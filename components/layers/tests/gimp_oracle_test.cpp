// The compositor against GIMP's flattening of the same layers (testing/gimp_oracle: the inputs,
// the batch script that made the expected pictures, and the pictures). GIMP blends in perceptual
// RGB here with the union composite, the model of the layered file format, so most modes agree to
// rounding; where GIMP's formula is another one the tolerance says so.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "layers/compose.hpp"
#include "media/codec.hpp"
#include "scenes.hpp"

namespace layers {
namespace {

namespace fs = std::filesystem;
using test::clipped;
using test::group;
using test::pixel;

const fs::path kOracle = LAYERS_ORACLE_DIR;

media::Image load(const std::string& name, std::uint8_t channels) {
  auto d = media::decode_picture_file(kOracle / name);
  if (!d) {
    ADD_FAILURE() << name << ": " << d.error().message();
    return media::Image(64, 64, channels);
  }
  return media::convert(std::move(d->image), channels);
}

Node layer(const char* name, BlendMode mode = BlendMode::Normal, double opacity = 1.0) {
  return pixel(name, load(std::string("inputs/") + name + ".png", 4), 0, 0, mode, opacity);
}

UserMask disc_mask() {
  media::Image grey = load("inputs/mask.png", 1);
  return UserMask{Rect{0, 0, 64, 64}, std::vector<std::uint8_t>(grey.data(), grey.data() + grey.size_bytes()), 0};
}

struct Diff {
  double mean = 0;  // of the samples, 0..255
  int max = 0;      // of one sample
};

constexpr Diff kRounding{0.2, 2};
constexpr Diff kUnchecked{255, 255};

struct Case {
  std::string name;
  std::function<std::vector<Node>()> layers;  // above the backdrop
  Diff upper = kRounding;                     // tolerances: the upper half, top.png opaque
  Diff lower = kRounding;                     // the lower half, top.png part transparent
};

// Rows y0..y1 of the two pictures.
Diff compare(const media::Image& a, const media::Image& b, std::uint32_t y0, std::uint32_t y1) {
  Diff d;
  long total = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = 0; x < a.width() * 4; ++x) {
      const int v = std::abs(int(a.row(y)[x]) - int(b.row(y)[x]));
      total += v;
      d.max = std::max(d.max, v);
    }
  d.mean = double(total) / (double(a.width()) * (y1 - y0) * 4);
  return d;
}

Case mode_case(const char* key, Diff upper = kRounding, Diff lower = kRounding) {
  const BlendMode mode = *blend_mode_from_key(key);
  return {std::string("mode-") + key, [mode] { return std::vector<Node>{layer("top", mode)}; }, upper, lower};
}
std::vector<Case> cases() {
  std::vector<Case> c;
  // Modes whose formula GIMP shares: rounding only.
  for (const char* key : {"norm", "dark", "mul", "lite", "scrn", "over", "hLit", "vLit", "pLit", "diff", "smud", "hMix"})
    c.push_back(mode_case(key));
  // GIMP leaves the blend result unclamped until the picture is written, so where the top is part
  // transparent and the result passes 0 or 1 its picture differs (a colour burn of -3 still darkens
  // the mix); the format clamps each result first. Only the opaque half is compared.
  for (const char* key : {"idiv", "lbrn", "div", "lddg", "lLit", "fsub", "fdiv"})
    c.push_back(mode_case(key, kRounding, kUnchecked));
  // GIMP's soft light is the "(1 - b)·b·s + b·screen(b, s)" variant, not the format's; they part by
  // up to 33 levels in our inputs.
  c.push_back(mode_case("sLit", {4.5, 40}, {2, 40}));
  // GIMP compares its luma (Rec. 709 weights) where the format compares 0.3/0.59/0.11 luminosity: the
  // two pick the other colour where both are of nearly the same brightness, a few per cent of the
  // pixels.
  c.push_back(mode_case("dkCl", {3, 255}, {3, 255}));
  c.push_back(mode_case("lgCl", {3, 255}, {3, 255}));

  c.push_back({"opacity-40", [] { return std::vector<Node>{layer("top", BlendMode::Normal, 0.4)}; }});
  c.push_back({"mask",
               [] {
                 Node top = layer("top");
                 top.mask = disc_mask();
                 return std::vector<Node>{top};
               },
               });
  c.push_back({"hidden",
               [] {
                 Node top = layer("top");
                 top.visible = false;
                 return std::vector<Node>{top, layer("top2", BlendMode::Multiply, 0.7)};
               },
               });
  c.push_back({"group-isolated",
               [] { return std::vector<Node>{group("g", BlendMode::Normal, {layer("top", BlendMode::Multiply)})}; },
               });
  c.push_back({"group-pass",
               [] {
                 return std::vector<Node>{group("g", BlendMode::PassThrough, {layer("top", BlendMode::Multiply)})};
               },
               });
  c.push_back({"group-multiply-50",
               [] {
                 return std::vector<Node>{
                     group("g", BlendMode::Multiply, {layer("top2"), layer("top", BlendMode::Screen)}, 0.5)};
               },
               });
  c.push_back({"group-mask",
               [] {
                 Node g = group("g", BlendMode::Normal, {layer("top2")});
                 g.mask = disc_mask();
                 return std::vector<Node>{g};
               },
               });
  // Clipping: GIMP's clip-to-backdrop inside a normal group.
  c.push_back({"clip", [] {
                 return std::vector<Node>{layer("shape"), clipped(layer("top2")),
                                          clipped(layer("top", BlendMode::Multiply, 0.8))};
               }});
  return c;
}

TEST(GimpOracle, EveryCaseMatchesGimpsFlatteningWithinItsTolerance) {
  const fs::path out = test::artifacts_dir() / "gimp-oracle";
  fs::create_directories(out);
  for (const Case& k : cases()) {
    SCOPED_TRACE(k.name);
    Scene s{64, 64, {}};
    s.nodes.push_back(layer("backdrop"));
    for (auto& n : k.layers()) s.nodes.push_back(std::move(n));
    auto ours = compose(s);
    ASSERT_TRUE(ours.has_value()) << ours.error().message();
    const media::Image expected = load("expected/" + k.name + ".png", 4);
    ASSERT_EQ(expected.width(), 64U);
    // The upper half, where top.png is opaque, and the lower half, where it is part transparent.
    const Diff upper = compare(*ours, expected, 0, 32), lower = compare(*ours, expected, 32, 64);
    std::printf("%-20s upper: mean %.3f max %3d   lower: mean %.3f max %3d\n", k.name.c_str(), upper.mean, upper.max,
                lower.mean, lower.max);
    EXPECT_LE(upper.mean, k.upper.mean);
    EXPECT_LE(upper.max, k.upper.max);
    EXPECT_LE(lower.mean, k.lower.mean);
    EXPECT_LE(lower.max, k.lower.max);
    if (auto png = media::encode_png(*ours)) {
      std::FILE* f = std::fopen((out / (k.name + ".png")).c_str(), "wb");
      if (f) {
        std::fwrite(png->data(), 1, png->size(), f);
        std::fclose(f);
      }
    }
  }
}

}  // namespace
}  // namespace layers
