// Previews of layers with effects are their saves made small, card by card. The banners of
// testing/psd_fixtures/effect_cards.js (grey cards, each with one kind of effect, an effects block
// with none and one whose effect is switched off among them) are opened in a session and drawn both
// ways the studio asks for them; in the box of each card and of what its effects draw, the preview
// (a tenth of one banner, on cards 5 pixels off its pixels, and a sixteenth of the other, on cards
// on whole document pixels between its pixels) lies within 0.005 of the save shrunk by area.
// (Drawn from the shrunk card's own pixels, the strokes lay 0.017 to 0.029 off it at a tenth.)

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine_run.hpp"
#include "testing/shrunk_pictures.hpp"

namespace {

using namespace lumara_cli_test;

TEST_F(EngineRun, APreviewOfCardsWithEffectsIsTheirSaveShrunkCardByCard) {
  const json cases = written_cases("effect_cards.js", "write");
  const auto drawn = saved_and_previewed(cases);
  ASSERT_FALSE(drawn.empty());
  for (const auto& [file, list] : cases.items()) {
    SCOPED_TRACE(file);
    const auto& drawings = drawn.at(file);
    for (const auto& c : list) {
      const std::string name = c.at("name").get<std::string>();
      // Every preview pixel the card and its effects touch.
      const auto a = drawings.in_box(c.at("box").get<std::vector<double>>(), false);
      std::printf("%s, %s: %.4f\n", file.c_str(), name.c_str(), a.mean);
      EXPECT_LE(a.mean, 0.005) << name;
    }
  }
}

}  // namespace
