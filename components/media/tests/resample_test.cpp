// A window of a resampled picture: the same samples as resampling the whole picture and cutting
// the window out, from work that follows the window; a picture resampled in bands of rows on
// several threads: the same samples as on one.

#include "media/resample.hpp"

#include "resample.hpp"
#include "core/parallel_for.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <cstring>
#include <vector>

#include "pictures.hpp"

using namespace media_test;
using media::Filter;
using media::Image;
using media::PixelRect;
using media::ScaledWindow;

namespace {

// Colour and alpha that change from pixel to pixel, so that a tap off by one shows.
Image busy(std::uint32_t w, std::uint32_t h, std::uint8_t ch) {
  return draw(w, h, ch, [](std::uint32_t x, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(x * 37 + y * 5), static_cast<std::uint8_t>(y * 23 + x),
                                       static_cast<std::uint8_t>((x * y) % 251),
                                       static_cast<std::uint8_t>(x % 3 == 0 ? 40 + y % 7 : 255)};
  });
}

}  // namespace

TEST(ResizeWindow, IsTheWholeResizeCropped) {
  struct Case {
    std::uint32_t pw, ph, sw, sh;
    PixelRect window;
    std::uint8_t ch;
  };
  const Case cases[] = {
      {40, 30, 27, 20, {3, 0, 20, 20}, 4},     // shrunk by a fraction, cut left and right
      {30, 40, 25, 33, {0, 11, 25, 10}, 4},    // cut top and bottom
      {8, 6, 67, 50, {8, 0, 50, 50}, 4},       // enlarged
      {64, 48, 64, 48, {5, 7, 30, 20}, 4},     // the same size: a crop
      {64, 48, 64, 20, {10, 0, 40, 20}, 4},    // the same width, shrunk height
      {400, 300, 12, 9, {2, 0, 7, 9}, 4},      // shrunk a lot
      {5, 5, 300, 300, {0, 149, 300, 2}, 4},   // a thin strip
      {50, 40, 33, 27, {20, 15, 13, 12}, 4},   // the far corner
      {50, 40, 33, 27, {4, 3, 20, 20}, 3},     // no alpha
      {50, 40, 71, 57, {9, 9, 40, 30}, 2},     // grey and alpha
      {50, 40, 71, 57, {9, 9, 40, 30}, 1},     // grey
  };
  for (const Filter f : {Filter::Lanczos3, Filter::Triangle})
    for (const auto& c : cases) {
      const Image pic = busy(c.pw, c.ph, c.ch);
      const Image want = media::crop(media::resize(pic, c.sw, c.sh, f), c.window);
      const Image got = media::resize_window(pic, {c.sw, c.sh, c.window.x, c.window.y, c.window.width, c.window.height}, f);
      ASSERT_EQ(got.width(), c.window.width);
      ASSERT_EQ(got.height(), c.window.height);
      ASSERT_EQ(got.channels(), c.ch);
      EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size_bytes()), 0)
          << c.pw << "x" << c.ph << " to " << c.sw << "x" << c.sh << " at " << c.window.x << "," << c.window.y;
    }
}

TEST(ResizeWindow, WorksAndHoldsWhatTheWindowNeedsNotTheScaledSize) {
  // A 4 x 4 picture scaled to 30000 x 30000 for one row of it: a few rows of four pixels.
  const Image pic = busy(4, 4, 4);
  std::uint64_t held = 0;
  const Image row = media::resize_window(pic, {30000, 30000, 0, 15000, 30000, 1}, Filter::Lanczos3, &held);
  EXPECT_EQ(row.width(), 30000u);
  EXPECT_EQ(row.height(), 1u);
  EXPECT_GT(held, 0u);
  EXPECT_LE(held, 16u * 4u);
  // A picture ten billion pixels tall once scaled: its middle row is its middle row.
  const Image column = draw(1, 3, 3, [](std::uint32_t, std::uint32_t y) {
    return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(y * 100), 0, 0, 0};
  });
  const Image middle = media::resize_window(column, {3'000'000'000ULL, 9'000'000'000ULL, 0, 4'500'000'000ULL, 2, 1},
                                            Filter::Lanczos3, &held);
  ASSERT_EQ(middle.width(), 2u);
  EXPECT_EQ(px(middle, 0, 0)[0], 100);
  EXPECT_EQ(px(middle, 1, 0)[0], 100);
  // A shrink reads only the part of each source row its window reaches.
  const Image wide = busy(2000, 10, 4);
  media::resize_window(wide, {1000, 5, 0, 0, 10, 5}, Filter::Lanczos3, &held);
  EXPECT_LE(held, 20u * 40u);
  // However far a picture is shrunk, its rows are summed into a few rows, not held for the taps.
  const Image tall = busy(300, 2400, 1);
  media::resize_window(tall, {3, 24, 0, 0, 3, 24}, Filter::Lanczos3, &held);
  EXPECT_LE(held, 10u * 300u);
}

