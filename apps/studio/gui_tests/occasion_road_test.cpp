// The occasions road in the real program on the real front end: on the brand book's plan tab the
// owner sees the ready occasions, turns off the built-in ones due before the brand's own day (at
// least one), adds the brand's own occasion ten days ahead and saves. Home then lists that
// occasion first among the coming ones, with its Solar Hijri day and month and "۱۰ روز دیگر", and
// none of those turned off; a template of the store titled "یلدا" shows its occasion tag on the
// templates page. A screenshot of each page and step is kept.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

#include "json/value.hpp"
#include "production/calendar.hpp"
#include "road.hpp"
#include "testing/fake_brand_docs.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"
#include "testing/fake_template_store.hpp"

namespace {
using nlohmann::json;

constexpr const char* kOwnTitle = "سالگرد افتتاح فروشگاه";
constexpr const char* kReadyLegend = "مناسبت‌های آماده";

// Today in this PC's time zone, as the program reads it.
production::Date local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return std::chrono::year(t.tm_year + 1900) / std::chrono::month(t.tm_mon + 1) / std::chrono::day(t.tm_mday);
}

// The fieldset of the plan tab with the given legend.
std::string fieldset(const std::string& legend) {
  return "[...document.querySelectorAll('fieldset')].find((f) => f.querySelector('legend')?.textContent === " +
         pjson::value_to_text(json(legend)) + ")";
}

class OccasionRoad : public road::Road {
 protected:
  OccasionRoad() : Road("occasion-road") {}

  // The built-in occasions the brand sees within a year, by date.
  json builtin_ahead() {
    const json answer = invoke("occasion_upcoming", {{"horizonDays", 365}});
    EXPECT_EQ(answer[0], "ok") << answer;
    json out = json::array();
    for (const json& item : answer[1].value("items", json::array()))
      if (!item.value("custom", false)) out.push_back(item);
    return out;
  }
  // The texts of the home's coming occasions, one per line of the list.
  json home_occasions() {
    return page("const h = document.getElementById('occasions');"
                "return h ? [...h.parentElement.querySelectorAll('li')].map((li) => li.textContent) : null;");
  }
};

