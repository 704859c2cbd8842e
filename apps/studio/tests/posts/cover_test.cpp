// Article covers: the band, the title colour and box beside the logo, the title set by the photo
// engine and fitted, and the cover made without a title when the engine is missing.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "context/posts/article_cover.hpp"
#include "media/codec.hpp"
#include "tests/support/template_fixture.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;

// The expected boxes follow from fixed margins: 60 px at each side of the 1200 px cover, and 24 px
// above and below inside the band, so 415 + 24 = 439 and 630 - 24 - 439 = 167. A logo that reaches
// into the band takes its own width plus a 30 px gap. At x = 1000 the box ends at 970, so the
// width is 970 - 60 = 910; at x = 40 the box starts at 40 + 120 + 30 = 190 and is 1140 - 190 = 950
// wide.
TEST(CoverLayout, TitleBoxBesideTheLogo) {
  struct Case {
    std::optional<media::PixelRect> logo;
    media::PixelRect box;
  };
  const std::vector<Case> cases = {
      {std::nullopt, {60, 439, 1080, 167}},
      {media::PixelRect{1000, 300, 120, 100}, {60, 439, 1080, 167}},  // ends at 400, above the band
      {media::PixelRect{1000, 480, 120, 120}, {60, 439, 910, 167}},
      {media::PixelRect{40, 480, 120, 120}, {190, 439, 950, 167}},
      {media::PixelRect{150, 480, 1000, 120}, {60, 439, 200, 167}},  // R = 120: the smallest width
      {media::PixelRect{10, 480, 1180, 120}, {60, 439, 200, 167}},   // x below 30: R = 0
  };
  // The logo's x is printed to tell which case failed; the case without a logo prints 0.
  for (const Case& c : cases) EXPECT_EQ(cover_title_box(c.logo), c.box) << (c.logo ? c.logo->x : 0);
}

TEST(CoverLayout, TitleColourContrastsWithTheBand) {
  EXPECT_EQ(cover_text_colour(kCoverDefaultColour), (media::Rgb{255, 255, 255}));
  EXPECT_EQ(cover_text_colour(media::Rgb{0xf2, 0xc1, 0x4e}), kCoverDarkText);
  media::Image rgb(2, 630, 3);
  std::fill(rgb.data(), rgb.data() + rgb.size_bytes(), std::uint8_t{200});
  paint_cover_band(rgb, media::Rgb{0, 100, 255});
  // Row 414 is the last one above the band and must keep the photo's value; row 415 is the first
  // one mixed.
  EXPECT_EQ(rgb.at(0, 414)[0], 200);
  const std::uint8_t* band = rgb.at(1, 415);
  EXPECT_EQ(band[0], 24);   // 200 × 0.12
  EXPECT_EQ(band[1], 112);  // 24 + 88
  EXPECT_EQ(band[2], 248);  // 24 + 224.4, rounded
  // The bottom row has the same mix as the top one, so the band is flat and reaches the edge of
  // the picture.
  EXPECT_EQ(rgb.at(1, 629)[2], 248);
}

class Covers : public test::ProjectFixture {
 protected:
  // Makes only the inputs folder, so the cover maker has to create the outputs and work folders
  // itself. Overwriting lets a test call this twice.
  fs::path job() {
    const fs::path folder = dir.path() / "job";
    fs::create_directories(folder / "inputs");
    fs::copy_file(photos / "shop/cup.png", folder / "inputs/photo.png", fs::copy_options::overwrite_existing);
    return folder;
  }
  // The identity is stored under the same scope key that the tests pass to the cover maker.
  // ASSERT_TRUE returns from this helper only, so after a failed write the test body still runs
  // on.
  void set_colour(const std::string& colour) {
    BrandIdentity identity;
    identity.colors = {colour};
    ASSERT_TRUE(write_brand_identity(*ws, scope.scope_key, identity).has_value());
  }
};

TEST_F(Covers, TheEngineSetsTheTitleInTheBand) {
  set_colour("#f2c14e");
  const fs::path folder = job();
  // The spaces around the title are deliberate: the text sent to the engine is checked below
  // without them.
  auto cover = make_article_cover(*ws, scope.scope_key, folder / "inputs/photo.png", "  عنوان مطلب  ", folder);
  ASSERT_TRUE(cover.has_value()) << ipc::ipc_error_code(cover.error());
  EXPECT_EQ(cover->path.parent_path(), folder / "outputs");
  EXPECT_EQ(cover->width, kCoverWidth);
  EXPECT_EQ(cover->height, kCoverHeight);
  EXPECT_FALSE(fs::exists(folder / "work/cover-base.png"));
  EXPECT_FALSE(fs::exists(folder / "work/cover-titled.png"));
  // fs::is_empty throws on a missing path, so the work folder must still exist, with the
  // intermediate pictures gone.
  EXPECT_TRUE(fs::is_empty(folder / "work"));

  const auto created = engine.requests("type.create");
  ASSERT_EQ(created.size(), 1u);
  // The arguments of the type call sit one level deeper, in a params object inside the request's
  // own params.
  const auto& p = created[0]["params"]["params"];
  EXPECT_EQ(p["box"], nlohmann::json({60, 439, 1080, 167}));
  EXPECT_EQ(p["text"], "عنوان مطلب");
  EXPECT_EQ(p["font"], "Vazirmatn");
  EXPECT_EQ(p["color"], "#111111");
  EXPECT_EQ(p["align"], "right");
  EXPECT_EQ(p["name"], "title");
  EXPECT_TRUE(engine.requests("type.setStyle").empty());  // a short title fits at 48
}

