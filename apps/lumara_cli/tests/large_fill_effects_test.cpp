// Large prints and posters whose fills are kept in their settings and carry layer effects
// (testing/psd_fixtures/effect_fills.js) cost what their drawing needs: each opens, previews and
// saves with a peak at most two and a half times the same print's without its effects, and what
// `info` answers lies within half and twice that peak (a fill with a stroke or a shadow was drawn
// whole and counted far above it: two canvas-wide washes with a stroke at 12000 x 12000 were
// refused at 6.2 GB, seven on an A2 print at 4.9 GB, six shadowed panels at 8000 x 8000 at 6.0 GB).
// A run putting a small picture into the frame of a 15000 x 15000 document is let (it was refused
// at 4.3 GB for a run that peaks near 2.6 GB). These run large drawings: ctest runs them one at a
// time, each taking the processors of several tests.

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
};

TEST_F(LargeFillEffects, PrintsOfFillsWithEffectsCostAboutWhatTheyCostWithoutThem) {
  struct Case {
    const char* what;
    const char* verb;
    const char* with, *without;  // the fixture's arguments with the effects and without them
  };
  const Case cases[] = {
      {"two canvas-wide washes with a 20 px inside stroke at 12000 x 12000", "washes", "12000 12000 2 inside 20", "12000 12000 2 none"},
      {"seven such washes", "washes", "12000 12000 7 inside 20", "12000 12000 7 none"},
      {"six panels of 90 % with a drop shadow at 8000 x 8000", "panels", "8000 6", "8000 6 plain"},
      {"seven washes with a 3 px inside stroke on an A2 print", "washes", "4961 7016 7 inside 3", "4961 7016 7 none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("with.psd", c.verb, c.with);
    write("without.psd", c.verb, c.without);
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
