// The web reading road in the real program: the brand book reads the brand's own site (the fake
// web site, reached through the test network file that the program reads under --automation),
// the person ticks the rows, applies them, and the book shows the phone while the identity shows
// the site's logo. The research page: a key kept through the bridge, a search, a result read as a
// page and used as a source, a public channel read, a competitor and a finding kept in the fake
// cloud. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "json/value.hpp"
#include "road.hpp"
#include "testing/fake_areas.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"
#include "testing/fake_web_site.hpp"

namespace {
using nlohmann::json;

// Presses the enabled submit button of the form that holds the field `selector`.
constexpr const char* kSubmitOf = R"JS(
  const button = document.querySelector(arguments[0])?.form?.querySelector('button[type=submit]');
  if (!button || button.disabled) return false;
  button.click();
  return true;
)JS";

class WebRoad : public road::Road {
 protected:
  // The test network file, named before the WebDriver (and through it the program) starts: every
  // fixture host to the fake site's port, its certificate trusted.
  WebRoad() : Road("web-road") {
    json hosts = json::object();
    for (const auto& [host, port] : site.pins()) hosts[host] = port;
    const auto file = site_dir.path() / "test-network.json";
    std::ofstream(file) << pjson::value_to_text(json{{"hosts", hosts}, {"ca_file", site.ca_file().string()}});
    setenv("PELMORA_TEST_NETWORK", file.c_str(), 1);
  }
  ~WebRoad() override { unsetenv("PELMORA_TEST_NETWORK"); }

  testing_support::TempDir site_dir;
  testing_support::FakeWebSite site{site_dir.path()};
};

