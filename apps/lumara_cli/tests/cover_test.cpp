// A picture covering a pixel layer's box: the same pixels as scaling it whole and cropping, with
// work that follows the box, and the one-shot run that frames a picture in a thin strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cover.hpp"
#include "media/resample.hpp"
#include "psd/reader.hpp"
#include "engine_run.hpp"

namespace {

using namespace lumara_cli_test;

// The picture scaled whole and cropped: what covering means, done the long way.
media::Image covered_the_long_way(const media::Image& pic, std::uint32_t w, std::uint32_t h) {
  const double scale = std::max(double(w) / pic.width(), double(h) / pic.height());
  const auto sw = std::max<std::uint32_t>(w, static_cast<std::uint32_t>(std::lround(pic.width() * scale)));
  const auto sh = std::max<std::uint32_t>(h, static_cast<std::uint32_t>(std::lround(pic.height() * scale)));
  const media::Image scaled = media::resize(media::convert(pic, 4), sw, sh, media::Filter::Lanczos3);
  return media::crop(scaled, media::PixelRect{(sw - w) / 2, (sh - h) / 2, w, h});
}

media::Image gradient(std::uint32_t w, std::uint32_t h) {
  media::Image img(w, h, 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.at(x, y);
      p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1U, w - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1U, h - 1));
      p[2] = static_cast<std::uint8_t>((x * 7 + y * 13) % 256);
      p[3] = static_cast<std::uint8_t>(x % 5 == 0 ? 128 : 255);
    }
  return img;
}

TEST(Cover, MatchesScalingWholeThenCropping) {
  struct Case {
    std::uint32_t pw, ph, w, h;
  };
  const Case cases[] = {
      {40, 30, 20, 20},    // shrunk, cropped left and right
      {30, 40, 25, 10},    // shrunk, cropped top and bottom
      {8, 6, 50, 50},      // enlarged
      {64, 48, 64, 48},    // the same size
      {400, 300, 7, 9},    // shrunk a lot
      {5, 5, 300, 2},      // a thin strip
  };
  for (const auto& c : cases) {
    const media::Image pic = gradient(c.pw, c.ph);
    auto got = lumara_cli::cover(pic, c.w, c.h);
    ASSERT_TRUE(got) << got.error();
    const media::Image want = covered_the_long_way(pic, c.w, c.h);
    ASSERT_EQ(got->width(), c.w);
    ASSERT_EQ(got->height(), c.h);
    int worst = 0;
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x)
        for (int k = 0; k < 4; ++k) {
          // Colours under near-transparent pixels are not compared.
          if (k < 3 && want.at(x, y)[3] < 16) continue;
          worst = std::max(worst, std::abs(int(got->at(x, y)[k]) - int(want.at(x, y)[k])));
        }
    EXPECT_EQ(worst, 0) << c.pw << "x" << c.ph << " into " << c.w << "x" << c.h;
  }
}

// Covering done by the resampler in every case: the picture made 8-bit RGB or RGBA, the box's
// window of it resampled, then made RGBA.
media::Image covered_by_the_resampler(const media::Image& pic, std::uint32_t w, std::uint32_t h) {
  const media::Image src = pic.depth() == 8 && pic.channels() >= 3 ? pic : media::convert(pic, 4);
  const double scale = std::max(double(w) / src.width(), double(h) / src.height());
  const auto sw = std::max<std::uint64_t>(w, static_cast<std::uint64_t>(std::llround(src.width() * scale)));
  const auto sh = std::max<std::uint64_t>(h, static_cast<std::uint64_t>(std::llround(src.height() * scale)));
  return media::convert(media::resize_window(src, {sw, sh, (sw - w) / 2, (sh - h) / 2, w, h}, media::Filter::Lanczos3), 4);
}

// `gradient` in another layout: grey, grey and alpha, RGB, RGBA, or RGB at 16 bits.
media::Image in_layout(const media::Image& rgba, std::uint8_t channels, std::uint8_t depth) {
  media::Image out(rgba.width(), rgba.height(), channels, depth);
  for (std::uint32_t y = 0; y < rgba.height(); ++y)
    for (std::uint32_t x = 0; x < rgba.width(); ++x) {
      const std::uint8_t* p = rgba.at(x, y);
      const std::uint8_t grey_and_alpha[2] = {p[1], p[3]};
      const std::uint8_t* from = channels <= 2 ? grey_and_alpha : p;
      for (std::uint8_t c = 0; c < channels; ++c) {
        const std::uint8_t v = channels == 1 ? p[1] : from[c];
        if (depth == 8) {
          out.at(x, y)[c] = v;
        } else {
          const std::uint16_t wide = static_cast<std::uint16_t>(v * 257);
          std::memcpy(out.at(x, y) + 2 * c, &wide, 2);
        }
      }
    }
  return out;
}

