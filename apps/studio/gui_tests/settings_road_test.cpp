// The getting-started road in the real program on the real front end: after sign-in, home sends
// the person to the onboarding questions; the brand's site given as the first answer is read (the
// fixture site, pinned to the loopback by the test network file) and its ticked facts applied; a
// skip; the next steps; the lessons page and a lesson's tour across pages, kept over a reload; the
// settings tabs and their addresses, with the sections whose reading failed named; the side
// navigation with every group open, each label on one line and the chain symbol drawn; the
// what's-new entry dismissed; the all-features page opens the cloud panel in its own window,
// signed in with a ticket (the fake's journal shows the ticket asked for and redeemed, and the
// window system lists a 1200×800 window "پلمورا — پنل"), which `close_panel` closes; last, an update is found on a release server over HTTPS and its install,
// signed with a key not the program's, is refused. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "json/value.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_panel.hpp"
#include "testing/fake_signin.hpp"
#include "testing/fake_web_site.hpp"
#include "testing/temp_dir.hpp"
#include "testing/test_release.hpp"

namespace {
using nlohmann::json;

class SettingsRoad : public road::Road {
 protected:
  SettingsRoad() : Road("settings-road") {}

  // The program reads the test network file only under automation; the driver, started by the
  // road's set-up, hands its environment to the program, so the file is named before that.
  void SetUp() override {
    const auto file = net_dir_.path() / "network.json";
    std::ofstream(file) << pjson::value_to_text(json{{"hosts", site_.pins()}, {"ca_file", site_.ca_file().string()}});
    setenv("PELMORA_TEST_NETWORK", file.c_str(), 1);
    Road::SetUp();
  }
  void TearDown() override {
    Road::TearDown();
    unsetenv("PELMORA_TEST_NETWORK");
  }

  // The panel window as the window system lists it: "<width>x<height>" of its geometry, or empty.
  std::string panel_window_size() {
    const std::string tree = road::command_output("xwininfo -root -tree 2>/dev/null");
    const std::string title = "\"پلمورا — پنل\"";
    for (std::size_t at = tree.find(title); at != std::string::npos; at = tree.find(title, at + 1)) {
      const auto line_end = tree.find('\n', at);
      const std::string rest = tree.substr(at + title.size(), line_end - at - title.size());
      // "  (...)  1200x800+10+10  +10+10"
      const auto x = rest.find('x', rest.find(')'));
      if (x == std::string::npos) continue;
      auto start = x;
      while (start > 0 && std::isdigit(static_cast<unsigned char>(rest[start - 1]))) --start;
      auto end = x + 1;
      while (end < rest.size() && std::isdigit(static_cast<unsigned char>(rest[end]))) ++end;
      return rest.substr(start, end - start);
    }
    return "";
  }

  testing_support::TempDir net_dir_{"pelmora-road-net"};
  testing_support::FakeWebSite site_{net_dir_.path()};
};

TEST_F(SettingsRoad, WelcomeLessonsSettingsAndThePanel) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  testing_support::FakePanel panel(cloud);
  const testing_support::FakeUser user = road::owner_user();
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
  signin.set_accounts("t1", json::array());
  road::starter_plan(signin, "t1", "b1", {"brandbook.edit"});
  point_at_cloud(cloud.origin());
  if (HasFatalFailure()) return;

  open_studio();
  sign_in(user, "Brand One", {}, true);
  if (HasFatalFailure()) return;