TEST(ResizeWindow, ClipsTheWindowToTheScaledPicture) {
  const Image pic = busy(20, 20, 4);
  const Image got = media::resize_window(pic, {10, 10, 6, 8, 10, 10}, Filter::Lanczos3);
  EXPECT_EQ(got.width(), 4u);
  EXPECT_EQ(got.height(), 2u);
  const Image want = media::crop(media::resize(pic, 10, 10, Filter::Lanczos3), {6, 8, 4, 2});
  EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size_bytes()), 0);
  EXPECT_TRUE(media::resize_window(pic, {10, 10, 10, 0, 5, 5}, Filter::Lanczos3).empty());
  EXPECT_TRUE(media::resize_window(Image(), {10, 10, 0, 0, 5, 5}, Filter::Lanczos3).empty());
}

// A resize made in bands of rows on several threads is the one made on one thread, sample for
// sample, shrunk and enlarged, with and without alpha, and where a band is a few rows.
TEST(Resize, IsTheSameOnAnyNumberOfThreads) {
  struct Case {
    std::uint32_t pw, ph, w, h;
    std::uint8_t ch;
  };
  const Case cases[] = {
      {1080, 1350, 819, 1024, 4},  // a preview
      {1080, 1350, 819, 1024, 3},
      {300, 200, 701, 467, 4},     // enlarged
      {640, 480, 641, 479, 3},     // one side up, one down
      {2000, 90, 1000, 70, 4},     // a band of a few rows
      {257, 1000, 400, 333, 2},
      {500, 500, 300, 300, 1},
  };
  for (const Filter f : {Filter::Lanczos3, Filter::Triangle})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.pw) + "x" + std::to_string(c.ph) + " to " + std::to_string(c.w) + "x" +
                   std::to_string(c.h) + ", " + std::to_string(c.ch) + " channels");
      const Image pic = busy(c.pw, c.ph, c.ch);
      const PixelRect all{0, 0, c.pw, c.ph};
      const Image one = media::resize_region(pic, all, c.w, c.h, f, 1);
      for (unsigned threads : {2U, 3U, 8U}) {
        const Image many = media::resize_region(pic, all, c.w, c.h, f, threads);
        EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size_bytes()), 0) << threads << " threads";
      }
      const Image dflt = media::resize(pic, c.w, c.h, f);
      EXPECT_EQ(std::memcmp(dflt.data(), one.data(), one.size_bytes()), 0) << "resize";
    }
}