TEST(Cover, EveryLayoutAndBoxGivesTheResamplersBytes) {
  struct Layout {
    std::uint8_t channels, depth;
  };
  struct Box {
    std::uint32_t pw, ph, w, h;
  };
  const Layout layouts[] = {{1, 8}, {2, 8}, {3, 8}, {4, 8}, {3, 16}};
  const Box boxes[] = {
      {48, 36, 48, 36},  // its own size
      {48, 36, 48, 20},  // not scaled, cropped top and bottom
      {48, 36, 30, 36},  // not scaled, cropped left and right
      {48, 36, 32, 24},  // shrunk
      {48, 36, 96, 40},  // enlarged and cropped
      {48, 36, 48, 37},  // scaled by a hair
      {10, 40, 10, 41},  // scaled down the picture, its columns as many as before
      {48, 36, 1210, 901},  // large enough to be filtered in bands of rows
  };
  for (const Layout& l : layouts)
    for (const Box& b : boxes) {
      SCOPED_TRACE(std::to_string(l.channels) + " channels at " + std::to_string(l.depth) + " bits, " + std::to_string(b.pw) +
                   "x" + std::to_string(b.ph) + " into " + std::to_string(b.w) + "x" + std::to_string(b.h));
      // Transparent pixels keep colours of their own, which a pass through the filter would clear.
      media::Image base = gradient(b.pw, b.ph);
      for (std::uint32_t y = 0; y < b.ph; y += 7) base.at(5, y)[3] = 0;
      const media::Image pic = in_layout(base, l.channels, l.depth);
      auto got = lumara_cli::cover(pic, b.w, b.h);
      ASSERT_TRUE(got) << got.error();
      const media::Image want = covered_by_the_resampler(pic, b.w, b.h);
      ASSERT_EQ(got->channels(), 4);
      ASSERT_EQ(got->depth(), 8);
      ASSERT_EQ(got->width(), want.width());
      ASSERT_EQ(got->height(), want.height());
      EXPECT_EQ(0, std::memcmp(got->data(), want.data(), want.size_bytes()));
    }
}

TEST(Cover, AnRgbaPictureFillingItsBoxIsTakenOverNotCopied) {
  media::Image pic = gradient(20, 10);
  const std::uint8_t* pixels = pic.data();
  lumara_cli::CoverWork work{123};
  auto got = lumara_cli::cover(std::move(pic), 20, 10, &work);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->data(), pixels);
  EXPECT_EQ(work.intermediate_pixels, 0u);
}

TEST(Cover, AThinStripFiltersOnlyWhatLandsInIt) {
  // Scaled whole, this picture would be 30000 x 30000 before the crop.
  media::Image pic(4, 4, 4);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) {
      std::uint8_t* p = pic.at(x, y);
      p[0] = x < 2 ? 255 : 0;
      p[2] = x < 2 ? 0 : 255;
      p[3] = 255;
    }
  lumara_cli::CoverWork work;
  auto strip = lumara_cli::cover(pic, 30000, 1, &work);
  ASSERT_TRUE(strip) << strip.error();
  ASSERT_EQ(strip->width(), 30000u);
  ASSERT_EQ(strip->height(), 1u);
  EXPECT_LE(work.intermediate_pixels, 8u * 30000u);
  // Red at the left end, blue at the right (the filter rings a little at the picture's edges).
  EXPECT_GT(strip->at(10, 0)[0], 230);
  EXPECT_LT(strip->at(10, 0)[2], 25);
  EXPECT_GT(strip->at(29990, 0)[2], 230);
  EXPECT_LT(strip->at(29990, 0)[0], 25);
  EXPECT_EQ(strip->at(15000, 0)[3], 255);
}

// A 30000 x 1 pixel layer taking a 4 x 4 picture: the run succeeds and writes the strip.
TEST_F(EngineRun, AThinStripTakesAPicture) {
  testing_support::PsdFile f;
  f.width = 30000;
  f.height = 4;
  f.compression = 1;
  for (int c = 0; c < 3; ++c) f.planes.push_back(testing_support::flat_plane(30000, 4, 255));
  std::vector<std::pair<std::int16_t, std::string>> channels;
  for (const std::int16_t id : {std::int16_t{-1}, std::int16_t{0}, std::int16_t{1}, std::int16_t{2}})
    channels.emplace_back(id, std::string("\0\0", 2) + std::string(30000, id < 0 ? '\xFF' : '\x40'));
  f.layer_info = one_layer({1, 0, 2, 30000}, channels);
  testing_support::write_psd(dir / "strip.psd", f);
  write_picture("pic.png", 4, 4, {200, 10, 10});
  const auto id = first_layer_id("strip.psd");
  const json layer{{"layer", id}};
  const ProgramRun r = run({"run", "strip.psd", "--cmd", "layer.smartObjects.convertToSmartObject", "--params", layer.dump(),
                            "--cmd", "layer.smartObjects.replaceContents", "--params", json{{"path", "pic.png"}}.dump(),
                            "--out", "out.psd"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto doc = psd::read_document(dir.read("out.psd"));
  ASSERT_TRUE(doc) << doc.error().message;
  ASSERT_EQ(doc->layers.size(), 1u);
  EXPECT_EQ(doc->layers[0].rect.width(), 30000);
  EXPECT_EQ(doc->layers[0].rect.height(), 1);
  // The stored composite shows the picture's colour on the strip's row, white elsewhere.
  auto flat = psd::decode_composite(*doc);
  ASSERT_TRUE(flat) << flat.error().message;
  EXPECT_EQ(flat->channels[0].samples[30000 + 15000], 200);
  EXPECT_EQ(flat->channels[1].samples[30000 + 15000], 10);
  EXPECT_EQ(flat->channels[1].samples[15000], 255);
}

}  // namespace
