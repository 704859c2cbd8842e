// The work library road in the real program on the real front end: a granted folder of shop
// photos is added as a shoot, the state chips count it, K on a photo keeps it, and a photo deleted
// from the folder shows as missing after "خواندن دوبارهٔ پوشه". A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "json/value.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string shop_photo(std::uint8_t tone) {
  media::Image img(320, 400, 3);
  for (std::uint32_t y = 0; y < 400; ++y)
    for (std::uint32_t x = 0; x < 320; ++x)
      for (int k = 0; k < 3; ++k) img.at(x, y)[k] = static_cast<std::uint8_t>(tone + k * 20 + (x > 80 && x < 240 ? 60 : 0));
  return media::encode_jpeg(img, 85).value();
}

class LibraryRoad : public road::Road {
 protected:
  LibraryRoad() : Road("library-road") {}
};

TEST_F(LibraryRoad, FolderAddedSortedAndRescanned) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  const testing_support::FakeUser user = road::owner_user();
  road::one_brand(signin, user);

  const fs::path shop = home() / "shoot-day";
  fs::create_directories(shop);
  for (const auto& [name, tone] : {std::pair{"01.jpg", 60}, {"02.jpg", 110}, {"03.jpg", 160}})
    std::ofstream(shop / name, std::ios::binary) << shop_photo(static_cast<std::uint8_t>(tone));
  {
    auto ws = workspace::Workspace::open(workspace_dir());
    ASSERT_TRUE(ws.has_value());
    const json settings = {{"allowed_folders", json::array({shop.string()})},
                           {"language", "fa"},
                           {"server_url", cloud.origin()}};
    ASSERT_TRUE(workspace::set_setting_text(*ws, "app_settings", pjson::value_to_text(settings)).has_value());
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, shop.string(), "shoot-day").has_value());
  }
  open_signed_in(cloud.origin(), user);
  if (HasFatalFailure()) return;

  go_to("/library");
  ASSERT_TRUE(wait_text("کتابخانه هنوز خالی است")) << main_text();
  EXPECT_EQ(h1(), "کتابخانهٔ کار");
  shot("5-library-empty");

  ASSERT_TRUE(click_button("افزودن به کتابخانه")) << main_text();
  ASSERT_TRUE(wait_text("۳ عکس تازه آمد")) << main_text();
  ASSERT_TRUE(wait_text("خام (۳)")) << main_text();
  shot("6-shoot-added");

  // K on the first photo keeps it.
  ASSERT_EQ(page(R"(const tile = [...document.querySelectorAll('button[aria-label]')].find((b) => b.getAttribute('aria-label').startsWith('01.jpg'));
if (!tile) return false;
tile.focus();
tile.dispatchEvent(new KeyboardEvent('keydown', { key: 'K', bubbles: true }));
return true;)"),
            true);
  ASSERT_TRUE(wait_text("نگه‌داشته (۱)")) << main_text();
  shot("7-kept-with-k");

  // The big view of the kept photo.
  ASSERT_EQ(page("const b = document.querySelector('button[aria-label=\"دیدن بزرگ 01.jpg\"]'); if (!b) return false; b.click(); return true;"),
            true);
  ASSERT_TRUE(wait_page("document.querySelector('[role=dialog] img') !== null && document.querySelector('[role=dialog] img').complete"))
      << main_text();
  shot("8-big-view");
  ASSERT_TRUE(click_button("بستن"));
  ASSERT_TRUE(wait_page("document.querySelector('[role=dialog]') === null"));

  fs::remove(shop / "03.jpg");
  ASSERT_TRUE(click_button("خواندن دوبارهٔ پوشه")) << main_text();
  ASSERT_TRUE(wait_text("۱ دیگر در پوشه نیست")) << main_text();
  ASSERT_TRUE(wait_text("۱ عکس دیگر در پوشه نیست.")) << main_text();
  shot("9-missing-after-rescan");
}

}  // namespace
