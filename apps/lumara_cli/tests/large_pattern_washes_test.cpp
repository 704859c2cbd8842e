// Prints of canvas-wide pattern fills of one large tile (testing/psd_fixtures/effect_fills.js
// patterns: a tile of 2048 x 2048 texels at 30 %, each fill at a phase of its own) cost about what
// one such fill does, turned or upright: what is made of the tile at one scale and turn (its sums,
// its means over a pixel's footprint) is made once and read by every fill drawing it, and `info`
// answers within half and twice the peak. Each fill made its own: seven washes at 12000 x 12000
// peaked at 1.5 (turned 33 degrees) and 1.85 (upright) times one wash's and were answered 2.1 GB.
// Fills of tiles of their own at scales and turns of their own keep tables of their own, and are
// answered so. These draw prints of a gigabyte: ctest runs them one at a time.

#include <gtest/gtest.h>

#include <string>

#include "engine_run.hpp"

namespace {

using namespace lumara_cli_test;

class LargePatternWashes : public MeasuredRun {
 protected:
  void write(const std::string& doc, const std::string& args) {
    node("effect_fills.js", "patterns '" + (dir.path() / doc).string() + "' 12000 12000 " + args);
  }
  static unsigned long long mb(std::uint64_t bytes) { return bytes >> 20; }
};

TEST_F(LargePatternWashes, SevenWashesOfOneTileCostAboutWhatOneDoes) {
  std::uint64_t seven_upright = 0, seven_turned = 0, png_upright = 0, png_turned = 0;
  for (const char* angle : {"0", "33"}) {
    SCOPED_TRACE(std::string("turned ") + angle);
    write("one.psd", std::string("1 ") + angle + " 2048 30");
    write("seven.psd", std::string("7 ") + angle + " 2048 30");
    const std::uint64_t one = drawn_peak("one.psd", "doc.save"), seven = drawn_peak("seven.psd", "doc.save");
    const std::uint64_t told = answered("seven.psd");
    std::printf("turned %s: one wash %llu MB, seven %llu MB, answered %llu MB\n", angle, mb(one), mb(seven), mb(told));
    // The seven's picture is a little larger to encode than the one's: a fifth more for that.
    EXPECT_LE(seven, one + one / 5);
    EXPECT_GE(told, seven / 2);
    EXPECT_LE(told, seven * 2);
    (angle[0] == '0' ? seven_upright : seven_turned) = seven;
    (angle[0] == '0' ? png_upright : png_turned) = fs::file_size(dir.path() / "seven.psd.doc.save.png");
  }
  // The turned washes' picture encodes to three times the upright's (254 MB against 77 MB), held
  // once as it is written (in its compressed pieces, never joined in one string besides): the
  // turned save costs the upright's and what more its file takes, about once.
  std::printf("PNG: upright %llu MB, turned %llu MB\n", mb(png_upright), mb(png_turned));
  ASSERT_GT(png_turned, png_upright);
  EXPECT_LE(seven_turned, seven_upright + (png_turned - png_upright) * 5 / 4 + (std::uint64_t{32} << 20));
  EXPECT_LE(seven_turned, seven_upright + seven_upright * 2 / 5);
}

TEST_F(LargePatternWashes, WashesOfTilesScalesAndTurnsOfTheirOwnAreAnsweredWhatTheyHold) {
  write("mixed.psd", "7 33 512 20 mixed");
  const std::uint64_t saved = drawn_peak("mixed.psd", "doc.save"), previewed = drawn_peak("mixed.psd", "doc.render");
  const std::uint64_t told = answered("mixed.psd");
  std::printf("mixed: save %llu MB, preview %llu MB, answered %llu MB\n", mb(saved), mb(previewed), mb(told));
  EXPECT_GE(told, saved / 2);
  EXPECT_LE(told, saved * 2);
  EXPECT_LE(previewed, saved + saved / 4);
}

}  // namespace
