// The capability road in the real program on the real front end: from home the person opens
// "توان این رایانه" in the navigation and sees this PC measured: a verdict per feature (never one
// still being made or without its files in this build), the hardware cards with the web view's
// version, and the engines and services; measuring again keeps the page. The fonts section lists
// the catalogue's fonts; installing one that is missing copies the shipped file into the person's
// fonts folder and the row turns ready. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <filesystem>

#include "json/value.hpp"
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
  // Waits until the section under that heading holds `text` (its parts are measured apart).
  bool section_holds(const std::string& heading_id, const std::string& text) {
    return wait_page("(document.getElementById(" + pjson::value_to_text(json(heading_id)) + ")?.parentElement.textContent ?? '').includes(" +
                     pjson::value_to_text(json(text)) + ")");
  }
};

TEST_F(CapabilityRoad, ThisPcMeasuredFeatureByFeature) {
  road::OwnerCloud owner;
  auto& cloud = owner.cloud;
  open_signed_in(cloud.origin(), owner.user);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(click_nav("/capability", heading_is("توان این رایانه") + " && document.getElementById('cap-features') !== null")) << main_text();
  shot("5-capability");

  EXPECT_TRUE(section_holds("cap-features", "خود برنامه")) << section_text("cap-features");
  EXPECT_TRUE(section_holds("cap-features", "دستیار متن (مدل زبانی)")) << section_text("cap-features");
  const std::string listed = section_text("cap-features").get<std::string>();
  // The documents feature is still being made, and so are the two that run from downloaded files
  // while this build pins none of their files (the settings page says the same): never listed.
  for (const char* unmade : {"خواندن سند و جدول محصول", "حذف پس‌زمینه روی همین رایانه", "توصیف عکس محصول روی همین رایانه"})
    EXPECT_EQ(listed.find(unmade), std::string::npos) << listed;
  EXPECT_EQ(until("return document.querySelectorAll('#cap-features ~ ul .status').length;", 5), 5);

  // The window program registers its web view's version.
  for (const char* part : {"هسته", "نسخهٔ لینوکس سنجیده نشد", "WebKitGTK: 2."})
    EXPECT_TRUE(section_holds("cap-hardware", part)) << part << " in " << section_text("cap-hardware");
  shot_at("6-hardware", "#cap-hardware");

  for (const char* engine : {"Lumara (موتور قالب)", "ComfyUI (هوش تصویر)"})
    EXPECT_TRUE(section_holds("cap-engines", engine)) << engine << " in " << section_text("cap-engines");
  shot_at("7-engines", "#cap-engines");

  ASSERT_TRUE(click_button("سنجش دوباره"));
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'سنجش دوباره' && !b.disabled)"));
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  shot("8-measured-again");

  // The catalogue's fonts, with Bebas Neue not yet in this home's fonts folder.
  const std::filesystem::path installed = home() / "data" / "fonts" / "BebasNeue-Regular.ttf";
  ASSERT_FALSE(std::filesystem::exists(installed));
  for (const char* family : {"Bebas Neue — ", "Lalezar — "})
    EXPECT_TRUE(section_holds("cap-fonts", family)) << family << " in " << section_text("cap-fonts");
  ASSERT_TRUE(wait_page("([...document.querySelectorAll('#fonts li')].find((l) => l.textContent.startsWith('Bebas Neue — '))"
                        "?.textContent ?? '').includes('نصب نیست')"))
      << section_text("cap-fonts");
  const json before = font_row("Bebas Neue");
  shot_at("9-fonts", "#cap-fonts");

  ASSERT_TRUE(act("const li = [...document.querySelectorAll('#fonts li')].find((l) => l.textContent.startsWith('Bebas Neue — '));"
                  "const b = li && [...li.querySelectorAll('button')].find((x) => x.textContent === 'نصب' && !x.disabled);"
                  "if (!b) return false; b.click(); return true;"))
      << before;
  ASSERT_TRUE(wait_page("([...document.querySelectorAll('#fonts li')].find((l) => l.textContent.startsWith('Bebas Neue — '))"
                        "?.textContent ?? '').includes('برای این کاربر نصب است')"))
      << font_row("Bebas Neue");
  const std::string after = font_row("Bebas Neue").get<std::string>();
  EXPECT_EQ(after.find("نصب نیست"), std::string::npos) << after;
  EXPECT_EQ(until("return [...document.querySelectorAll('#fonts li')].find((l) => l.textContent.startsWith('Bebas Neue — '))"
                  "?.querySelectorAll('button').length ?? null;",
                  0),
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
    ASSERT_TRUE(act(std::string("const b = ") + kInstallButtons + ".find((x) => !x.disabled); if (!b) return false; b.click(); return true;"))
        << section_text("cap-fonts");
    ASSERT_TRUE(wait_page(std::string(kInstallButtons) + ".length < " + std::to_string(left), std::chrono::seconds(60)))
        << section_text("cap-fonts");
  }
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('#fonts li')].every((l) => l.textContent.includes('برای این کاربر نصب است'))"))
      << section_text("cap-fonts");
  EXPECT_EQ(until("return document.querySelectorAll('#fonts li').length;", 6), 6);
  EXPECT_EQ(page("return [...document.querySelectorAll('#fonts [role=alert]')].map((e) => e.textContent);"), json::array());
  shot_at("11-all-fonts-installed", "#cap-fonts");
}

}  // namespace
