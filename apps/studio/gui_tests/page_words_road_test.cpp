// Pages that keep to what is so, in the real program on the real front end, signed in to the fake
// cloud: the catalogue folder renamed on disk, whose products' cards then say their photos are gone
// from it; the campaign page, whose day fields read and are picked in the Solar Hijri calendar of
// the studio's own calendar; and the cloud going away and coming back, then forgetting the session:
// the account box of home and settings drops the unreachable cloud's sentence once the cloud
// answers, and a session the cloud no longer knows ends on the sign-in page. A screenshot of each
// step is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "json/value.hpp"
#include "media/codec.hpp"
#include "media/image.hpp"
#include "production/calendar.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"
#include "workspace/catalog.hpp"
#include "workspace/keys.hpp"
#include "workspace/workspace.hpp"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;

// A photo of one plain colour.
std::string product_photo(std::uint8_t shade) {
  media::Image img(320, 400, 3);
  std::fill(img.data(), img.data() + std::size_t{320} * 400 * 3, shade);
  return media::encode_jpeg(img, 88).value();
}

constexpr const char* kAway = "به پلمورا وصل نشدیم";
constexpr const char* kGone = "عکس‌های این محصول دیگر در پوشهٔ خود روی این رایانه نیستند";

class PageWordsRoad : public road::Road {
 protected:
  PageWordsRoad() : Road("page-words-road") {}

  fs::path shop() const { return home() / "shop"; }

  // Signed in, with two products of the granted folder "shop" in the catalogue.
  void open_with_products() {
    fs::create_directories(shop());
    std::ofstream(shop() / "bag.jpg", std::ios::binary) << product_photo(60);
    std::ofstream(shop() / "hat.jpg", std::ios::binary) << product_photo(140);
    point_at(owner.cloud.origin(), "http://127.0.0.1:18434", {shop()});
    if (HasFatalFailure()) return;
    {
      auto ws = workspace::Workspace::open(workspace_dir());
      ASSERT_TRUE(ws.has_value());
      const std::string scope = workspace::brand_scope_key(owner.cloud.origin(), "t1", "b1");
      const std::vector<workspace::ProductInput> products = {
          {"کیف چرمی", "کیف", {"قهوه‌ای"}, "", shop().string(), {{"bag.jpg", "", 0}}, ""},
          {"کلاه حصیری", "کلاه", {"کرم"}, "", shop().string(), {{"hat.jpg", "", 0}}, ""},
      };
      ASSERT_TRUE(workspace::replace_folder_products(*ws, scope, shop().string(), products).has_value());
    }
    open_studio();
    sign_in(owner.user, "Brand One");
    if (HasFatalFailure()) return;
    shot("4-home");
  }

  // What the day field of that legend shows: its chosen day, month and year.
  json shown_day(const std::string& legend) {
    return page("const f = [...document.querySelectorAll('fieldset')].find((x) => x.querySelector('legend')?.textContent === arguments[0]);"
                "return f ? [...f.querySelectorAll('select')].map((s) => s.selectedOptions[0]?.textContent ?? '').join(' ') : null;",
                json::array({legend}));
  }
  // Picks, in the day field of that legend, the part named `part` ("روز", "ماه", "سال") by the
  // text of its choice, as the person's choice does.
  bool pick(const std::string& legend, const std::string& part, const std::string& text) {
    return act("const [legend, part, text] = arguments;"
               "const f = [...document.querySelectorAll('fieldset')].find((x) => x.querySelector('legend')?.textContent === legend);"
               "const s = f?.querySelector(`select[aria-label='${part}']`); const o = [...(s?.options ?? [])].find((x) => x.textContent === text);"
               "if (!o || o.disabled) return false; if (s.value !== o.value) {"
               " Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, o.value);"
               " s.dispatchEvent(new Event('change', { bubbles: true })); } return s.value === o.value;",
               json::array({legend, part, text}));
  }
  // The frame's next look at the cloud, as a focus of the window asks it.
  void focus_window() { page("window.dispatchEvent(new Event('focus')); return true;"); }

  road::OwnerCloud owner;
};

// The shop's folder renamed on disk: every card of its products says its photos are gone from their
// folder, each photo says so in its place, and the machine page measures again on asking.
TEST_F(PageWordsRoad, TheCardsOfARenamedFolderSayTheirPhotosAreGone) {
  open_with_products();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(click_nav("/catalog", heading_is("ساخت گروهی"))) << main_text();
  ASSERT_TRUE(wait_page("document.querySelectorAll('article img').length === 2")) << main_text();
  EXPECT_EQ(main_text().find(kGone), std::string::npos);
  shot_at("5-cards-in-place", "article");

  fs::rename(shop(), home() / "shop-1404");
  ASSERT_TRUE(go_to("/dashboard", heading_is("خانه")));
  ASSERT_TRUE(go_to("/catalog", heading_is("ساخت گروهی")));
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('article')].filter((a) => a.textContent.includes(" +
                        pjson::value_to_text(json(kGone)) + ")).length === 2"))
      << main_text();
  EXPECT_EQ(page("return document.querySelectorAll('article img').length;"), 0);
  EXPECT_TRUE(wait_text("در پوشه نیست: \u2066bag.jpg\u2069")) << main_text();
  shot_at("6-folder-renamed", "article ul");

  ASSERT_TRUE(click_nav("/capability", heading_is("توان این رایانه"))) << main_text();
  ASSERT_TRUE(click_button("سنجش دوباره"));
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent === 'سنجش دوباره' && !b.disabled)"));
  shot_at("7-measured-again", "section[aria-labelledby=cap-engines]");
}