namespace {

// Lanczos-3 resampling written out plainly in doubles: each output sample the normalised kernel's
// weights over the source (premultiplied by alpha), as `resize` defines it: enlarged, the kernel's
// weights past the picture's edges fall on its edge samples.
Image lanczos_by_hand(const Image& pic, std::uint32_t w, std::uint32_t h) {
  const auto weights = [](std::uint32_t in, std::uint32_t out, std::uint32_t i) {
    const double scale = double(in) / out, f = std::max(1.0, scale);
    const double centre = (i + 0.5) * scale;
    const auto sinc = [](double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); };
    std::vector<double> wt(in, 0.0);
    double total = 0;
    // Enlarged, the samples past the edges are the edge samples; shrunk, only those inside count.
    const int reach = scale < 1 ? 4 : 0;
    for (int j = -reach; j < static_cast<int>(in) + reach; ++j) {
      const double x = std::fabs((j + 0.5 - centre) / f);
      if (x >= 3) continue;
      const double k = sinc(x) * sinc(x / 3);
      wt[static_cast<std::size_t>(std::clamp(j, 0, static_cast<int>(in) - 1))] += k;
      total += k;
    }
    for (double& v : wt) v /= total;
    return wt;
  };
  const std::uint8_t ch = pic.channels();
  Image out(w, h, ch);
  for (std::uint32_t oy = 0; oy < h; ++oy) {
    const auto wy = weights(pic.height(), h, oy);
    for (std::uint32_t ox = 0; ox < w; ++ox) {
      const auto wx = weights(pic.width(), w, ox);
      double s[4] = {0, 0, 0, 0};
      for (std::uint32_t y = 0; y < pic.height(); ++y) {
        if (wy[y] == 0) continue;
        for (std::uint32_t x = 0; x < pic.width(); ++x) {
          if (wx[x] == 0) continue;
          const std::uint8_t* p = pic.at(x, y);
          const double a = ch == 4 ? p[3] / 255.0 : 1.0;
          for (std::uint8_t c = 0; c < ch; ++c) s[c] += wy[y] * wx[x] * (c < 3 && ch == 4 ? p[c] * a : p[c]);
        }
      }
      const auto to8 = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
      std::uint8_t* d = out.at(ox, oy);
      const std::uint8_t alpha = ch == 4 ? to8(s[3]) : 255;
      for (std::uint8_t c = 0; c < ch; ++c)
        d[c] = ch == 4 && c < 3 ? (alpha == 0 ? 0 : to8(s[c] * 255.0 / s[3])) : to8(s[c]);
    }
  }
  return out;
}

}  // namespace

