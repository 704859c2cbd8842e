// The blend formulas on single colours, worked by hand from each mode's published formula, and the
// four-character keys.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "layers/blend.hpp"

namespace layers {
namespace {

TEST(BlendKeys, EveryModeHasItsOwnKeyAndReadsBack) {
  std::set<std::string> keys;
  for (BlendMode m : all_blend_modes()) {
    const auto key = blend_mode_key(m);
    EXPECT_TRUE(keys.insert(std::string(key)).second) << key;
    EXPECT_EQ(blend_mode_from_key(key), m) << key;
  }
  EXPECT_EQ(keys.size(), kBlendModeCount);
  // Keys are four characters in the file, padded with spaces.
  EXPECT_EQ(blend_mode_from_key("mul "), BlendMode::Multiply);
  EXPECT_EQ(blend_mode_from_key("div "), BlendMode::ColorDodge);
  EXPECT_EQ(blend_mode_from_key("idiv"), BlendMode::ColorBurn);
  EXPECT_EQ(blend_mode_from_key("fdiv"), BlendMode::Divide);
  EXPECT_EQ(blend_mode_from_key("smud"), BlendMode::Exclusion);
  EXPECT_FALSE(blend_mode_from_key("MUL "));
  EXPECT_FALSE(blend_mode_from_key("xxxx"));
  EXPECT_FALSE(blend_mode_from_key(""));
}

struct FormulaCase {
  const char* key;
  Rgb backdrop, source, expected;
};

// Separable modes take one channel's pair per column, so each row checks three pairs.
const FormulaCase kFormulas[] = {
    {"norm", {0.2F, 0.5F, 0.9F}, {0.7F, 0.1F, 0.4F}, {0.7F, 0.1F, 0.4F}},
    {"diss", {0.2F, 0.5F, 0.9F}, {0.7F, 0.1F, 0.4F}, {0.7F, 0.1F, 0.4F}},
    {"dark", {0.2F, 0.5F, 0.9F}, {0.7F, 0.1F, 0.4F}, {0.2F, 0.1F, 0.4F}},
    {"lite", {0.2F, 0.5F, 0.9F}, {0.7F, 0.1F, 0.4F}, {0.7F, 0.5F, 0.9F}},
    {"mul", {0.5F, 1.0F, 0.2F}, {0.5F, 0.3F, 0.0F}, {0.25F, 0.3F, 0.0F}},
    {"scrn", {0.5F, 0.0F, 1.0F}, {0.5F, 0.3F, 0.2F}, {0.75F, 0.3F, 1.0F}},
    // colour burn: 1 − (1 − b) / s; white backdrop stays, black source gives black
    {"idiv", {0.8F, 1.0F, 0.5F}, {0.5F, 0.0F, 0.25F}, {0.6F, 1.0F, 0.0F}},
    // colour dodge: b / (1 − s); black backdrop stays, white source gives white
    {"div", {0.2F, 0.0F, 0.6F}, {0.5F, 1.0F, 0.5F}, {0.4F, 0.0F, 1.0F}},
    {"lbrn", {0.7F, 0.2F, 1.0F}, {0.6F, 0.3F, 0.5F}, {0.3F, 0.0F, 0.5F}},
    {"lddg", {0.7F, 0.2F, 0.0F}, {0.6F, 0.3F, 0.5F}, {1.0F, 0.5F, 0.5F}},
    // overlay is hard light with the roles swapped: it follows the backdrop
    {"over", {0.25F, 0.75F, 0.5F}, {0.8F, 0.4F, 0.6F}, {0.4F, 0.7F, 0.6F}},
    {"hLit", {0.8F, 0.4F, 0.6F}, {0.25F, 0.75F, 0.5F}, {0.4F, 0.7F, 0.6F}},
    // soft light: 2bs + b²(1 − 2s) below half, 2b(1 − s) + √b(2s − 1) above
    {"sLit", {0.25F, 0.25F, 0.64F}, {0.25F, 0.75F, 1.0F}, {0.15625F, 0.375F, 0.8F}},
    // vivid light: burn with 2s below half, dodge with 2(s − ½) above
    {"vLit", {0.6F, 0.6F, 0.4F}, {0.3F, 0.75F, 0.5F}, {1.0F / 3.0F, 1.0F, 0.4F}},
    {"lLit", {0.5F, 0.5F, 0.1F}, {0.6F, 0.8F, 0.2F}, {0.7F, 1.0F, 0.0F}},
    {"pLit", {0.5F, 0.5F, 0.5F}, {0.2F, 0.9F, 0.5F}, {0.4F, 0.8F, 0.5F}},
    {"hMix", {0.5F, 0.4F, 1.0F}, {0.5F, 0.5F, 0.0F}, {1.0F, 0.0F, 1.0F}},
    {"diff", {0.2F, 0.9F, 0.5F}, {0.7F, 0.4F, 0.5F}, {0.5F, 0.5F, 0.0F}},
    {"smud", {0.5F, 1.0F, 0.2F}, {0.5F, 0.3F, 0.0F}, {0.5F, 0.7F, 0.2F}},
    {"fsub", {0.7F, 0.2F, 1.0F}, {0.2F, 0.7F, 0.0F}, {0.5F, 0.0F, 1.0F}},
    // divide: backdrop over source; a black source gives white unless the backdrop is black too
    {"fdiv", {0.3F, 0.3F, 0.0F}, {0.6F, 0.0F, 0.0F}, {0.5F, 1.0F, 0.0F}},
    // darker / lighter colour pick a whole colour by luminosity (red 0.3 against blue 0.11)
    {"dkCl", {1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F}, {0.0F, 0.0F, 1.0F}},
    {"lgCl", {1.0F, 0.0F, 0.0F}, {0.0F, 0.0F, 1.0F}, {1.0F, 0.0F, 0.0F}},
    // luminosity: the backdrop's hue and saturation at the source's luminosity; red brought to 0.5
    // passes 1 and is clipped back towards its luminosity
    {"lum", {1.0F, 0.0F, 0.0F}, {0.5F, 0.5F, 0.5F}, {1.0F, 1.0F / 7.0F * 2.0F, 1.0F / 7.0F * 2.0F}},
    {"colr", {0.5F, 0.5F, 0.5F}, {1.0F, 0.0F, 0.0F}, {1.0F, 1.0F / 7.0F * 2.0F, 1.0F / 7.0F * 2.0F}},
    // hue: the source's hue with the backdrop's saturation (0.4) and luminosity (0.362)
    {"hue", {0.2F, 0.4F, 0.6F}, {1.0F, 0.0F, 0.0F}, {0.642F, 0.242F, 0.242F}},
    // saturation: a grey source takes all saturation away, leaving the backdrop's luminosity
    {"sat", {0.2F, 0.4F, 0.6F}, {0.5F, 0.5F, 0.5F}, {0.362F, 0.362F, 0.362F}},
    {"sat", {0.1F, 0.3F, 0.5F}, {1.0F, 0.8F, 0.6F}, {0.1F, 0.3F, 0.5F}},
};

TEST(BlendFormulas, EachModeGivesItsPublishedResult) {
  for (const auto& c : kFormulas) {
    SCOPED_TRACE(c.key);
    const Rgb got = blend_pixel(*blend_mode_from_key(c.key), c.backdrop, c.source);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-4F) << "channel " << i;
  }
}

TEST(BlendFormulas, NonSeparableModesKeepTheLuminosityTheyPromise) {
  const Rgb b{0.9F, 0.2F, 0.4F}, s{0.1F, 0.6F, 0.3F};
  EXPECT_NEAR(lum(blend_pixel(BlendMode::Hue, b, s)), lum(b), 1e-4F);
  EXPECT_NEAR(lum(blend_pixel(BlendMode::Saturation, b, s)), lum(b), 1e-4F);
  EXPECT_NEAR(lum(blend_pixel(BlendMode::Color, b, s)), lum(b), 1e-4F);
  EXPECT_NEAR(lum(blend_pixel(BlendMode::Luminosity, b, s)), lum(s), 1e-4F);
  for (BlendMode m : all_blend_modes()) {
    const Rgb r = blend_pixel(m, b, s);
    for (float v : r) {
      EXPECT_GE(v, -1e-6F) << blend_mode_key(m);
      EXPECT_LE(v, 1.0F + 1e-6F) << blend_mode_key(m);
    }
  }
}

}  // namespace
}  // namespace layers
