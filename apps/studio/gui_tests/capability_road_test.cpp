// The capability road in the real program on the real front end: from home the person opens
// "توان این رایانه" in the navigation and sees this PC measured: a verdict per feature (never one
// still being made or without its files in this build), the hardware cards with the web view's
// version, and the engines and services; measuring again keeps the page. The fonts section lists
// the catalogue's fonts; installing one that is missing copies the shipped file into the person's
// fonts folder and the row turns ready. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <filesystem>

#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;

class CapabilityRoad : public road::Road {
 protected:
  CapabilityRoad() : Road("capability-road") {}
  // The fonts section's row of `family`: its text, or null when the list has none.
  json font_row(const std::string& family) {
    return page("return [...document.querySelectorAll('#fonts li')].map((li) => li.textContent)"
                ".find((t) => t.startsWith(arguments[0] + ' — ')) ?? null;",
                json::array({family}));
  }
  json section_text(const std::string& heading_id) {
    return page("const h = document.getElementById(arguments[0]); return h ? h.parentElement.textContent : null;",
                json::array({heading_id}));
  }
};

TEST_F(CapabilityRoad, ThisPcMeasuredFeatureByFeature) {
  road::OwnerCloud owner;
  auto& cloud = owner.cloud;
  open_signed_in(cloud.origin(), owner.user);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(click_nav("/capability")) << main_text();
  ASSERT_TRUE(wait_page("document.getElementById('cap-features') !== null")) << main_text();
  EXPECT_EQ(h1(), "توان این رایانه");
  shot("5-capability");

  const json features = section_text("cap-features");
  ASSERT_TRUE(features.is_string());
  const std::string listed = features.get<std::string>();
  EXPECT_NE(listed.find("خود برنامه"), std::string::npos) << listed;
  EXPECT_NE(listed.find("دستیار متن (مدل زبانی)"), std::string::npos) << listed;
  // The documents feature is still being made, and so are the two that run from downloaded files
  // while this build pins none of their files (the settings page says the same): never listed.
  for (const char* unmade : {"خواندن سند و جدول محصول", "حذف پس‌زمینه روی همین رایانه", "توصیف عکس محصول روی همین رایانه"})
    EXPECT_EQ(listed.find(unmade), std::string::npos) << listed;
  EXPECT_EQ(page("return document.querySelectorAll('#cap-features ~ ul .status').length;"), 5);

  const std::string hardware = section_text("cap-hardware").get<std::string>();
  EXPECT_NE(hardware.find("هسته"), std::string::npos) << hardware;
  EXPECT_NE(hardware.find("نسخهٔ لینوکس سنجیده نشد"), std::string::npos) << hardware;
  // The window program registers its web view's version.
  EXPECT_NE(hardware.find("WebKitGTK: 2."), std::string::npos) << hardware;
  shot_at("6-hardware", "#cap-hardware");

  const std::string engines = section_text("cap-engines").get<std::string>();
  EXPECT_NE(engines.find("Lumara (موتور قالب)"), std::string::npos) << engines;
  EXPECT_NE(engines.find("ComfyUI (هوش تصویر)"), std::string::npos) << engines;
  shot_at("7-engines", "#cap-engines");

  ASSERT_TRUE(click_button("سنجش دوباره"));
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'سنجش دوباره' && !b.disabled)"));
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  shot("8-measured-again");

  // The catalogue's fonts, with Bebas Neue not yet in this home's fonts folder.
  const std::filesystem::path installed = home() / "data" / "fonts" / "BebasNeue-Regular.ttf";
  ASSERT_FALSE(std::filesystem::exists(installed));
  ASSERT_TRUE(wait_page("document.querySelectorAll('#fonts li').length > 0")) << section_text("cap-fonts");
  const std::string fonts = section_text("cap-fonts").get<std::string>();
  EXPECT_NE(fonts.find("Bebas Neue — "), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("Lalezar — "), std::string::npos) << fonts;
  const json before = font_row("Bebas Neue");
  ASSERT_TRUE(before.is_string()) << fonts;
  EXPECT_NE(before.get<std::string>().find("نصب نیست"), std::string::npos) << before;
  shot_at("9-fonts", "#cap-fonts");

  ASSERT_TRUE(page("const li = [...document.querySelectorAll('#fonts li')].find((l) => l.textContent.startsWith('Bebas Neue — '));"
                   "const b = li && [...li.querySelectorAll('button')].find((x) => x.textContent === 'نصب' && !x.disabled);"
                   "if (!b) return false; b.click(); return true;") == true)
      << before;
  ASSERT_TRUE(wait_page("([...document.querySelectorAll('#fonts li')].find((l) => l.textContent.startsWith('Bebas Neue — '))"
                        "?.textContent ?? '').includes('برای این کاربر نصب است')"))
      << font_row("Bebas Neue");
  const std::string after = font_row("Bebas Neue").get<std::string>();
  EXPECT_EQ(after.find("نصب نیست"), std::string::npos) << after;
  EXPECT_EQ(page("return [...document.querySelectorAll('#fonts li')].find((l) => l.textContent.startsWith('Bebas Neue — '))"
                 ".querySelectorAll('button').length;"),
            0);
  EXPECT_EQ(page("return [...document.querySelectorAll('#fonts [role=alert]')].map((e) => e.textContent);"), json::array());
  EXPECT_TRUE(std::filesystem::is_regular_file(installed));
  EXPECT_EQ(std::filesystem::file_size(installed),
            std::filesystem::file_size(std::filesystem::path(studio_).parent_path() / "resources/tools/fonts/bebas-neue/BebasNeue-Regular.ttf"));
  shot_at("10-font-installed", "#cap-fonts");

  // Every other font of the catalogue ships with the program: each installs from its row, one
  // after the other, until the page shows them all installed.
  static constexpr const char* kInstallButtons =
      "[...document.querySelectorAll('#fonts li button')].filter((x) => x.textContent === 'نصب')";
  for (int left = page(std::string("return ") + kInstallButtons + ".length;").get<int>(); left > 0; --left) {
    // The buttons wait while an install runs.
    ASSERT_TRUE(wait_page(std::string(kInstallButtons) + ".some((x) => !x.disabled)")) << section_text("cap-fonts");
    ASSERT_EQ(page(std::string("const b = ") + kInstallButtons + ".find((x) => !x.disabled); if (!b) return false; b.click(); return true;"),
              true)
        << section_text("cap-fonts");
    ASSERT_TRUE(wait_page(std::string(kInstallButtons) + ".length < " + std::to_string(left), std::chrono::seconds(60)))
        << section_text("cap-fonts");
  }
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('#fonts li')].every((l) => l.textContent.includes('برای این کاربر نصب است'))"))
      << section_text("cap-fonts");
  EXPECT_EQ(page("return document.querySelectorAll('#fonts li').length;"), 6);
  EXPECT_EQ(page("return [...document.querySelectorAll('#fonts [role=alert]')].map((e) => e.textContent);"), json::array());
  shot_at("11-all-fonts-installed", "#cap-fonts");
}

}  // namespace
