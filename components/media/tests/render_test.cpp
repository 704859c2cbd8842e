// Canvas renders, the fit with edge bands, slot pictures and the canvas file step.

#include "media/render.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "media/codec.hpp"
#include "media/files.hpp"
#include "json/engine.hpp"
#include "pictures.hpp"
#include "testing/temp_dir.hpp"

using namespace media_test;
namespace fs = std::filesystem;

namespace {

using Px = std::array<std::uint8_t, 4>;
// Any two of these colours differ by 200 or more in at least one of red, green and blue, far
// beyond the tolerance of 12 used below, so a wrong column or band cannot pass for the right one.
constexpr Px kRed{220, 20, 20, 255}, kGreen{20, 200, 20, 255}, kBlue{20, 20, 220, 255}, kYellow{230, 230, 20, 255},
    kWhite{255, 255, 255, 255};

// A failed decode is recorded with EXPECT, since gtest's ASSERT macros return without a value and
// so fit only void functions. The caller then gets an empty picture.
media::Image decoded(const fs::path& p) {
  auto r = media::decode_picture_file(p);
  EXPECT_TRUE(r.has_value());
  return r ? std::move(r->image) : media::Image();
}

}  // namespace

TEST(Render, CoverCropFollowsTheFocus) {
  testing_support::TempDir dir;
  // Five 800-pixel columns of colour across a 4000 × 3000 photo.
  const auto src = dir.write("photo.jpg", jpeg(draw(4000, 3000, 3, [](std::uint32_t x, std::uint32_t) {
                                  const Px bands[] = {kRed, kGreen, kBlue, kYellow, kWhite};
                                  return bands[x / 800];
                                })));
  struct Case {
    std::optional<media::Focus> focus;
    Px left, right;  // the colours at the canvas's left and right edges: crop x 800, 0 and 1600
  };
  // The canvas's 4:5 shape takes the full 3000 rows and 2400 of the 4000 columns, which leaves
  // 1600 columns of play. With no focus the crop is centred at x 800 and spans columns 800 to
  // 3199, green to yellow; a focus of 0 or 1 pushes it against the left or right side.
  const Case cases[] = {
      {std::nullopt, kGreen, kYellow}, {media::Focus{0.0F, 0.5F}, kRed, kBlue}, {media::Focus{1.0F, 0.5F}, kBlue, kWhite}};
  for (const auto& c : cases) {
    auto r = media::render_to_canvas_file(src, 1080, 1350, c.focus, dir / "out", 90);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->width, 1080);
    EXPECT_EQ(r->height, 1350);
    // 2400 source columns become 1080, a scale of 0.45, so nothing is enlarged.
    EXPECT_FALSE(r->upscaled);
    EXPECT_EQ(r->color, media::ColorHandling::AssumedSrgb);
    EXPECT_EQ(r->path.parent_path(), dir / "out");
    EXPECT_EQ(r->path.extension(), ".jpg");
    EXPECT_EQ(r->bytes, fs::file_size(r->path));
    EXPECT_EQ(r->sha256, media::media_sha256_hex(dir.read(fs::relative(r->path, dir.path()))));
    const media::Image out = decoded(r->path);
    // Five pixels in from the side, at mid height. A whole colour column is 360 canvas pixels wide
    // (800 × 0.45), so the sample stays clear of the next colour, and the tolerance absorbs JPEG
    // loss.
    EXPECT_TRUE(near(px(out, 5, 675), c.left, 12));
    EXPECT_TRUE(near(px(out, 1074, 675), c.right, 12));
  }
  auto small = media::render_to_canvas_file(dir.write("small.png", png(solid(500, 500, {9, 9, 9, 255}, 3))), 1080, 1080,
                                            std::nullopt, dir / "out", 90);
  ASSERT_TRUE(small.has_value());
  EXPECT_TRUE(small->upscaled);
}

TEST(Render, TransparencyBecomesWhite) {
  testing_support::TempDir dir;
  // The picture already has the canvas's size, so the samples show the blending alone. Black at
  // alpha 128 over white gives 255 - 128 = 127; at alpha 0 the black beneath must not show, which
  // leaves 255.
  const auto src = dir.write("cut.png", png(draw(4, 2, 4, [](std::uint32_t x, std::uint32_t) {
                                return x < 2 ? Px{0, 0, 0, 128} : Px{0, 0, 0, 0};
                              })));
  auto r = media::render_to_canvas_file(src, 4, 2, std::nullopt, dir.path(), 100);
  ASSERT_TRUE(r.has_value());
  const media::Image out = decoded(r->path);
  EXPECT_TRUE(near(px(out, 0, 0), {127, 127, 127, 0}, 1));
  EXPECT_TRUE(near(px(out, 3, 1), {255, 255, 255, 0}, 1));
}