TEST_F(OccasionRoad, OwnOccasionReachesHomeAndTemplatesShowTheirOccasion) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakeBrandDocs docs(cloud);
  testing_support::FakeTemplateStore store(cloud);
  const testing_support::FakeUser user = road::owner_user();
  road::one_brand(signin, user, {"brandbook.edit"});
  // A template of the store whose title names Yalda.
  testing_support::FakeTemplate yalda;
  yalda.id = "tpl.yalda-night";
  yalda.title_fa = "یلدا";
  yalda.formats = {"post_4x5"};
  yalda.source = "8BPS" + std::string(60, '\0');  // the list names its size only
  store.add(yalda);
  open_signed_in(cloud.origin(), user);
  if (HasFatalFailure()) return;

  const production::Date today = local_today();
  const production::Date own_date = production::add_days(today, 10);
  const std::string own_day = production::format_date(own_date);

  // The built-in occasions due on or before the brand's own day are turned off, so that it comes
  // first among the three that home shows; when none is due that soon, the next one is.
  const json ahead = builtin_ahead();
  ASSERT_FALSE(ahead.empty()) << "the built-in dates cover a year from today";
  json off = json::array();
  for (const json& item : ahead)
    if (item["days_left"].get<std::int64_t>() <= 10) off.push_back(item);
  if (off.empty()) off.push_back(ahead[0]);

  // The brand book on its plan tab: the ready occasions, each ticked, with its next date.
  ASSERT_TRUE(click_nav("/brand-book", "!!document.getElementById('tab-plan')")) << main_text();
  ASSERT_TRUE(act("const tab = document.getElementById('tab-plan'); if (!tab) return false; tab.click(); return true;"));
  ASSERT_TRUE(wait_page("(" + fieldset(kReadyLegend) + ")?.querySelectorAll('input[type=checkbox]').length > 0")) << main_text();
  ASSERT_TRUE(act("const f = " + fieldset(kReadyLegend) + "; if (!f) return false; f.id = 'road-ready'; return true;")) << main_text();
  EXPECT_EQ(page("return document.querySelector('#road-ready > p')?.textContent.startsWith("
                 "'مناسبت‌های ناحیهٔ برند (و جهانی‌ها) خودکار می‌آیند؛');"),
            true);
  const json labels = page("return [...document.querySelectorAll('#road-ready label')].map((l) => "
                           "[l.textContent, l.querySelector('input').checked]);");
  ASSERT_GE(labels.size(), ahead.size()) << labels;
  for (const json& label : labels) EXPECT_TRUE(label[1].get<bool>()) << label << ": the default book shows every one";
  // An approximate date says so: Eid al-Fitr is dated from the moon.
  bool fitr_approx = false;
  for (const json& label : labels)
    fitr_approx = fitr_approx || (label[0].get<std::string>().starts_with("عید فطر — ") &&
                                  label[0].get<std::string>().ends_with(" (تقریبی)"));
  EXPECT_TRUE(fitr_approx) << labels;
  shot_at("5-plan-ready-occasions", "#road-ready > legend");

  for (const json& item : off) {
    const std::string title = item["title_fa"];
    ASSERT_TRUE(act("const box = [...document.querySelectorAll('#road-ready label')]"
                    ".find((l) => l.textContent.startsWith(arguments[0] + ' — '))?.querySelector('input');"
                    "if (!box || !box.checked || box.disabled) return false; box.click(); return true;",
                    json::array({title})))
        << title;
    ASSERT_TRUE(wait_page("![...document.querySelectorAll('#road-ready label')].find((l) => l.textContent.startsWith(" +
                          pjson::value_to_text(json(title + " — ")) + "))?.querySelector('input').checked"))
        << title;
  }
  shot_at("6-unticked", "#road-ready");

  // The brand's own occasion, ten days from today.
  ASSERT_TRUE(click_button("افزودن مناسبت"));
  const std::string name_box = "input[aria-label=\"نام مناسبت ۱\"]";
  const std::string date_box = "input[aria-label=\"تاریخ مناسبت ۱\"]";
  const auto value_of = [&](const std::string& selector) {
    return page("return document.querySelector(arguments[0])?.value ?? null;", json::array({selector}));
  };
  ASSERT_TRUE(road::wait_for([&] { return value_of(name_box).is_string(); }, std::chrono::seconds(30))) << main_text();
  ASSERT_TRUE(type(name_box, kOwnTitle)) << main_text();
  ASSERT_TRUE(type(date_box, own_day)) << main_text();
  ASSERT_TRUE(road::wait_for([&] { return value_of(date_box) == own_day && value_of(name_box) == kOwnTitle; },
                             std::chrono::seconds(30)))
      << value_of(name_box) << " " << value_of(date_box);
  // The date field reads left to right (year, month and day in their order), the Solar Hijri date
  // beside it.
  EXPECT_EQ(page("return getComputedStyle(document.querySelector(arguments[0])).direction;", json::array({date_box})), "ltr");
  EXPECT_TRUE(wait_text("تغییر ذخیره‌نشده دارید.")) << main_text();
  shot_at("7-own-occasion", date_box);

  // Saved: the book holds the choices.
  ASSERT_TRUE(click_button("ذخیره"));
  ASSERT_TRUE(wait_text("دفتر برند ذخیره شد؛ از همین حالا نوشتن و تصویر‌سازی از آن پیروی می‌کند.")) << main_text();
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].map((e) => e.textContent);"), json::array());
  shot("8-saved");
  const json upcoming = invoke("occasion_upcoming", {{"horizonDays", 365}});
  ASSERT_EQ(upcoming[0], "ok") << upcoming;
  bool own_listed = false;
  for (const json& item : upcoming[1]["items"]) {
    for (const json& gone : off) EXPECT_NE(item["id"], gone["id"]) << "turned off: " << gone["title_fa"];
    if (item.value("custom", false) && item["title_fa"] == kOwnTitle) {
      own_listed = true;
      EXPECT_EQ(item["date"], own_day);
      EXPECT_EQ(item["days_left"], 10);
    }
  }
  EXPECT_TRUE(own_listed) << upcoming;

  // Home: the coming occasions, the brand's own first, with its Solar Hijri day and month.
  ASSERT_TRUE(click_nav("/dashboard", heading_is("خانه") + " && document.getElementById('occasions')?.textContent === 'مناسبت‌های نزدیک'"))
      << main_text();
  const json lines = home_occasions();
  ASSERT_TRUE(lines.is_array() && !lines.empty()) << lines;
  EXPECT_LE(lines.size(), 3u);
  const std::string first = lines[0];
  EXPECT_TRUE(first.starts_with(kOwnTitle)) << first;
  EXPECT_NE(first.find(production::solar_hijri_day_month(own_date)), std::string::npos) << first;
  EXPECT_NE(first.find("۱۰ روز دیگر"), std::string::npos) << first;
  for (const json& line : lines)
    for (const json& gone : off)
      EXPECT_FALSE(line.get<std::string>().starts_with(gone["title_fa"].get<std::string>())) << line;
  page("document.getElementById('occasions').scrollIntoView({ block: 'center' }); return true;");
  shot("9-home-occasions");

  // The templates page: the store's Yalda template carries its occasion's tag.
  ASSERT_TRUE(click_nav("/templates", heading_is("قالب‌ها") + " && [...document.querySelectorAll('h3')].some((h) => h.textContent === 'یلدا')"))
      << main_text();
  EXPECT_EQ(until("const card = [...document.querySelectorAll('h3')].find((h) => h.textContent === 'یلدا')?.closest('li');"
                  "return [...(card?.querySelector('ul[aria-label=\"موضوع‌ها\"]')?.children ?? [])].map((c) => c.textContent);",
                  json::array({"یلدا"})),
            json::array({"یلدا"}));
  shot_at("10-template-occasion-tag", "ul[aria-label=\"موضوع‌ها\"]");
}

}  // namespace
