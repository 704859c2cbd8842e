// Fills kept in their settings over the whole canvas cost what their drawing needs: prints of
// testing/psd_fixtures/canvas_fills.js (seven gradient washes at half opacity over the paper,
// seven gradient fill layers, seven small shapes whose inverted paths leave them the canvas) open,
// preview and save with a peak at most half as much again as the same print's paper alone, and
// `info` answers at least half of that peak (each fill was drawn and told as a picture of the
// canvas: at 12000 x 12000 such prints were refused, 4.3 to 5.3 GB over the limit of 4.0 GB). A
// pattern's sums that only the preview makes are counted in what `info` answers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_run.hpp"

namespace {

using namespace lumara_cli_test;

using CanvasFills = MeasuredRun;

TEST_F(CanvasFills, APrintOfFillsOverTheCanvasCostsAboutWhatItsPaperDoes) {
  const std::string size = "4000 4000";
  node("canvas_fills.js", "print '" + (dir.path() / "paper.psd").string() + "' " + size + " washes 0 plain");
  const std::uint64_t paper = drawn_peak("paper.psd", "doc.save");
  for (const std::string kind : {"washes", "fills", "inverted"}) {
    SCOPED_TRACE(kind);
    const std::string doc = kind + ".psd";
    node("canvas_fills.js", "print '" + (dir.path() / doc).string() + "' " + size + " " + kind + " 7");
    const std::uint64_t saved = drawn_peak(doc, "doc.save"), previewed = drawn_peak(doc, "doc.render");
    const std::uint64_t told = answered(doc);
    std::printf("%s: save %llu MB, preview %llu MB, paper %llu MB, answered %llu MB\n", kind.c_str(),
                static_cast<unsigned long long>(saved >> 20), static_cast<unsigned long long>(previewed >> 20),
                static_cast<unsigned long long>(paper >> 20), static_cast<unsigned long long>(told >> 20));
    EXPECT_LE(saved, paper + paper / 2);
    EXPECT_LE(previewed, saved);
    EXPECT_GE(told, saved / 2);
  }
}

// A post of 2400 x 1500 filled with a tile of 2048 x 2048 texels at 40 %: its full size reads each
// pixel's texels, its preview at 0.43 draws from the tile's sums (134 MB); what `info` answers is
// at least half of what opening and previewing it holds (the sums were left out: 78 MB answered,
// 197 MB held).
TEST_F(CanvasFills, APatternsSumsMadeForThePreviewAreAnswered) {
  node("canvas_fills.js", "tile '" + (dir.path() / "tiled.psd").string() + "' 2400 1500 2048 40");
  const std::uint64_t previewed = drawn_peak("tiled.psd", "doc.render"), told = answered("tiled.psd");
  std::printf("preview %llu MB, answered %llu MB\n", static_cast<unsigned long long>(previewed >> 20),
              static_cast<unsigned long long>(told >> 20));
  EXPECT_GE(told, previewed / 2);
  EXPECT_GE(told, std::uint64_t{32} * 2049 * 2049);
}

}  // namespace