// Parts of a picture that are zeros (transparent, or black without alpha) add nothing to its
// resampled samples and are skipped: a picture whose content moves from side to side between rows
// of zeros resamples as the plain sums say it should, each sample within one of them, and whatever
// only zeros reach is zeros.
TEST(Resize, SkipsNoneOfWhatTheZerosOfAPictureLeaveAround) {
  for (const std::uint8_t ch : {std::uint8_t{4}, std::uint8_t{3}}) {
    const Image content = busy(90, 72, ch);
    // Rows of content on the left, on the right, across and in the middle, and bands of zeros.
    const Image pic = draw(90, 72, ch, [&](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 4> {
      const std::uint32_t kind = (y / 6) % 5;
      const bool shown =
          kind == 0 ? x < 30 : kind == 1 ? x >= 60 : kind == 2 ? true : kind == 3 ? false : (x >= 40 && x < 45);
      if (!shown) return {0, 0, 0, 0};
      const std::uint8_t* p = content.at(x, y);
      return {p[0], p[1], p[2], ch == 4 ? std::max<std::uint8_t>(p[3], 1) : std::uint8_t{255}};
    });
    for (const auto& [w, h] : {std::pair{61U, 47U}, std::pair{37U, 91U}, std::pair{130U, 29U}}) {
      SCOPED_TRACE(std::to_string(ch) + " channels to " + std::to_string(w) + "x" + std::to_string(h));
      const Image got = media::resize(pic, w, h, Filter::Lanczos3);
      const Image want = lanczos_by_hand(pic, w, h);
      int worst = 0;
      for (std::size_t i = 0; i < want.size_bytes(); ++i)
        worst = std::max(worst, std::abs(got.data()[i] - want.data()[i]));
      EXPECT_LE(worst, 1);
    }
  }
}

// Memory running out while a picture is resampled in bands on the kept threads reaches the caller
// as the allocator's exception, and the threads go on: a row's floats that could not be had there
// ended the process (the calls into the row loop built for two processors were taken for calls that
// cannot throw). Every allocation of a row's size or more fails on the threads other than this one
// while it is armed.
namespace {

std::atomic<bool> starve_other_threads{false};
std::atomic<std::size_t> starved_from{SIZE_MAX};
thread_local bool this_is_the_test_thread = false;

}  // namespace

// Kept out of line: the compiler then sees no free() of what new gave.
__attribute__((noinline)) void* operator new(std::size_t n) {
  if (starve_other_threads.load(std::memory_order_relaxed) && !this_is_the_test_thread &&
      n >= starved_from.load(std::memory_order_relaxed))
    throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(Resample, MemoryRunningOutOnTheKeptThreadsReachesTheCaller) {
  if (core::usable_cores() < 2) GTEST_SKIP() << "one core: no kept thread takes a band";
  const Image img = busy(1200, 1600, 4);
  this_is_the_test_thread = true;
  // A row of the source as floats, and room besides: what each band holds first.
  starved_from = std::size_t{1200} * 4 * sizeof(float);
  starve_other_threads = true;
  bool thrown = false;
  for (int round = 0; round < 20 && !thrown; ++round) {
    try {
      (void)media::resize(img, 600, 800, Filter::Lanczos3, 4);
    } catch (const std::bad_alloc&) {
      thrown = true;
    }
  }
  starve_other_threads = false;
  // Twenty rounds of bands, some of them on the kept threads: one at least ran out there.
  EXPECT_TRUE(thrown);
  const Image again = media::resize(img, 600, 800, Filter::Lanczos3, 4);
  EXPECT_EQ(again.width(), 600u);
}

}  // namespace

// A picture of 16-bit samples is resampled as the same picture of 8 bits is, to a level, on either
// filter and at every channel count, whole or as a window; its finer levels are kept, not rounded
// to the 8-bit ones.
TEST(Resize, SixteenBitSamplesAreResampledAsEightBitOnesAndKeepTheirFinerLevels) {
  for (const std::uint8_t ch : {1, 2, 3, 4})
    for (const Filter f : {Filter::Lanczos3, Filter::Triangle})
      for (const auto& [w, h] : {std::pair{17U, 9U}, {96U, 70U}, {5U, 300U}}) {
        SCOPED_TRACE(std::to_string(ch) + " channels to " + std::to_string(w) + " x " + std::to_string(h));
        const Image eight = busy(40, 30, ch);
        Image wide(40, 30, ch, 16);
        for (std::uint32_t y = 0; y < 30; ++y)
          for (std::uint32_t x = 0; x < 40; ++x)
            for (std::uint8_t c = 0; c < ch; ++c)
              reinterpret_cast<std::uint16_t*>(wide.row(y))[x * ch + c] = static_cast<std::uint16_t>(eight.at(x, y)[c] * 257);
        const Image a = media::resize(eight, w, h, f), b = media::resize(wide, w, h, f);
        ASSERT_EQ(b.depth(), 16);
        int most = 0;
        for (std::uint32_t y = 0; y < h; ++y)
          for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint8_t c = 0; c < ch; ++c) {
              const std::uint16_t v = reinterpret_cast<const std::uint16_t*>(b.row(y))[x * ch + c];
              // A pixel of no alpha has no colour to compare.
              if (ch % 2 == 0 && c + 1 < ch && a.at(x, y)[ch - 1] < 8) continue;
              most = std::max(most, std::abs(int(media::narrow16(v)) - int(a.at(x, y)[c])));
            }
        EXPECT_LE(most, 1);
        const PixelRect cut{w / 3, h / 4, w / 2 + 1, h / 2 + 1};
        const Image part = media::resize_window(wide, {w, h, cut.x, cut.y, cut.width, cut.height}, f);
        EXPECT_EQ(0, std::memcmp(part.data(), media::crop(b, cut).data(), part.size_bytes()));
      }
  // Enlarged, a ramp of 16-bit levels 1 apart stays a ramp of such levels.
  Image ramp(256, 1, 1, 16);
  for (std::uint32_t x = 0; x < 256; ++x) reinterpret_cast<std::uint16_t*>(ramp.row(0))[x] = static_cast<std::uint16_t>(30000 + x);
  const Image up = media::resize(ramp, 1024, 1, Filter::Triangle);
  for (std::uint32_t x = 8; x < 1016; ++x) {
    const int v = reinterpret_cast<const std::uint16_t*>(up.row(0))[x];
    EXPECT_NEAR(v, 30000 + (x + 0.5) / 4 - 0.5, 1.0) << x;
  }
}
