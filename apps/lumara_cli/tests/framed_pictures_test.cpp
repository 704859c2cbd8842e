// Pictures drawn into frames of other sizes (smart objects that keep no stored pixels, and a
// session's placed picture, which covers the canvas): the picture's edge pixels reach the frame's
// edge, and only the frame's own edge is smoothed. Checked on every road a picture takes into a
// frame (the file's own drawing, `run … replaceContents`, `doc.place`, the preview at a few scales)
// against the picture drawn by a plain formula: the frame's inside is opaque and the picture's
// colour where it lies, its texels stretched or averaged.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "engine_run.hpp"
#include "profiled_documents.hpp"
#include "testing/framed_pictures.hpp"
#include "testing/shrunk_pictures.hpp"

namespace {

using namespace lumara_cli_test;
using namespace testing_support::framed;

// The backdrop of the posts bare_frames.js writes.
constexpr int kBackdrop[3] = {236, 230, 220};

struct Measure {
  // Of the RGB bytes' differences, 0..1: over the pixels the frame wholly covers, and over every
  // pixel about the frame, its edge's too.
  double inside = 0, about = 0;
  int largest_inside = 0, largest_about = 0;  // in levels
  std::size_t pixels = 0;                     // wholly covered
};

// `drawn` (a drawing over the backdrop of the posts, shrunk by `scale`) against the picture of
// w x h by the formula about the frame: each pixel the picture's colour at its centre (the edge
// texels' past them) over the backdrop by the part of it the frame covers. The inside is the
// pixels the frame covers wholly with `inset` pixels about them.
Measure measure(const media::Image& drawn, double scale, const Frame& f, std::uint32_t w, std::uint32_t h, bool across,
                int inset = 0) {
  Measure m;
  double lo_x = 1e300, lo_y = 1e300, hi_x = -1e300, hi_y = -1e300;
  for (const auto& c : frame_corners(f))
    lo_x = std::min(lo_x, c[0]), lo_y = std::min(lo_y, c[1]), hi_x = std::max(hi_x, c[0]), hi_y = std::max(hi_y, c[1]);
  const auto x0 = static_cast<std::uint32_t>(std::max(0.0, std::floor(lo_x * scale) - 2));
  const auto y0 = static_cast<std::uint32_t>(std::max(0.0, std::floor(lo_y * scale) - 2));
  const auto x1 = static_cast<std::uint32_t>(std::min<double>(drawn.width(), std::ceil(hi_x * scale) + 2));
  const auto y1 = static_cast<std::uint32_t>(std::min<double>(drawn.height(), std::ceil(hi_y * scale) + 2));
  double inside = 0, about = 0;
  std::size_t all = 0;
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      const double cover = coverage(f, x / scale, y / scale, (x + 1) / scale, (y + 1) / scale);
      const bool within = coverage(f, (x - inset) / scale, (y - inset) / scale, (x + 1 + inset) / scale, (y + 1 + inset) / scale) >= 1 - 1e-9;
      const auto [u, v] = frame_point(f, (x + 0.5) / scale, (y + 0.5) / scale);
      const auto colour = expected_colour(w, h, u, v, across);
      const std::uint8_t* p = drawn.at(x, y);
      for (int k = 0; k < 3; ++k) {
        const double e = std::abs(p[k] - (colour[k] * cover + kBackdrop[k] * (1 - cover)));
        about += e;
        m.largest_about = std::max(m.largest_about, static_cast<int>(std::lround(e)));
        if (!within) continue;
        inside += e;
        m.largest_inside = std::max(m.largest_inside, static_cast<int>(std::lround(e)));
      }
      ++all;
      if (within) ++m.pixels;
    }
  m.inside = m.pixels ? inside / (3.0 * m.pixels * 255) : 0;
  m.about = all ? about / (3.0 * all * 255) : 0;
  return m;
}

using Case = FramedCase;

class FramedPictures : public EngineRun, public ::testing::WithParamInterface<Case> {
 protected:
  media::Image saved(const std::string& doc, const char* method = "doc.save") {
    const auto a = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", doc}}}},
                          {{"id", 2}, {"method", method}, {"params", {{"path", "drawn.png"}}}}});
    EXPECT_EQ(a.size(), 2U);
    for (const auto& answer : a) EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
    auto png = media::decode_picture_bytes(dir.read("drawn.png"));
    EXPECT_TRUE(png);
    return png ? media::convert(std::move(png->image), 4) : media::Image(1, 1, 4);
  }

  // A post of `side` whose frame `f` embeds `picture`.
  void framed(const std::string& picture, const std::string& out, const Frame& f, int side = 1080) {
    char args[256];
    std::snprintf(args, sizeof args, "%.4f %.4f %.4f %.4f %.4f %d", f.left, f.top, f.width, f.height, f.degrees, side);
    node("bare_frames.js", "frame '" + (dir / picture).string() + "' '" + (dir / out).string() + "' " + args);
  }
};