TEST(Render, FitFillsBandsWithEdgeColours) {
  testing_support::TempDir dir;
  // Landscape: top 20 rows red, bottom 20 rows blue, grey between; its portrait twin by columns.
  const auto wide = dir.write("wide.png", png(draw(2000, 1000, 3, [](std::uint32_t, std::uint32_t y) {
                                 return y < 60 ? kRed : y >= 940 ? kBlue : Px{128, 128, 128, 0};
                               })));
  const auto tall = dir.write("tall.png", png(draw(1000, 2000, 3, [](std::uint32_t x, std::uint32_t) {
                                 return x < 60 ? kRed : x >= 940 ? kBlue : Px{128, 128, 128, 0};
                               })));
  // The 2000 × 1000 picture is halved to 1000 × 500 and sits on rows 250 to 749. Its 60 coloured
  // rows at either end shrink to 30, so red at row 100 or 245 can only come from the band filled
  // above the picture.
  auto w = media::render_fit_to_canvas_file(wide, 1000, 1000, dir / "out", 95);
  ASSERT_TRUE(w.has_value());
  EXPECT_FALSE(w->upscaled);
  media::Image out = decoded(w->path);
  EXPECT_TRUE(near(px(out, 500, 100), kRed, 12));    // rows 0..249
  EXPECT_TRUE(near(px(out, 500, 245), kRed, 12));
  EXPECT_TRUE(near(px(out, 500, 500), {128, 128, 128, 0}, 12));
  EXPECT_TRUE(near(px(out, 500, 760), kBlue, 12));   // rows 750..999
  // The portrait twin becomes 500 × 1000 on columns 250 to 749, so its bands stand at the left and
  // right and take their colours from the outer columns.
  auto t = media::render_fit_to_canvas_file(tall, 1000, 1000, dir / "out", 95);
  ASSERT_TRUE(t.has_value());
  out = decoded(t->path);
  EXPECT_TRUE(near(px(out, 100, 500), kRed, 12));
  EXPECT_TRUE(near(px(out, 900, 500), kBlue, 12));
  // The canvas's own aspect: no band, and an enlarged picture says so.
  auto same = media::render_fit_to_canvas_file(dir.write("sq.png", png(solid(100, 100, kGreen, 3))), 300, 300, dir / "out", 95);
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->upscaled);
  out = decoded(same->path);
  EXPECT_TRUE(near(px(out, 0, 0), kGreen, 12));
  EXPECT_TRUE(near(px(out, 299, 299), kGreen, 12));
}

TEST(Render, AverageRowsColour) {
  const media::Image img = draw(2, 3, 3, [](std::uint32_t x, std::uint32_t y) {
    return Px{static_cast<std::uint8_t>(x + 10 * y), 7, 255, 0};
  });
  // The two numbers are a first row and an end row that is not included: row 2, with reds 20 and
  // 21, stays out of the sum. The fraction is dropped, not rounded, so 5.5 gives 5.
  EXPECT_EQ(media::average_rows_color(img, 0, 2), (media::Rgb{5, 7, 255}));  // (0 + 1 + 10 + 11) / 4 = 5.5
  // A range of no rows gives black instead of a division by zero.
  EXPECT_EQ(media::average_rows_color(img, 2, 2), (media::Rgb{0, 0, 0}));
}

TEST(Render, SlotPictureFitsWholeOnTransparency) {
  testing_support::TempDir dir;
  const auto src = dir.write("p.png", png(solid(300, 200, {10, 200, 30, 255}, 3)));
  // True asks for the whole picture inside the box, false for a crop that covers it. The last
  // argument is the output file itself, not a folder as in the canvas renders, and the test does
  // not create `slots` beforehand.
  auto r = media::render_slot_picture(src, 100, 100, true, std::nullopt, dir / "slots" / "photo.png");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->path, dir / "slots" / "photo.png");
  EXPECT_FALSE(r->upscaled);
  const media::Image out = decoded(r->path);
  // Fatal, because the alpha reads below mean nothing unless the file kept four channels.
  ASSERT_EQ(out.channels(), 4);
  EXPECT_EQ(px(out, 50, 16)[3], 0);    // 100 × 66 drawn at (0, 17)
  EXPECT_EQ(px(out, 50, 17)[3], 255);
  EXPECT_EQ(px(out, 50, 82)[3], 255);
  EXPECT_EQ(px(out, 50, 83)[3], 0);
  // Exact, unlike the JPEG checks: PNG is lossless and a single flat colour survives the resize
  // unchanged.
  EXPECT_EQ(px(out, 50, 50), (Px{10, 200, 30, 255}));
  // Cropped: the whole box is covered; a smaller picture is enlarged; a cut-out keeps its alpha.
  auto crop = media::render_slot_picture(src, 400, 120, false, media::Focus{0, 0}, dir / "c.png");
  ASSERT_TRUE(crop.has_value());
  // Covering 400 × 120 from 300 × 200 takes the larger of the two scales, 400 / 300 = 1.33, so the
  // picture counts as enlarged although its height alone would shrink.
  EXPECT_TRUE(crop->upscaled);
  EXPECT_EQ(px(decoded(crop->path), 0, 0)[3], 255);
  const auto cut = dir.write("cut.png", with_profile(solid(10, 10, {1, 2, 3, 0}), linear_rgb_profile()));
  auto c = media::render_slot_picture(cut, 10, 10, false, std::nullopt, dir / "cut-out.png");
  ASSERT_TRUE(c.has_value());
  // The same linear profile is converted for the three-channel canvas picture in the next test;
  // for this cut-out it is reported as ignored.
  EXPECT_EQ(c->color, media::ColorHandling::ProfileIgnored);
  EXPECT_EQ(px(decoded(c->path), 5, 5)[3], 0);
}

