// The day's scene and the desk companion in the real program on the real front end: after sign-in
// the scene panel opens by itself with the day's moments and marks the new one shown; "برویم" marks
// it acted and leads to its page; the companion's corner button moves it to the next corner, saved
// in the cloud. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include "json/value.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_scene.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;

class SceneRoad : public road::Road {
 protected:
  SceneRoad() : Road("scene-road") {}
  bool marked(testing_support::FakeScene& scene, const std::string& id, const std::string& action) {
    for (const auto& [m, a] : scene.marks())
      if (m == id && a == action) return true;
    return false;
  }
};

TEST_F(SceneRoad, ThePanelOpensAMomentIsTakenAndTheCompanionMoves) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeScene scene(cloud);
  scene.set_today({{"greeting", {{"part", "morning"}, {"first", false}, {"gone_days", 6}}},
                   {"moments", json::array({{{"id", "m-1"}, {"kind", "settings"}, {"title", "تنظیمات را ببینید"},
                                             {"body", "زبان و پوشه‌های مجاز را یک بار بررسی کنید."},
                                             {"route", "/settings"}, {"priority", "high"}, {"state", "new"}},
                                            {{"id", "m-2"}, {"title", "پست امروز"}, {"state", "seen"}}})},
                   {"unread", 2},
                   {"brands", json::array({{{"id", "b1"}, {"name", "Brand One"}, {"plan", "Starter"},
                                            {"status", "active"}, {"days_left", 12}, {"used_pct", 40}}})}});
  const testing_support::FakeUser user = road::owner_user();
  road::one_brand(signin, user);
  open_signed_in(cloud.origin(), user);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(wait_page("document.querySelector('aside[aria-label]') !== null")) << main_text();
  EXPECT_EQ(page("return document.querySelector('aside[aria-label]').getAttribute('aria-label');"), "صبح بخیر");
  EXPECT_TRUE(road::wait_for([&] { return marked(scene, "m-1", "shown"); }, std::chrono::seconds(10)));
  EXPECT_FALSE(marked(scene, "m-2", "shown"));
  for (const char* line : {"۶ روز نبودید", "Starter · ۱۲ روز مانده · ۴۰٪ از اشتراک مصرف شده"})
    EXPECT_TRUE(wait_page("(document.querySelector('aside[aria-label]')?.textContent ?? '').includes(" + pjson::value_to_text(json(line)) + ")"))
        << page("return document.querySelector('aside[aria-label]')?.textContent ?? null;");
  shot("5-scene-panel");

  ASSERT_TRUE(click_button("برویم"));
  ASSERT_TRUE(road::wait_for([&] { return marked(scene, "m-1", "acted"); }, std::chrono::seconds(10)));
  ASSERT_TRUE(wait_page("location.pathname === '/settings'")) << main_text();
  EXPECT_TRUE(wait_page("document.querySelector('aside[aria-label]') === null"));
  ASSERT_TRUE(wait_page("document.querySelector('[data-corner=\"bottom-start\"] img') !== null"));
  ASSERT_TRUE(wait_page("document.querySelector('[data-corner] img').complete && "
                        "document.querySelector('[data-corner] img').naturalWidth > 0"));
  shot("6-moment-taken");

  ASSERT_TRUE(act("const b = document.querySelector('button[aria-label=\"رفتن به گوشهٔ بعدی\"]'); "
                  "if (!b) return false; b.click(); return true;"));
  ASSERT_TRUE(wait_page("document.querySelector('[data-corner=\"bottom-end\"]') !== null"));
  EXPECT_TRUE(road::wait_for([&] { return scene.pet()["corner"] == "bottom-end"; }, std::chrono::seconds(10)));
  shot("7-companion-moved");

  // The companion's picture opens the panel again; Escape closes it.
  ASSERT_TRUE(act("const b = document.querySelector('button[aria-label$=\"باز کردن پیام‌های امروز\"]'); if (!b) return false;"
                  "b.click(); return true;"));
  ASSERT_TRUE(wait_page("document.querySelector('aside[aria-label]') !== null"));
  EXPECT_EQ(until("return document.querySelectorAll('aside[aria-label] button').length > 0;", true), true);
  shot("8-panel-again");
}

}  // namespace