// The campaign page's days read as the studio's Solar Hijri calendar writes them, and a day picked
// in it is the one the plan is made for.
TEST_F(PageWordsRoad, TheCampaignDaysArePickedInTheSolarHijriCalendar) {
  open_with_products();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(click_nav("/campaigns", heading_is("کمپین‌ها"))) << main_text();
  const auto today = std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now());
  // The program's local day is the machine's: the road and the program share its time zone (UTC here).
  const production::Date tomorrow{today + std::chrono::days(1)};
  const production::Date after{today + std::chrono::days(2)};
  EXPECT_EQ(until("const f = [...document.querySelectorAll('fieldset')].find((x) => x.querySelector('legend')?.textContent === 'از روز');"
                  "return f ? [...f.querySelectorAll('select')].map((s) => s.selectedOptions[0]?.textContent ?? '').join(' ') : null;",
                  production::solar_hijri_date(tomorrow)),
            production::solar_hijri_date(tomorrow));
  EXPECT_EQ(shown_day("تا روز"), production::solar_hijri_date(production::add_days(tomorrow, 6)));
  ASSERT_TRUE(wait_page("document.querySelectorAll(\"section[aria-label='خط زمانی کمپین'] h3\").length > 0", std::chrono::seconds(60)))
      << main_text();
  shot("5-week-plan");

  // «تا روز» moved to the day after tomorrow, part by part as the person picks it.
  const production::SolarHijriDate to = production::to_solar_hijri(after);
  ASSERT_TRUE(pick("تا روز", "سال", core::to_persian_digits(std::to_string(to.year))));
  ASSERT_TRUE(pick("تا روز", "ماه", std::string(production::SOLAR_HIJRI_MONTHS[to.month - 1])));
  ASSERT_TRUE(pick("تا روز", "روز", core::to_persian_digits(std::to_string(to.day))));
  EXPECT_EQ(shown_day("تا روز"), production::solar_hijri_date(after));
  const std::string headings = "[...document.querySelectorAll(\"section[aria-label='خط زمانی کمپین'] h3\")].map((h) => h.textContent)";
  const std::string first = production::solar_hijri_day_month(tomorrow), second = production::solar_hijri_day_month(after);
  ASSERT_TRUE(wait_page(headings + ".length > 0 && " + headings + ".every((h) => h.endsWith(" + pjson::value_to_text(json(first)) +
                        ") || h.endsWith(" + pjson::value_to_text(json(second)) + "))",
                        std::chrono::seconds(60)))
      << page("return " + headings + ";");
  shot("6-two-days-picked");
}

// The cloud away: the account box says it could not be reached; back, the frame's next look drops
// the sentence on home and on settings; then the cloud forgets the session: the pages stay, the top
// bar says the session ended and leads to the sign-in page, which says why.
TEST_F(PageWordsRoad, TheCloudsReturnAndItsForgettingReachTheirPages) {
  open_signed_in(owner.cloud.origin(), owner.user);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(wait_text("اعتبار و دسترسی")) << main_text();

  owner.cloud.go_away();
  ASSERT_EQ(invoke("account_refresh")[0], "ok");
  ASSERT_TRUE(go_to("/settings", heading_is("تنظیمات")));
  ASSERT_TRUE(go_to("/dashboard", heading_is("خانه")));
  ASSERT_TRUE(wait_text(kAway, std::chrono::seconds(60))) << main_text();
  shot_at("5-away", "section[aria-labelledby=account-status]");

  ASSERT_TRUE(owner.cloud.come_back());
  focus_window();
  ASSERT_TRUE(road::wait_for([&] { return main_text().find(kAway) == std::string::npos; }, std::chrono::seconds(60))) << main_text();
  EXPECT_TRUE(wait_text("خوانده‌شده از پلمورا: ")) << main_text();
  shot_at("6-back-home", "section[aria-labelledby=account-status]");
  ASSERT_TRUE(go_to("/settings", heading_is("تنظیمات")));
  ASSERT_TRUE(wait_text("اعتبار و دسترسی")) << main_text();
  EXPECT_EQ(main_text().find(kAway), std::string::npos) << main_text();
  shot_at("7-back-settings", "section[aria-labelledby=account-status]");

  owner.cloud.remove_token(*owner.signin.last_token());
  focus_window();
  const std::string ended = "[...document.querySelectorAll('a')].find((a) => a.textContent.includes('نشست پلمورا تمام شده؛ دوباره وارد شوید'))";
  ASSERT_TRUE(wait_page("!!" + ended, std::chrono::seconds(60))) << main_text();
  EXPECT_EQ(h1(), "تنظیمات");
  shot("8-forgotten-chip");
  ASSERT_TRUE(act("const a = " + ended + "; if (!a) return false; a.click(); return true;"));
  ASSERT_TRUE(wait_page("location.pathname === '/login' && !!document.querySelector('input[autocomplete=username]')", std::chrono::seconds(60)))
      << h1();
  EXPECT_EQ(h1(), "ورود به پلمورا");
  EXPECT_TRUE(wait_text("نشست شما تمام شده است. دوباره وارد شوید.")) << main_text();
  shot("9-forgotten-sign-in");
}

}  // namespace