TEST_F(WebRoad, BrandBookReadsTheOwnSiteAndSearchReadsTheWeb) {
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  const testing_support::FakeUser user = road::owner_user();
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
  signin.set_accounts("t1", json::array());
  road::starter_plan(signin, "t1", "b1", {"brandbook.edit"});
  testing_support::install_research_answers(cloud);
  point_at_cloud(cloud.origin());
  site.set_page("brand.test", "/r1", 200, "text/html", "<title>نتیجهٔ یک</title><p>متن نتیجه</p>");
  if (HasFatalFailure()) return;

  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;

  // The brand book's sales tab: the site address, the brand's own site, read.
  ASSERT_TRUE(click_nav("/brand-book", "!!document.getElementById('tab-commerce')")) << main_text();
  ASSERT_TRUE(act("const tab = document.getElementById('tab-commerce'); if (!tab) return false; tab.click(); return true;"));
  ASSERT_TRUE(type("input[placeholder=\"https://example.ir\"]", "https://brand.test/")) << main_text();
  ASSERT_TRUE(act("const box = [...document.querySelectorAll('label')].find((l) => l.textContent.includes('مال خود برند'))"
                  "?.querySelector('input'); if (!box || box.disabled) return false; if (!box.checked) box.click(); return box.checked;"))
      << main_text();
  shot_at("4-site-address", "input[placeholder=\"https://example.ir\"]");
  ASSERT_TRUE(click_button("پر کردن از سایت"));
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('ذخیره در دفتر برند'))"))
      << main_text();
  EXPECT_TRUE(wait_page("document.body.innerText.includes('۰۲۱۸۸۷۷۶۶۵۵') || document.body.innerText.includes('02188776655')"))
      << main_text();
  EXPECT_EQ(site.count("brand.test", "/robots.txt"), 0u);
  EXPECT_EQ(until("return !!document.querySelector('img[src^=\"data:image/png;base64,\"]');", true), true);
  shot("5-site-rows");

  // The rows as they start ticked are applied: the phone reaches the book, the logo the identity.
  ASSERT_TRUE(act("const b = [...document.querySelectorAll('button')].find((x) => x.textContent.startsWith('ذخیره در دفتر برند') && !x.disabled);"
                  "if (!b) return false; b.scrollIntoView({ block: 'center' }); b.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_text("آنچه تیک زدید ذخیره شد.")) << main_text();
  EXPECT_TRUE(wait_text("لوگو هم برای برند گذاشته شد.")) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('input')].some((i) => i.value === '02188776655')")) << main_text();
  shot("6-applied");

  ASSERT_TRUE(click_nav("/brand-identity", heading_is("هویت برند") + " && !!document.querySelector('main img')")) << main_text();
  shot_at("7-identity-logo", "main img");

  // The person's search key, kept through the bridge (the settings panel has its own tests).
  // The bridge answers ["ok", value] or ["err", error].
  const auto ok = [&](const std::string& command, const json& args) {
    const json r = invoke(command, args);
    EXPECT_EQ(r.at(0), "ok") << command << ": " << r;
    return r.at(1);
  };
  ASSERT_TRUE(ok("web_search_key_set", {{"serviceId", "brave"}, {"key", "good-key"}}).is_array());
  const json contact = ok("research_read_page", {{"url", "https://brand.test/contact"}});
  EXPECT_EQ(contact.value("title", ""), "تماس | کافه نمونه") << contact;

  // The research page: the brand's findings, competitors and account figures from the cloud.
  ASSERT_TRUE(click_nav("/research", "!!document.getElementById('research-query')")) << main_text();
  ASSERT_TRUE(wait_text("ارزان‌تر است")) << main_text();
  EXPECT_TRUE(wait_text("مخاطب")) << main_text();
  shot("8-research");

  // A web search from the page; the first result read as a page and used as the new finding's source.
  ASSERT_TRUE(fill_and_press({{"#research-query", "کافه تهران"}}, kSubmitOf, json::array({"#research-query"}))) << main_text();
  ASSERT_TRUE(wait_page("document.querySelectorAll('ol[aria-label=\"نتیجه‌های جست‌وجو\"] > li').length > 0")) << main_text();
  EXPECT_EQ(site.count_prefix("api.search.brave.com", "/res/v1/web/search"), 1u);
  shot_at("9-search-results", "ol[aria-label=\"نتیجه‌های جست‌وجو\"]");
  ASSERT_TRUE(click_button("خواندن صفحه"));
  ASSERT_TRUE(wait_page("document.querySelector('article[aria-label=\"صفحهٔ خوانده‌شده\"] h3')?.textContent === 'نتیجهٔ یک'"))
      << main_text();
  ASSERT_TRUE(act("const b = document.querySelector('article[aria-label=\"صفحهٔ خوانده‌شده\"] button'); if (!b || b.disabled) return false;"
                  "b.click(); return true;"))
      << main_text();
  ASSERT_TRUE(wait_page("document.getElementById('finding-source')?.value === 'https://brand.test/r1'"))
      << main_text();
  shot_at("10-page-read", "article[aria-label=\"صفحهٔ خوانده‌شده\"]");

  // A public channel read.
  ASSERT_TRUE(fill_and_press({{"#research-who", "cafe_channel"}}, kSubmitOf, json::array({"#research-who"}))) << main_text();
  ASSERT_TRUE(wait_page("document.querySelectorAll('article[aria-label=\"کانال خوانده‌شده\"] li').length > 0")) << main_text();
  EXPECT_EQ(site.count("t.me", "/s/cafe_channel"), 1u);
  shot_at("11-channel-read", "article[aria-label=\"کانال خوانده‌شده\"]");

  // A competitor, then the finding with the read page as its source.
  cloud.clear_journal();
  const auto posted = [&](const std::string& suffix) {
    for (const auto& r : cloud.journal())
      if (r.method == "POST" && r.path == "/api/t/t1/workspace/v1/" + suffix) return pjson::parse_value(r.body).value_or(json());
    return json();
  };
  ASSERT_TRUE(type_and_press("#rival-name", "رقیب تازه", "افزودن رقیب")) << main_text();
  ASSERT_TRUE(road::wait_for([&] { return !posted("research/competitors").is_null(); }, std::chrono::seconds(20)));
  EXPECT_EQ(posted("research/competitors").value("name", ""), "رقیب تازه");
  // The competitor's answer reloads the overview; the finding is written once that has settled, and
  // typed again should the reload have caught the first keystrokes.
  ASSERT_TRUE(wait_page("document.querySelector('#rival-name').value === ''")) << main_text();
  ASSERT_TRUE(type("#finding-summary", "منوی صبحانه دارند")) << main_text();
  shot_at("12-new-finding", "#finding-summary");
  ASSERT_TRUE(type_and_press("#finding-summary", "منوی صبحانه دارند", "نگه داشتن یافته")) << main_text();
  ASSERT_TRUE(road::wait_for([&] { return !posted("research/evidence").is_null(); }, std::chrono::seconds(20)));
  const json evidence = posted("research/evidence");
  EXPECT_EQ(evidence.value("summary", ""), "منوی صبحانه دارند") << evidence;
  EXPECT_EQ(evidence.value("source_url", ""), "https://brand.test/r1") << evidence;
  EXPECT_EQ(evidence.value("assumption", true), false) << evidence;
  ASSERT_TRUE(wait_page("document.getElementById('finding-summary')?.value === ''")) << main_text();
  shot("13-finding-kept");
}

}  // namespace