  // Home sent the person to the questions, one at a time.
  ASSERT_EQ(h1(), road::kWelcomeHeading);
  ASSERT_TRUE(wait_text("پرسش ۱ از ۸")) << main_text();
  shot("4-welcome");
  // The brand's own site: stored as the answer, then read from this PC and its facts offered.
  ASSERT_TRUE(type_and_press("main li input", "brand.test", "ثبت و خواندن سایت")) << main_text();
  ASSERT_TRUE(wait_text("اطلاعات پیدا‌شده از سایت", std::chrono::seconds(60))) << main_text();
  EXPECT_GE(site_.count("brand.test", "/"), 1u);
  shot("5-site-facts");
  ASSERT_TRUE(click_button("ذخیره در دفتر برند"));
  ASSERT_TRUE(wait_text("آنچه تیک زدید ذخیره شد")) << main_text();
  ASSERT_TRUE(wait_text("پرسش ۲ از ۸")) << main_text();
  shot("5b-site-applied");
  ASSERT_TRUE(click_button("نمی‌خواهم بگویم"));
  ASSERT_TRUE(wait_text("پرسش ۳ از ۸")) << main_text();
  shot("6-role-skipped");
  // The rest are skipped, down to the next steps.
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(act("const b = [...document.querySelectorAll('button')].find((x) => !x.disabled &&"
                    " (x.textContent.includes('نمی‌خواهم بگویم') || x.textContent.includes('الان نه')));"
                    "if (!b) return false; b.click(); return true;"))
        << main_text();
    ASSERT_TRUE(wait_page("!document.querySelector('[aria-busy=true]')"));
  }
  ASSERT_TRUE(wait_text("آشنایی تمام شد؛ قدم بعدی")) << main_text();
  ASSERT_TRUE(wait_page("!document.body.innerText.includes('در حال دیدن اینکه برند شما چه کم دارد')"));
  shot("7-next-steps");
  const json progress = invoke("onboarding_view");
  ASSERT_EQ(progress[0], "ok") << progress;
  EXPECT_EQ(progress[1]["open"], 0);
  EXPECT_EQ(progress[1]["questions"][0]["answer"], "https://brand.test");

  // The lessons, and one lesson's tour from the lessons page to settings and back, over a reload.
  ASSERT_TRUE(click_button("دیدن آموزش کوتاه"));
  ASSERT_TRUE(road::wait_for([&] { return h1() == "آموزش"; }, std::chrono::seconds(20))) << h1();
  ASSERT_TRUE(wait_text("۰ از ۳۲ درس انجام شده است")) << main_text();
  shot("8-learn");
  ASSERT_TRUE(act("const b = document.querySelector('button[aria-label=\"شروع درس ارائه‌دهنده‌های ابری\"]'); if (!b) return false; b.click(); return true;"))
      << main_text();
  ASSERT_TRUE(road::wait_for([&] { return h1() == "تنظیمات"; }, std::chrono::seconds(20))) << h1();
  ASSERT_TRUE(wait_text("گام ۱ از ۲")) << main_text();
  EXPECT_EQ(until("return document.querySelector('[role=tab][aria-selected=true]')?.id ?? null;", "settings-tab-ai"), "settings-tab-ai");
  shot("9-tour-step-1");
  ASSERT_TRUE(click_button("گام بعد"));
  ASSERT_TRUE(wait_text("گام ۲ از ۲"));
  ASSERT_TRUE(click_button("کوچک کردن"));
  ASSERT_TRUE(reload("!!document.querySelector('button[aria-label^=\"نمایش درس\"]')")) << main_text();
  shot("10-tour-after-reload");
  ASSERT_TRUE(act("const b = document.querySelector('button[aria-label^=\"نمایش درس\"]'); if (!b) return false; b.click(); return true;"))
      << main_text();
  ASSERT_TRUE(click_button("پایان درس"));
  ASSERT_TRUE(wait_page("!document.body.innerText.includes('پایان درس')"));

  // The settings tabs by their addresses.
  for (const auto& [hash, tab] : std::vector<std::pair<std::string, std::string>>{
           {"#about", "settings-tab-computer"}, {"#toast-title", "settings-tab-account"}, {"#web-search", "settings-tab-ai"}}) {
    ASSERT_TRUE(go_to("/settings" + hash, "document.querySelector('[role=tab][aria-selected=true]')?.id === '" + tab + "'")) << hash;
    shot("11-settings-" + hash.substr(1));
  }
  // The fake cloud keeps no team, sessions or shared model list for this brand: each section whose
  // reading failed names itself, and no alert of the page is the bare sentence.
  const std::string refused = "پلمورا پاسخ داد ولی این کار را انجام نداد";
  ASSERT_TRUE(go_to("/settings#team-title", heading_is("تنظیمات"))) << main_text();
  ASSERT_TRUE(wait_text("فهرست تیم برند خوانده نشد: " + refused)) << main_text();
  ASSERT_TRUE(wait_text("وضعیت امنیت حساب خوانده نشد: " + refused)) << main_text();
  shot_at("11a-settings-team-unread", "#team-title");
  ASSERT_TRUE(go_to("/settings#sync", heading_is("تنظیمات"))) << main_text();
  ASSERT_TRUE(wait_text("همگام‌سازی با پلمورا انجام نشد: " + refused)) << main_text();
  shot_at("11b-settings-sync-unread", "#sync-title");
  EXPECT_EQ(page("return [...document.querySelectorAll('[role=alert]')].filter((a) => a.textContent.startsWith(arguments[0])).length;",
                 json::array({refused})),
            0);

  // The side navigation, every group open: each label on one line inside its link, and the chain
  // symbol of "اتصال حساب‌های شبکه" drawn from the page's own symbol font.
  ASSERT_TRUE(act("const closed = [...document.querySelectorAll('nav[aria-label=\"پیمایش اصلی\"] button[aria-expanded=false]')];"
                  "closed.forEach((b) => b.click()); return closed.length === 0;"))
      << main_text();
  // Measured once the page's own symbol font is in: the labels' lines follow its glyphs.
  ASSERT_TRUE(wait_page("[...document.fonts].some((f) => f.family.includes('Pelmora Symbols') && f.status === 'loaded')"))
      << page("return [...document.fonts].map((f) => f.family + ' ' + f.status);");
  const json wrapped = page(R"JS(
    return [...document.querySelectorAll('nav[aria-label="پیمایش اصلی"] a')].filter((a) => {
      const label = a.lastElementChild.getBoundingClientRect();
      const box = a.getBoundingClientRect();
      const line = parseFloat(getComputedStyle(a.lastElementChild).lineHeight) || 24;
      return label.height > line * 1.5 || label.left < box.left || label.right > box.right;
    }).map((a) => a.textContent);
  )JS");
  EXPECT_EQ(wrapped, json::array()) << wrapped;
  EXPECT_EQ(page("return document.querySelector('nav a[href=\"/connections\"]')?.textContent;"), "⛓اتصال حساب‌های شبکه");
  shot_at("11c-navigation-open", "nav a[href='/connections']");

  ASSERT_TRUE(go_to("/settings#folders", heading_is("تنظیمات"))) << main_text();
  ASSERT_TRUE(wait_text("هنوز پوشه‌ای اضافه نشده"));
  ASSERT_TRUE(click_button("ذخیره تنظیمات"));
  ASSERT_TRUE(wait_text("تنظیمات ذخیره شد ✓"));
  shot("12-settings-saved");

  // What's new: the welcome entry in the notifications menu, dismissed by following it.
  ASSERT_TRUE(act("const b = document.querySelector('header button[aria-label^=\"اعلان\"]'); if (!b) return false; b.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_page("document.body.innerText.includes('به استودیو خوش آمدید') || document.body.innerText.includes('تازه‌های این نسخه')"))
      << main_text();
  shot("13-whats-new");
  ASSERT_TRUE(click_button("دیدن درس‌ها"));
  ASSERT_TRUE(road::wait_for([&] { return invoke("whats_new_view")[1].is_null(); }, std::chrono::seconds(20)));

  // The panel from the all-features page.
  ASSERT_TRUE(click_nav("/features", heading_is("همهٔ امکانات و پنل"))) << main_text();
  ASSERT_TRUE(wait_text("تقویم و زمان‌بندی")) << main_text();
  shot("14-features");
  ASSERT_TRUE(click_button("باز کردن «تقویم و زمان‌بندی» در پنل"));
  ASSERT_TRUE(road::wait_for([&] { return !panel.redeemed().empty(); }, std::chrono::seconds(30)));
  EXPECT_EQ(panel.ticket_targets(), std::vector<std::string>{"/app/t/t1/b/b1/calendar"});
  EXPECT_EQ(panel.redeemed(), std::vector<std::string>{"tk1"});
  std::string size;
  ASSERT_TRUE(road::wait_for([&] { return !(size = panel_window_size()).empty(); }, std::chrono::seconds(20)));
  EXPECT_EQ(size, "1200x800");
  const json closed = invoke("close_panel");
  EXPECT_EQ(closed[0], "ok") << closed;
  EXPECT_TRUE(road::wait_for([&] { return panel_window_size().empty(); }, std::chrono::seconds(20)));
  shot("15-panel-closed");

  // An update: the release server (HTTPS with the test trust root the network file names) offers
  // a newer version, whose package is signed with a key of the test's own; the install is refused
  // and nothing changes.
  testing_support::ReleaseSigner signer;
  const std::string package = testing_support::tar_gz({{"bin/pelmora_studio", "#!/bin/sh\n", testing_support::TarEntry::kFile, 0755}});
  testing_support::FakeCloud releases((net_dir_.path() / "cert.pem").string(), (net_dir_.path() / "key.pem").string());
  releases.route("GET", "/downloads/studio/latest.json",
                 [&](const httplib::Request&, httplib::Response& res, const std::smatch&) {
                   res.set_content(pjson::value_to_text(json{
                                       {"version", "0.7.0"},
                                       {"notes", "نسخهٔ آزمایشی"},
                                       {"platforms",
                                        {{"linux-x86_64", {{"url", releases.origin() + "/pkg.tar.gz"}, {"signature", signer.signature(package)}}},
                                         {"linux-aarch64", {{"url", releases.origin() + "/pkg.tar.gz"}, {"signature", signer.signature(package)}}}}}}),
                                   "application/json");
                 },
                 true);
  releases.route("GET", "/pkg.tar.gz",
                 [&](const httplib::Request&, httplib::Response& res, const std::smatch&) {
                   res.set_content(package, "application/octet-stream");
                 },
                 true);
  point_at_cloud(releases.origin());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(go_to("/settings#about", "document.querySelector('[role=tab][aria-selected=true]')?.id === 'settings-tab-computer'"))
      << main_text();
  ASSERT_TRUE(click_button("بررسی نسخهٔ تازه"));
  ASSERT_TRUE(wait_text("نسخهٔ تازهٔ ۰.۷.۰ آماده است.")) << main_text();
  shot_at("16-update-found", "#about");
  ASSERT_TRUE(click_button("نصب نسخهٔ ۰.۷.۰"));
  ASSERT_TRUE(wait_page("!!document.querySelector('#about [role=alert]')", std::chrono::seconds(60))) << main_text();
  EXPECT_EQ(invoke("app_version")[1], "0.6.9");
  shot_at("17-update-refused", "#about");

}

}  // namespace
