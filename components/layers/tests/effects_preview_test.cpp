// A preview of a layer with effects is its save made small: grey cards with each kind of effect,
// square-cornered and with round ends, their edges on the document's whole pixels, half a pixel off
// them and five pixels off (the preview's pixels crossed between them at every scale), in previews
// a half, a fifth, an eighth, 1/8.2, a tenth and a sixteenth of a banner. Within each card's box
// (the card and as far as its effects reach) the preview lies within 0.005 of the save shrunk by
// area. (Drawn from the shrunk shape's own pixels, the strokes came to 0.04 off a card at a tenth,
// the edge pixels to a hundred levels: an inside stroke a dark line with a light one inside it; a
// drop shadow moved by whole pixels of the preview 0.011. Sampled as though a pixel's slices across
// a slanted edge each held an equal part of it, the strokes round the round ends came to 0.006 at a
// sixteenth.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "layers/compose.hpp"
#include "layers/effects.hpp"
#include "scenes.hpp"
#include "testing/card_pictures.hpp"
#include "testing/shrunk_pictures.hpp"

namespace layers {
namespace {

struct Effect {
  const char* name;
  std::function<void(LayerEffects&)> add;
  double reach;  // how far past the card it draws, in document pixels
};

const std::vector<Effect>& effects() {
  static const Rgb ink{0.08F, 0.12F, 0.63F}, gold{1, 0.9F, 0.24F};
  static const std::vector<Effect> all = {
      {"inside stroke", [](LayerEffects& fx) { fx.strokes.push_back(Stroke{ink, BlendMode::Normal, 1, StrokePosition::Inside, 8, {}, {}}); }, 2},
      {"centre stroke", [](LayerEffects& fx) { fx.strokes.push_back(Stroke{ink, BlendMode::Normal, 1, StrokePosition::Center, 8, {}, {}}); }, 6},
      {"outside stroke", [](LayerEffects& fx) { fx.strokes.push_back(Stroke{ink, BlendMode::Normal, 1, StrokePosition::Outside, 8, {}, {}}); }, 10},
      {"drop shadow", [](LayerEffects& fx) { fx.drop_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.6, 135, 5, 0, 5, true, {}}); }, 12},
      {"inner shadow", [](LayerEffects& fx) { fx.inner_shadows.push_back(Shadow{{0, 0, 0}, BlendMode::Multiply, 0.6, 135, 5, 0, 5, true, {}}); }, 2},
      {"outer glow", [](LayerEffects& fx) { fx.outer_glows.push_back(Glow{gold, BlendMode::Screen, 0.8, 0, 10, 0.5, false, false, {}, {}}); }, 12},
      {"inner glow", [](LayerEffects& fx) { fx.inner_glows.push_back(Glow{gold, BlendMode::Normal, 0.8, 0.2, 10, 0.5, false, false, {}, {}}); }, 2},
      {"bevel", [](LayerEffects& fx) {
         Bevel b;
         b.size = 10;
         fx.bevels.push_back(b);
       }, 2},
      {"emboss", [](LayerEffects& fx) {
         Bevel b;
         b.style = BevelStyle::Emboss, b.technique = BevelTechnique::ChiselHard, b.size = 6;
         fx.bevels.push_back(b);
       }, 8},
      {"satin", [](LayerEffects& fx) { fx.satins.push_back(Satin{ink, BlendMode::Multiply, 0.5, 19, 8, 10, true}); }, 2},
      {"no effect", [](LayerEffects&) {}, 2},
  };
  return all;
}

TEST(EffectsPreview, EveryEffectAtEveryOffsetAndScaleIsTheSaveShrunk) {
  constexpr std::uint32_t kWidth = 10240, kHeight = 2080;
  Scene s{kWidth, kHeight, {test::fill("paper", {246, 242, 232})}};
  struct Card {
    std::string name;
    double x0, y0, reach;
  };
  std::vector<Card> cards;
  // On whole pixels of every preview but 1/8.2 (80 document pixels apart), half a pixel off them,
  // and five off.
  for (const bool round_ends : {false, true})
    for (const double offset : {0.0, 0.5, 5.0})
      for (const Effect& e : effects()) {
        const auto i = static_cast<double>(cards.size());
        const double x0 = 80 + 720 * std::fmod(i, 14.0) + offset, y0 = 80 + 400 * std::floor(i / 14) + offset;
        auto picture = testing_support::card_picture(x0, y0, round_ends);
        Node n = test::pixel(e.name, std::move(picture.image), picture.left, picture.top);
        e.add(n.effects);
        s.nodes.push_back(std::move(n));
        cards.push_back({std::string(round_ends ? "round " : "") + e.name + " " + std::to_string(offset).substr(0, 3) + " px off", x0, y0,
                         e.reach});
      }
  const media::Image whole = compose(s).value();
  for (const double ratio : {2.0, 5.0, 8.0, 8.2, 10.0, 16.0}) {
    const auto long_side = static_cast<std::uint32_t>(std::lround(kWidth / ratio));
    ASSERT_FALSE(preview_uses_full_drawing(s, long_side));
    const media::Image preview = compose_preview(s, long_side).value();
    const std::vector<double> shrunk = testing_support::area_averaged(whole, preview.width(), preview.height());
    const double fx = double(preview.width()) / kWidth, fy = double(preview.height()) / kHeight;
    double worst = 0;
    std::string where;
    for (const Card& c : cards) {
      const auto a = testing_support::agreement(
          shrunk, preview, 16, static_cast<std::uint32_t>(std::floor((c.x0 - c.reach) * fx)),
          static_cast<std::uint32_t>(std::floor((c.y0 - c.reach) * fy)), static_cast<std::uint32_t>(std::ceil((c.x0 + 600 + c.reach) * fx)),
          static_cast<std::uint32_t>(std::ceil((c.y0 + 200 + c.reach) * fy)));
      EXPECT_LE(a.mean, 0.005) << c.name << " at 1/" << ratio;
      if (a.mean > worst) worst = a.mean, where = c.name;
    }
    std::printf("cards at 1/%.1f: at most %.4f (%s)\n", ratio, worst, where.c_str());
  }
}

}  // namespace
}  // namespace layers
