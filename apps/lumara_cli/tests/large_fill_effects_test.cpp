// Large prints and posters whose fills are kept in their settings and carry layer effects
// (testing/psd_fixtures/effect_fills.js) cost what their drawing needs: each opens, previews and
// saves with a peak at most two and a half times the same print's without its effects, and what
// `info` answers lies within half and twice that peak, whatever the fill (a gradient, one colour),
// the effect (a stroke of a colour or of a pattern, a shadow, a pattern overlay, seven at once) and
// its reach (a fill with a stroke or a shadow was drawn whole and counted far above it: two
// canvas-wide washes with a stroke at 12000 x 12000 were refused at 6.2 GB, seven on an A2 print at
// 4.9 GB, six shadowed panels at 8000 x 8000 at 6.0 GB; two washes of one colour with a 20 px
// stroke at 5.5 GB, two gradient washes with a 48 px or 96 px stroke at 6.7 to 6.8 GB; a wash with a
// pattern stroke was told 3.6 GB for a 1.7 GB peak). A run putting a small picture into the frame of
// a 15000 x 15000 document is let (it was refused at 4.3 GB for a run that peaks near 2.6 GB), and a
// small picture is placed into a 12000 x 12000 wash with a pattern stroke (refused at 4.1 GB). These
// run large drawings: ctest runs them one at a time, each taking the processors of several tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_run.hpp"

namespace {

using namespace lumara_cli_test;

class LargeFillEffects : public MeasuredRun {
 protected:
  void write(const std::string& doc, const std::string& verb, const std::string& args) {
    node("effect_fills.js", verb + " '" + (dir.path() / doc).string() + "' " + args);
  }
  static std::uint64_t mb(std::uint64_t bytes) { return bytes >> 20; }

  // A print with effects and the same print without them: the fixture's verb and arguments of each.
  struct Case {
    const char* what;
    const char* verb;
    const char* with;
    const char* without;
    const char* plain_verb = nullptr;  // the verb of the print without effects, where it differs
  };
  void expect_costs(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      write("with.psd", c.verb, c.with);
      write("without.psd", c.plain_verb ? c.plain_verb : c.verb, c.without);
      const std::uint64_t plain = drawn_peak("without.psd", "doc.save");
      const std::uint64_t saved = drawn_peak("with.psd", "doc.save"), previewed = drawn_peak("with.psd", "doc.render");
      const std::uint64_t told = answered("with.psd");
      std::printf("%s: save %llu MB, preview %llu MB, without effects %llu MB, answered %llu MB\n", c.what,
                  static_cast<unsigned long long>(mb(saved)), static_cast<unsigned long long>(mb(previewed)),
                  static_cast<unsigned long long>(mb(plain)), static_cast<unsigned long long>(mb(told)));
      EXPECT_LE(saved, plain * 5 / 2);
      EXPECT_LE(previewed, saved + saved / 4);
      EXPECT_GE(told, saved / 2);
      EXPECT_LE(told, saved * 2);
    }
  }
};

TEST_F(LargeFillEffects, PrintsOfFillsWithEffectsCostAboutWhatTheyCostWithoutThem) {
  expect_costs({
      {"two canvas-wide washes with a 20 px inside stroke at 12000 x 12000", "washes", "12000 12000 2 inside 20", "12000 12000 2 none"},
      {"seven such washes", "washes", "12000 12000 7 inside 20", "12000 12000 7 none"},
      {"six panels of 90 % with a drop shadow at 8000 x 8000", "panels", "8000 6", "8000 6 plain"},
      {"seven washes with a 3 px inside stroke on an A2 print", "washes", "4961 7016 7 inside 3", "4961 7016 7 none"},
  });
}