// Drawn through the frames' bilinear sampling, or placed by a session and stretched the same way,
// the pictures are the formula to a level or two.
void expect_drawn(const Measure& m, const std::string& road) {
  std::printf("[ figure ] %s: inside %.4f (largest %d, %zu pixels), about the frame %.4f (largest %d)\n", road.c_str(),
              m.inside, m.largest_inside, m.pixels, m.about, m.largest_about);
  EXPECT_LE(m.inside, 0.002) << road;
  EXPECT_LE(m.largest_inside, 2) << road;
  EXPECT_LE(m.about, 0.002) << road;
  EXPECT_LE(m.largest_about, 3) << road;
}

TEST_P(FramedPictures, TheInsideOfTheFrameIsThePicture) {
  const Case& c = GetParam();
  dir.write("pic.png", *media::encode_png(picture_of(c.w, c.h, c.across)));
  // The file's own drawing and its preview, on a post of 1080 (drawn at 1024) and of 4096 (at a
  // quarter), the frame as large on either.
  for (const int side : {1080, 4096}) {
    const double k = side / 1080.0;
    const Frame f{c.frame.left * k, c.frame.top * k, c.frame.width * k, c.frame.height * k, c.frame.degrees};
    const std::string on = " on a post of " + std::to_string(side);
    framed("pic.png", "doc.psd", f, side);
    const media::Image save = saved("doc.psd");
    expect_drawn(measure(save, 1, f, c.w, c.h, c.across), "the file's own drawing" + on);
    // The preview is the drawing made small: the frame's inside, past the reach of the preview's
    // filter from its edge, the picture, and the frame's box the drawing shrunk by area.
    const media::Image preview = saved("doc.psd", "doc.render");
    const double scale = double(preview.width()) / side;
    const Measure m = measure(preview, scale, f, c.w, c.h, c.across, /*inset=*/3);
    std::printf("[ figure ] its preview%s: inside %.4f (largest %d, %zu pixels)\n", on.c_str(), m.inside, m.largest_inside, m.pixels);
    EXPECT_LE(m.inside, 0.002);
    EXPECT_LE(m.largest_inside, 2);
    const auto corners = frame_corners(f);
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    for (const auto& p : corners) x0 = std::min(x0, p[0]), y0 = std::min(y0, p[1]), x1 = std::max(x1, p[0]), y1 = std::max(y1, p[1]);
    const auto shrunk = testing_support::area_averaged(save, preview.width(), preview.height());
    const auto agree = testing_support::agreement(shrunk, preview, 32, static_cast<std::uint32_t>(std::floor(x0 * scale)),
                                                  static_cast<std::uint32_t>(std::floor(y0 * scale)),
                                                  static_cast<std::uint32_t>(std::ceil(x1 * scale)),
                                                  static_cast<std::uint32_t>(std::ceil(y1 * scale)));
    EXPECT_LE(agree.mean, 0.008) << "the preview against the drawing shrunk by area over the frame's box" << on;
  }
  // A frame of another picture given this one by a run.
  dir.write("other.png", *media::encode_png(picture_of(7, 5)));
  framed("other.png", "old.psd", c.frame);
  const ProgramRun r = run({"run", "old.psd", "--cmd", "layer.smartObjects.replaceContents", "--params",
                            json{{"layer", 5}, {"path", "pic.png"}}.dump(), "--out", "new.psd"});
  ASSERT_EQ(r.code, 0) << r.err;
  expect_drawn(measure(saved("new.psd"), 1, c.frame, c.w, c.h, c.across), "replaced by a run");
  // A session's picture placed over a document of the frame's size, which it covers (cut to the
  // document where its proportions are not the document's).
  const auto cw = static_cast<std::uint32_t>(std::lround(c.frame.width)), ch = static_cast<std::uint32_t>(std::lround(c.frame.height));
  dir.write("canvas.psd", one_layer_document(cw, ch, false, 8, std::nullopt));
  const auto placed = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", "canvas.psd"}}}},
                             {{"id", 2}, {"method", "doc.place"}, {"params", {{"path", "pic.png"}}}},
                             {{"id", 3}, {"method", "doc.save"}, {"params", {{"path", "drawn.png"}}}}});
  ASSERT_EQ(placed.size(), 3U);
  for (const auto& answer : placed) ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
  auto png = media::decode_picture_bytes(dir.read("drawn.png"));
  ASSERT_TRUE(png);
  const double s = std::max(double(cw) / c.w, double(ch) / c.h);
  const Frame covering{(cw - c.w * s) / 2, (ch - c.h * s) / 2, c.w * s, c.h * s, 0};
  expect_drawn(measure(media::convert(std::move(png->image), 4), 1, covering, c.w, c.h, c.across), "placed by a session");
}

