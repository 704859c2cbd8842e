// The secretary in the real program on the real front end: a reminder due today and a suggestion
// the secretary found in the fake cloud's answers. The frame's slot shows "منشی:" with the reminder,
// in its one line under the top bar, without moving what lies under a point of the page, and
// "متوجه شدم" takes it away; home lists the reminder among today's items and "انجام شد" removes
// it; the secretary's list on home still holds the suggestion. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <chrono>

#include "json/value.hpp"
#include "road.hpp"
#include "testing/fake_areas.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"

namespace {
using nlohmann::json;

constexpr const char* kReminder = "تماس با چاپخانه";
constexpr const char* kSlot = "section[data-kind=\"secretary\"]";

class SecretaryRoad : public road::Road {
 protected:
  SecretaryRoad() : Road("secretary-road") {}
};

TEST_F(SecretaryRoad, TheFrameAnnouncesAndHomeFinishesAReminder) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  // The account answers: a support reply waits for the person, which the secretary suggests.
  testing_support::install_area_answers(cloud);
  const testing_support::FakeUser user = road::owner_user();
  road::one_brand(signin, user);
  open_signed_in(cloud.origin(), user);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(click_nav("/dashboard", "document.querySelector('#studio-content h1')?.textContent === 'خانه'")) << main_text();
  ASSERT_TRUE(wait_page("!document.querySelector('" + std::string(kSlot) + "')")) << main_text();
  // What lies under a fixed point of the page (the middle of home's heading), and the slot's line.
  const char* kUnderPoint =
      "const h = document.querySelector('#studio-content h1'); const r = h.getBoundingClientRect();"
      "const bar = document.querySelector('header').getBoundingClientRect();"
      "const slot = document.querySelector('header + [aria-live=polite]').getBoundingClientRect();"
      "return { top: r.top, bar: bar.bottom, slot_top: slot.top, slot_height: slot.height };";
  const json before = page(kUnderPoint);
  ASSERT_TRUE(before.is_object()) << before;
  const double x = page("const r = document.querySelector('#studio-content h1').getBoundingClientRect(); return r.left + r.width / 2;").get<double>();
  const double y = before["top"].get<double>() + 4;
  const json args = json::array({x, y});
  ASSERT_EQ(page("const [x, y] = arguments; window.__underPoint = document.elementFromPoint(x, y); return !!window.__underPoint;", args), true);

  // The secretary looks at the brand, and a reminder due a minute ago is noted: its message
  // arrives in the slot.
  EXPECT_EQ(invoke("secretary_refresh")[0], "ok");
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  const json added =
      invoke("secretary_add", {{"task", {{"kind", "reminder"}, {"title", kReminder}, {"due_at", now.count() - 60}}}});
  ASSERT_EQ(added[0], "ok") << added;
  const json view = invoke("secretary_view");
  ASSERT_EQ(view[0], "ok") << view;
  ASSERT_FALSE(view[1]["suggestions"].empty()) << view;
  const std::string suggestion = view[1]["suggestions"][0]["title_fa"];
  ASSERT_TRUE(wait_page("document.querySelector('" + std::string(kSlot) + "')?.textContent.startsWith('منشی: ' + " +
                        pjson::value_to_text(json(kReminder)) + ")"))
      << main_text();
  shot_at("5-secretary-message", kSlot);
  // Nothing under the point moved: the same element is there, at the same height, and the slot
  // is the one line under the top bar it was before the message came.
  EXPECT_EQ(page("const [x, y] = arguments; return document.elementFromPoint(x, y) === window.__underPoint;", args), true);
  const json after = page(kUnderPoint);
  EXPECT_EQ(after["top"], before["top"]) << before << " " << after;
  EXPECT_EQ(after["slot_top"], before["slot_top"]) << before << " " << after;
  EXPECT_EQ(after["slot_height"], before["slot_height"]) << before << " " << after;
  EXPECT_NEAR(after["slot_top"].get<double>(), after["bar"].get<double>(), 1.0) << after;
  EXPECT_EQ(page("return document.querySelector(arguments[0]).getBoundingClientRect().top;", json::array({kSlot})), after["slot_top"]);

  ASSERT_TRUE(act("const b = [...document.querySelectorAll(arguments[0] + ' button')].find((x) => x.textContent === 'متوجه شدم');"
                  "if (!b) return false; b.click(); return true;",
                  json::array({kSlot})))
      << main_text();
  ASSERT_TRUE(wait_page("!document.querySelector('" + std::string(kSlot) + "')?.textContent.includes(" +
                        pjson::value_to_text(json(kReminder)) + ")"))
      << main_text();
  shot("6-message-understood");

  // Home's today items: the reminder with its "انجام شد".
  const std::string today = "document.getElementById('today-items')?.parentElement";
  ASSERT_TRUE(wait_page("!!" + today + "?.textContent.includes(" + pjson::value_to_text(json(kReminder)) + ")"))
      << main_text();
  shot_at("7-today-items", "#today-items");
  ASSERT_TRUE(act("const b = " + today + "?.querySelector('button[aria-label=\"' + arguments[0] + '\"]');"
                  "if (!b) return false; b.click(); return true;",
                  json::array({std::string("انجام شد: ") + kReminder})))
      << main_text();
  ASSERT_TRUE(wait_page("!document.getElementById('today-items')")) << main_text();
  shot("8-reminder-done");

  // The secretary's list on home still holds the suggestion.
  ASSERT_TRUE(act("const d = document.getElementById('secretary'); if (!d) return false; d.open = true; "
                  "d.scrollIntoView(); return true;"))
      << main_text();
  EXPECT_TRUE(wait_text(suggestion)) << main_text();
  shot_at("9-secretary-list", "#secretary");
}

}  // namespace