TEST(Render, ProfilesAreAppliedOrReported) {
  testing_support::TempDir dir;
  const media::Image grey = solid(8, 8, {128, 128, 128, 0}, 3);
  auto conv = media::render_to_canvas_file(dir.write("lin.png", with_profile(grey, linear_rgb_profile())), 8, 8,
                                           std::nullopt, dir.path(), 100);
  ASSERT_TRUE(conv.has_value());
  EXPECT_EQ(conv->color, media::ColorHandling::ConvertedToSrgb);
  // Linear 128 / 255 = 0.502 goes through the sRGB curve to about 0.737, which is 188. An
  // unconverted sample would still read 128.
  EXPECT_TRUE(near(px(decoded(conv->path), 4, 4), {188, 188, 188, 0}, 3));
  auto ignored = media::render_to_canvas_file(dir.write("bad.jpg", with_profile(grey, grey_profile(), true)), 8, 8,
                                              std::nullopt, dir.path(), 100);
  ASSERT_TRUE(ignored.has_value());
  // A grey profile cannot describe three-channel pixels. The render still succeeds, leaves the
  // samples at 128 and reports that the profile went unused.
  EXPECT_EQ(ignored->color, media::ColorHandling::ProfileIgnored);
  EXPECT_TRUE(near(px(decoded(ignored->path), 4, 4), {128, 128, 128, 0}, 3));
}

TEST(Render, OutputFolderAndSizeAreCheckedFirst) {
  testing_support::TempDir dir;
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // The source does not exist: the folder's refusal shows that nothing was decoded.
  auto r = media::render_to_canvas_file(dir / "missing.jpg", 10, 10, std::nullopt, dir / "link", 90);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().code(), "path.reparse_point");
  EXPECT_EQ(media::render_fit_to_canvas_file(dir / "missing.jpg", 10, 10, dir / "link", 90).error().code(),
            "path.reparse_point");
  // The folder is a real one here and the source is still missing, so this code, and not
  // `media.io`, shows that the size is checked before the file is read.
  EXPECT_EQ(media::render_to_canvas_file(dir / "missing.jpg", 0, 10, std::nullopt, dir.path(), 90).error().code(),
            "media.invalid_canvas");
  EXPECT_EQ(media::render_slot_picture(dir / "missing.jpg", 10, 0, true, std::nullopt, dir / "x.png").error().code(),
            "media.invalid_canvas");
  // With folder and size both valid, the missing source is at last what fails.
  EXPECT_EQ(media::render_to_canvas_file(dir / "missing.jpg", 10, 10, std::nullopt, dir.path(), 90).error().code(),
            "media.io");
  // Each side may be 1 to 8192, both ends included.
  EXPECT_TRUE(media::check_canvas_size(1, 8192).has_value());
  EXPECT_EQ(media::check_canvas_size(8193, 1).error().code(), "media.invalid_canvas");
  EXPECT_EQ(media::check_canvas_size(0, 1).error().code(), "media.invalid_canvas");
}

TEST(Render, LooksLikeSvg) {
  const std::string late = std::string(2048, ' ') + "<svg>";
  // The tag is found in any letter case and after leading bytes that are not text, but only near
  // the start: with 2043 spaces before it, `<svg>` ends exactly at byte 2048 and counts, while one
  // starting at offset 2048 does not.
  const std::pair<std::string, bool> cases[] = {
      {"<?xml version=\"1.0\"?>\n<SVG xmlns=\"http://www.w3.org/2000/svg\">", true},
      {std::string(2043, ' ') + "<svg>", true},
      {late, false},
      {"\xff\xfe<svg", true},
      {"\x89PNG\r\n", false},
  };
  // The size identifies a failing case, since some inputs are almost all spaces.
  for (const auto& [bytes, want] : cases) EXPECT_EQ(media::looks_like_svg(bytes), want) << bytes.size();
}

TEST(Render, RenderedRecord) {
  const media::Rendered r{"/w/out/a.jpg", 1080, 1350, false, media::ColorHandling::ProfileIgnored, "ab", 12};
  // The whole text is compared, which pins the order of the keys and the spelling of the colour
  // value as well as the values. Renaming or reordering a field breaks this on purpose.
  EXPECT_EQ(pjson::to_text(r),
            R"({"path":"/w/out/a.jpg","width":1080,"height":1350,"upscaled":false,"color":"profile_ignored","sha256":"ab","bytes":12})");
  auto back = pjson::from_text<media::Rendered>(pjson::to_text(r));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, r);
}