// A few texels of colours far apart, placed over a canvas two hundred times their size: each pixel
// is the two texels about its centre mixed by its distance from theirs, the edge texels' colours
// held out to the canvas's edges, never a colour outside the two it lies between.
TEST_F(EngineRun, APlacedPictureOfFewTexelsIsStretchedBetweenTheirCentres) {
  struct Placing {
    std::uint32_t pw, ph, cw, ch;
  };
  const std::uint8_t colours[][3] = {{250, 0, 0}, {255, 230, 0}, {0, 200, 40}, {20, 20, 255}, {255, 0, 255}, {240, 240, 240}, {30, 30, 30}};
  for (const Placing p : {Placing{7, 1, 1400, 200}, Placing{1, 5, 200, 1000}, Placing{2, 2, 400, 400}}) {
    const std::string on = std::to_string(p.pw) + "x" + std::to_string(p.ph) + " over " + std::to_string(p.cw) + "x" + std::to_string(p.ch);
    media::Image pic(p.pw, p.ph, 3);
    for (std::uint32_t i = 0; i < p.pw * p.ph; ++i) std::copy_n(colours[i % 7], 3, pic.at(i % p.pw, i / p.pw));
    dir.write("pic.png", *media::encode_png(pic));
    dir.write("canvas.psd", one_layer_document(p.cw, p.ch, false, 8, std::nullopt));
    const auto a = serve({{{"id", 1}, {"method", "doc.open"}, {"params", {{"path", "canvas.psd"}}}},
                          {{"id", 2}, {"method", "doc.place"}, {"params", {{"path", "pic.png"}}}},
                          {{"id", 3}, {"method", "doc.save"}, {"params", {{"path", "drawn.png"}}}}});
    ASSERT_EQ(a.size(), 3U) << on;
    for (const auto& answer : a) ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    auto png = media::decode_picture_bytes(dir.read("drawn.png"));
    ASSERT_TRUE(png) << on;
    const media::Image drawn = media::convert(std::move(png->image), 4);
    ASSERT_EQ(drawn.width(), p.cw);
    const double s = double(p.cw) / p.pw;  // the same down: each case covers the canvas exactly
    // Where a canvas coordinate lands between texel centres: the lower texel and the weight of the next.
    const auto between = [s](std::uint32_t x, std::uint32_t n) {
      const double t = std::clamp((x + 0.5) / s - 0.5, 0.0, n - 1.0);
      const auto i = std::min<std::uint32_t>(static_cast<std::uint32_t>(t), n - 1);
      return std::pair{i, t - i};
    };
    double sum = 0;
    int largest = 0;
    for (std::uint32_t y = 0; y < p.ch; ++y)
      for (std::uint32_t x = 0; x < p.cw; ++x) {
        const auto [i, fx] = between(x, p.pw);
        const auto [j, fy] = between(y, p.ph);
        const auto texel = [&](std::uint32_t u, std::uint32_t v, int k) {
          return double(pic.at(std::min(u, p.pw - 1), std::min(v, p.ph - 1))[k]);
        };
        for (int k = 0; k < 3; ++k) {
          const double e = (texel(i, j, k) * (1 - fx) + texel(i + 1, j, k) * fx) * (1 - fy) +
                           (texel(i, j + 1, k) * (1 - fx) + texel(i + 1, j + 1, k) * fx) * fy;
          const double d = std::abs(drawn.at(x, y)[k] - e);
          sum += d;
          largest = std::max(largest, static_cast<int>(std::lround(d)));
        }
      }
    const double mean = sum / (3.0 * p.cw * p.ch * 255);
    std::printf("[ figure ] placed %s: %.4f (largest %d levels)\n", on.c_str(), mean, largest);
    EXPECT_LE(mean, 0.002) << on;
    EXPECT_LE(largest, 2) << on;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FramedPictures, ::testing::ValuesIn(kFramedCases));

}  // namespace
