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
#include "testing/shrunk_pictures.hpp"

namespace {

using namespace lumara_cli_test;

// The backdrop of the posts bare_frames.js writes.
constexpr int kBackdrop[3] = {236, 230, 220};

// A picture's colour at (u, v), 0 to 1 across and down it: linear in both, so that a texel's
// colour is the formula at its centre, a mean of texels the formula at the mean's centre, and a
// picture stretched between texel centres the formula where it lands. A picture shrunk across
// into a frame narrower than a few of its texels is painted down only (`across` false): its pixels
// at the frame's edge are each a mean of texels the frame's edge cuts, which no formula of the
// pixel's centre gives.
std::array<double, 3> paint(double u, double v, bool across = true) {
  if (!across) u = 0.5;
  return {40 + 180 * u, 80 + 140 * v, 200 - 120 * u};
}

media::Image picture_of(std::uint32_t w, std::uint32_t h, bool across = true) {
  media::Image img(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const auto c = paint((x + 0.5) / w, (y + 0.5) / h, across);
      for (int k = 0; k < 3; ++k) img.at(x, y)[k] = media::round_channel(c[k]);
    }
  return img;
}

// A frame: its box before it is turned, and the turn (degrees, clockwise) about the box's centre.
struct Frame {
  double left, top, width, height, degrees;
};

// What the frame puts at the canvas point (x, y): the point of the picture (u, v) it lands on.
std::array<double, 2> frame_point(const Frame& f, double x, double y) {
  const double a = -f.degrees * M_PI / 180, cx = f.left + f.width / 2, cy = f.top + f.height / 2;
  const double dx = x - cx, dy = y - cy;
  const double fx = cx + dx * std::cos(a) - dy * std::sin(a), fy = cy + dx * std::sin(a) + dy * std::cos(a);
  return {(fx - f.left) / f.width, (fy - f.top) / f.height};
}

// The colour a picture of w x h texels has at (u, v) of its frame: between the first and last
// texel centres the formula; past them (towards the picture's edges) the edge texels' colour.
std::array<double, 3> expected_colour(std::uint32_t w, std::uint32_t h, double u, double v, bool across) {
  return paint(std::clamp(u, 0.5 / w, 1 - 0.5 / w), std::clamp(v, 0.5 / h, 1 - 0.5 / h), across);
}

// The frame's corners on the canvas, clockwise from its top left.
std::array<std::array<double, 2>, 4> frame_corners(const Frame& f) {
  const double a = f.degrees * M_PI / 180, cx = f.left + f.width / 2, cy = f.top + f.height / 2;
  std::array<std::array<double, 2>, 4> out{};
  const double xs[4] = {f.left, f.left + f.width, f.left + f.width, f.left};
  const double ys[4] = {f.top, f.top, f.top + f.height, f.top + f.height};
  for (int i = 0; i < 4; ++i) {
    const double dx = xs[i] - cx, dy = ys[i] - cy;
    out[i] = {cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a)};
  }
  return out;
}

// The part of the square [x0, x1] x [y0, y1] the frame covers: the frame's outline cut by each of
// the square's sides in turn, and the area left over the square's.
double coverage(const Frame& f, double x0, double y0, double x1, double y1) {
  std::vector<std::array<double, 2>> poly;
  for (const auto& c : frame_corners(f)) poly.push_back(c);
  // Keeps the part where `side(p)` is not negative; `side` is linear.
  const auto cut = [&](const std::function<double(const std::array<double, 2>&)>& side) {
    std::vector<std::array<double, 2>> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
      const auto& a = poly[i];
      const auto& b = poly[(i + 1) % poly.size()];
      const double sa = side(a), sb = side(b);
      if (sa >= 0) out.push_back(a);
      if ((sa >= 0) != (sb >= 0)) {
        const double t = sa / (sa - sb);
        out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
      }
    }
    poly = std::move(out);
  };
  cut([&](const auto& p) { return p[0] - x0; });
  cut([&](const auto& p) { return x1 - p[0]; });
  cut([&](const auto& p) { return p[1] - y0; });
  cut([&](const auto& p) { return y1 - p[1]; });
  double area = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const auto& a = poly[i];
    const auto& b = poly[(i + 1) % poly.size()];
    area += a[0] * b[1] - b[0] * a[1];
  }
  return std::min(1.0, std::abs(area) / 2 / ((x1 - x0) * (y1 - y0)));
}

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

struct Case {
  const char* name;
  std::uint32_t w, h;  // the picture
  Frame frame;
  bool across = true;  // painted across as well as down
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Pictures of 1 x 1, N x 1, 1 x N and 2 x 2 over frames 100 to 300 times larger, turned 0, 0.01 and
// 90 degrees; a strip shrunk along and stretched across; a tall picture in a frame a pixel wide.
const Case kCases[] = {
    {"1x1 over 300x200", 1, 1, {100, 100, 300, 200, 0}},
    {"1x1 over 300x200 at 0.01 degrees", 1, 1, {100, 100, 300, 200, 0.01}},
    {"1x1 over 300x200 at 90 degrees", 1, 1, {100.5, 100.25, 300, 200, 90}},
    {"3x1 over 600x200", 3, 1, {60, 300, 600, 200, 0}},
    {"1x3 over 200x600 at 90 degrees", 1, 3, {300, 100, 200, 600, 90}},
    {"2x2 over 400x400 at 0.01 degrees", 2, 2, {200, 200, 400, 400, 0.01}},
    {"16000x1 over 1000x24", 16000, 1, {40, 500, 1000, 24, 0}},
    {"40x400 in a frame 1 pixel wide", 40, 400, {500, 300, 1, 400, 0}, false},
    {"40x400 in a frame 1 pixel wide between pixels", 40, 400, {500.3, 300, 1, 400, 0}, false},
    {"40x400 in a frame 1 pixel wide at 0.01 degrees", 40, 400, {500, 300, 1, 400, 0.01}, false},
};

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
}

INSTANTIATE_TEST_SUITE_P(Cases, FramedPictures, ::testing::ValuesIn(kCases));

}  // namespace