TEST_F(LargeFillEffects, PrintsOfFillsOfOneColourWithEffectsCostAboutWhatTheyCostWithoutThem) {
  expect_costs({
      {"two canvas-wide washes of one colour with a 20 px inside stroke at 12000 x 12000", "washes",
       "12000 12000 2 inside 20 colour", "12000 12000 2 none 3 colour"},
      {"six panels of one colour with a drop shadow at 8000 x 8000", "panels", "8000 6 colour", "8000 6 plain colour"},
  });
}

TEST_F(LargeFillEffects, WideStrokesCostAboutWhatNarrowOnesDo) {
  expect_costs({
      {"two canvas-wide washes with a 48 px inside stroke at 12000 x 12000", "washes", "12000 12000 2 inside 48", "12000 12000 2 none"},
      {"two canvas-wide washes with a 96 px outside stroke at 12000 x 12000", "washes", "12000 12000 2 outside 96", "12000 12000 2 none"},
  });
}

TEST_F(LargeFillEffects, PatternStrokesAndOverlaysCostAboutWhatOtherEffectsDo) {
  expect_costs({
      {"a canvas-wide wash with a 20 px pattern stroke at 12000 x 12000", "patterns", "12000 12000 1 33 stroke", "12000 12000 1 none",
       "washes"},
      {"a canvas-wide wash with a pattern overlay at 12000 x 12000", "patterns", "12000 12000 1 33 overlay", "12000 12000 1 none",
       "washes"},
  });
}

TEST_F(LargeFillEffects, SevenEffectsOnEachWashCostAboutWhatTheWashesDo) {
  expect_costs({
      {"seven washes each with seven effects of 3 px on an A2 print", "washes", "4961 7016 7 seven 3", "4961 7016 7 none"},
  });
}

TEST_F(LargeFillEffects, ASmallPictureIsPlacedIntoALargeWashWithAPatternStroke) {
  write("with.psd", "patterns", "12000 12000 1 33 stroke");
  write_picture("logo.png", 64, 48, {200, 100, 50});
  const std::uint64_t told = answered("with.psd");
  const std::string input = json{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", "with.psd"}}}}.dump() + "\n" +
                            json{{"id", 2}, {"method", "doc.place"}, {"params", {{"path", "logo.png"}}}}.dump() + "\n" +
                            json{{"id", 3}, {"method", "doc.save"}, {"params", {{"path", "placed.png"}}}}.dump() + "\n";
  std::string out;
  const std::uint64_t peak =
      peak_of({"serve", "--automation-read-root", dir.path().string(), "--automation-write-root", dir.path().string()}, input, &out);
  std::printf("placed and saved %llu MB, answered before %llu MB\n", static_cast<unsigned long long>(mb(peak)),
              static_cast<unsigned long long>(mb(told)));
  for (const char* answer : {R"("id":1,"ok":true)", R"("id":2,"ok":true)", R"("id":3,"ok":true)"})
    EXPECT_NE(out.find(answer), std::string::npos) << out;
}

TEST_F(LargeFillEffects, ARunPuttingAPictureInTheFrameOfALargeDocumentIsLet) {
  node("bare_frames.js", "png '" + (dir.path() / "photo.png").string() + "' 4000 4000");
  node("filled_frames.js", "frame '" + (dir.path() / "frame.psd").string() + "' 15000 1 '" + (dir.path() / "photo.png").string() + "'");
  write_picture("logo.png", 64, 48, {200, 100, 50});
  const std::uint64_t told = answered("frame.psd");
  std::string out;
  const std::uint64_t peak = peak_of({"run", "frame.psd", "--cmd", "layer.smartObjects.replaceContents", "--params",
                                      json{{"layer", 9}, {"path", "logo.png"}}.dump(), "--out", "out.psd"},
                                     {}, &out);
  std::printf("run %llu MB, answered %llu MB\n", static_cast<unsigned long long>(mb(peak)), static_cast<unsigned long long>(mb(told)));
  EXPECT_TRUE(fs::exists(dir.path() / "out.psd"));
  EXPECT_GE(told, peak / 2);
  EXPECT_LE(told, peak * 2);
}

}  // namespace