#ifdef STUDIO_LUMARA_CLI
// With the real engine the Persian title is drawn in the band, right-aligned in its box.
TEST_F(Covers, TheRealEngineDrawsThePersianTitleInTheBand) {
  ASSERT_TRUE(fs::exists(fs::path(STUDIO_LUMARA_CLI).parent_path() / "resources/tools/fonts/vazirmatn"))
      << "the build ships no Vazirmatn: run scripts/deps (the front end's npm packages hold the shipped fonts)";
  // The link to the real program takes the place of the fixture's engine, and has to be in place
  // before the cover is made.
  fs::remove(ws->root() / "tools" / "lumara");
  fs::create_directories(ws->root() / "tools" / "lumara");
  fs::create_symlink(STUDIO_LUMARA_CLI, ws->root() / "tools" / "lumara" / "lumara-cli");
  set_colour("#f2c14e");
  const fs::path folder = job();
  auto cover = make_article_cover(*ws, scope.scope_key, folder / "inputs/photo.png", "عنوان مطلب", folder);
  ASSERT_TRUE(cover.has_value()) << ipc::ipc_error_code(cover.error());
  auto decoded = media::decode_picture_file(cover->path);
  ASSERT_TRUE(decoded.has_value());
  const media::Image rgb = media::convert(std::move(decoded->image), 3);
  // The ink (#111111 on the light band) lies inside the title box, toward its right edge.
  std::uint32_t ink = 0, left = kCoverWidth, right = 0;
  for (std::uint32_t y = 0; y < kCoverHeight; ++y) {
    for (std::uint32_t x = 0; x < kCoverWidth; ++x) {
      const std::uint8_t* p = rgb.at(x, y);
      // A pixel counts as ink only when all three channels are dark. The band's red is at least
      // 0.88 × 242 ≈ 213, so bare band is skipped although its blue can be low.
      if (y < kCoverBandTop || p[0] > 90 || p[1] > 90 || p[2] > 90) continue;
      ++ink;
      left = std::min(left, x);
      right = std::max(right, x);
      EXPECT_TRUE(y >= 439 && y < 606) << x << "," << y;
    }
  }
  EXPECT_GT(ink, 1000u);
  // A short title set from the right must leave the left half empty; 1140 below is the box's right
  // edge, 60 + 1080.
  EXPECT_GT(left, 600u);
  EXPECT_GT(right, 1080u);
  EXPECT_LE(right, 1140u);
}
#endif

// Each reduction multiplies the size by 0.9, so nine of them take 48 down to about 18.6. The cover
// is still made with the title at that size. With Tahoma as the one font on offer, it is used in
// place of Vazirmatn.
TEST_F(Covers, ATitleThatNeverFitsStopsAfterNineReductions) {
  engine.set_scenario({{"fonts", {"Tahoma"}}});
  const fs::path folder = job();
  const std::string title(600, 'w');
  auto cover = make_article_cover(*ws, scope.scope_key, folder / "inputs/photo.png", title, folder);
  ASSERT_TRUE(cover.has_value()) << ipc::ipc_error_code(cover.error());
  EXPECT_EQ(engine.requests("type.create").at(0)["params"]["params"]["font"], "Tahoma");
  const auto sizes = engine.requests("type.setStyle");
  ASSERT_EQ(sizes.size(), 9u);
  EXPECT_NEAR(sizes.back()["params"]["params"]["size"].get<double>(), 48 * std::pow(0.9, 9), 1e-9);
}

// No brand colour is set here, so the band is painted in #1f1f1f, and the cover must succeed with
// no request to the engine.
TEST_F(Covers, WithoutTheEngineTheCoverHasNoTitle) {
  fs::remove(ws->root() / "tools" / "lumara");
  const fs::path folder = job();
  auto cover = make_article_cover(*ws, scope.scope_key, folder / "inputs/photo.png", "", folder);
  ASSERT_TRUE(cover.has_value()) << ipc::ipc_error_code(cover.error());
  EXPECT_TRUE(engine.requests("type.create").empty());
  auto decoded = media::decode_picture_file(cover->path);
  ASSERT_TRUE(decoded.has_value());
  const media::Image rgb = media::convert(std::move(decoded->image), 3);
  // #1f1f1f mixed with the photo's red: 0.12 × 200 + 0.88 × 31 ≈ 51 (JPEG allows a few steps).
  const std::uint8_t* band = rgb.at(600, 600);
  EXPECT_NEAR(band[0], 51, 4);
  EXPECT_NEAR(band[1], 32, 4);
}

}  // namespace
}  // namespace studio
