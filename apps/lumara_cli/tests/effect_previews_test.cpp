// Previews of layers with effects are their saves made small, card by card. The banners of
// testing/psd_fixtures/effect_cards.js (grey cards, each with one kind of effect, an effects block
// with none and one whose effect is switched off among them) are opened in a session and drawn both
// ways the studio asks for them; in the box of each card and of what its effects draw, the preview
// (a tenth of one banner, on cards 5 pixels off its pixels, and a sixteenth of the other, on cards
// on whole document pixels between its pixels) lies within 0.005 of the save shrunk by area.
// (Drawn from the shrunk card's own pixels, the strokes lay 0.017 to 0.029 off it at a tenth.)

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine_run.hpp"
#include "testing/shrunk_pictures.hpp"

namespace {

using namespace lumara_cli_test;

TEST_F(EngineRun, APreviewOfCardsWithEffectsIsTheirSaveShrunkCardByCard) {
  node("effect_cards.js", "write '" + dir.path().string() + "'");
  std::ifstream in(dir.path() / "cases.json");
  const json cases = json::parse(in, nullptr, false);
  ASSERT_TRUE(cases.is_object());
  std::vector<json> requests;
  int id = 0;
  for (const auto& [file, list] : cases.items()) {
    requests.push_back({{"id", ++id}, {"method", "doc.open"}, {"params", {{"path", file}}}});
    requests.push_back({{"id", ++id}, {"method", "doc.save"}, {"params", {{"path", file + ".save.png"}}}});
    requests.push_back({{"id", ++id}, {"method", "doc.render"}, {"params", {{"path", file + ".render.png"}}}});
  }
  const auto answers = serve(requests);
  ASSERT_EQ(answers.size(), requests.size());
  for (const auto& a : answers) ASSERT_TRUE(a.value("ok", false)) << a.dump();
  for (const auto& [file, list] : cases.items()) {
    SCOPED_TRACE(file);
    auto save = media::decode_picture_bytes(dir.read(file + ".save.png"));
    auto render = media::decode_picture_bytes(dir.read(file + ".render.png"));
    ASSERT_TRUE(save && render);
    const media::Image whole = media::convert(std::move(save->image), 4), preview = media::convert(std::move(render->image), 4);
    const std::vector<double> shrunk = testing_support::area_averaged(whole, preview.width(), preview.height());
    const double fx = double(preview.width()) / whole.width(), fy = double(preview.height()) / whole.height();
    for (const auto& c : list) {
      const std::string name = c.at("name").get<std::string>();
      // Every preview pixel the card and its effects touch.
      const auto box = c.at("box").get<std::vector<double>>();
      const auto from = [](double v, double f) { return static_cast<std::uint32_t>(std::max(0.0, std::floor(v * f))); };
      const auto to = [](double v, double f) { return static_cast<std::uint32_t>(std::ceil(v * f)); };
      const auto a = testing_support::agreement(shrunk, preview, 16, from(box[0], fx), from(box[1], fy), to(box[2], fx), to(box[3], fy));
      std::printf("%s, %s: %.4f\n", file.c_str(), name.c_str(), a.mean);
      EXPECT_LE(a.mean, 0.005) << name;
    }
  }
}

}  // namespace
