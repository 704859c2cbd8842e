// The web reading road in the real program: the brand book reads the brand's own site (the fake
// web site, reached through the test network file that the program reads under --automation),
// the person ticks the rows, applies them, and the book shows the phone while the identity shows
// the site's logo. Web search: a key kept through the bridge, a search, a result read as a page,
// and a public channel read. A screenshot of each step is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "json/value.hpp"
#include "road.hpp"
#include "testing/fake_cloud.hpp"
#include "testing/fake_signin.hpp"
#include "testing/fake_web_site.hpp"

namespace {
using nlohmann::json;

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
  if (!road::command_built("web_brand_facts")) GTEST_SKIP() << "web_brand_facts is not built";
  testing_support::FakeCloud cloud;
  testing_support::FakeSignIn signin(cloud);
  const testing_support::FakeUser user = road::owner_user();
  signin.add_user(user);
  signin.set_businesses("t1", json::array({{{"id", "b1"}, {"name", "Brand One"}}}));
  signin.set_accounts("t1", json::array());
  road::starter_plan(signin, "t1", "b1", {"brandbook.edit"});
  point_at_cloud(cloud.origin());
  site.set_page("brand.test", "/r1", 200, "text/html", "<title>نتیجهٔ یک</title><p>متن نتیجه</p>");
  if (HasFatalFailure()) return;

  open_studio();
  sign_in(user, "Brand One");
  if (HasFatalFailure()) return;

  // The brand book's sales tab: the site address, the brand's own site, read.
  ASSERT_TRUE(click_nav("/brand-book")) << main_text();
  ASSERT_TRUE(wait_page("!!document.getElementById('tab-commerce')")) << main_text();
  ASSERT_EQ(page("document.getElementById('tab-commerce').click(); return true;"), true);
  ASSERT_TRUE(wait_page("!!document.querySelector('input[placeholder=\"https://example.ir\"]')")) << main_text();
  ASSERT_EQ(page(road::kType, json::array({"input[placeholder=\"https://example.ir\"]", "https://brand.test/"})), true);
  ASSERT_EQ(page("const box = [...document.querySelectorAll('label')].find((l) => l.textContent.includes('مال خود برند'))"
                 "?.querySelector('input'); if (!box) return false; box.click(); return box.checked;"),
            true);
  shot_at("4-site-address", "input[placeholder=\"https://example.ir\"]");
  ASSERT_TRUE(click_button("پر کردن از سایت"));
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('button')].some((b) => b.textContent.startsWith('ذخیره در دفتر برند'))"))
      << main_text();
  EXPECT_TRUE(wait_text("۰۲۱۸۸۷۷۶۶۵۵") || wait_text("02188776655")) << main_text();
  EXPECT_EQ(site.count("brand.test", "/robots.txt"), 0u);
  EXPECT_EQ(page("return !!document.querySelector('img[src^=\"data:image/png;base64,\"]');"), true);
  shot("5-site-rows");

  // The rows as they start ticked are applied: the phone reaches the book, the logo the identity.
  ASSERT_EQ(page("const b = [...document.querySelectorAll('button')].find((x) => x.textContent.startsWith('ذخیره در دفتر برند'));"
                 "b.scrollIntoView({ block: 'center' }); b.click(); return true;"),
            true);
  ASSERT_TRUE(wait_text("آنچه تیک زدید ذخیره شد.")) << main_text();
  EXPECT_TRUE(wait_text("لوگو هم برای برند گذاشته شد.")) << main_text();
  ASSERT_TRUE(wait_page("[...document.querySelectorAll('input')].some((i) => i.value === '02188776655')")) << main_text();
  shot("6-applied");

  ASSERT_TRUE(click_nav("/brand-identity")) << main_text();
  ASSERT_TRUE(wait_page("document.querySelector('h1')?.textContent === 'هویت برند' && !!document.querySelector('main img')"))
      << main_text();
  shot_at("7-identity-logo", "main img");

  // Web search with the person's key, kept through the bridge; a result read as a page.
  // The bridge answers ["ok", value] or ["err", error].
  const auto ok = [&](const std::string& command, const json& args) {
    const json r = invoke(command, args);
    EXPECT_EQ(r.at(0), "ok") << command << ": " << r;
    return r.at(1);
  };
  ASSERT_TRUE(ok("web_search_key_set", {{"serviceId", "brave"}, {"key", "good-key"}}).is_array());
  const json results = ok("web_search", {{"query", "کافه تهران"}, {"count", 3}});
  ASSERT_EQ(results.size(), 3u) << results;
  EXPECT_EQ(site.count_prefix("api.search.brave.com", "/res/v1/web/search"), 1u);
  const json read = ok("research_read_page", {{"url", results[0]["url"].get<std::string>()}});
  EXPECT_EQ(read.value("title", ""), "نتیجهٔ یک") << read;
  const json contact = ok("research_read_page", {{"url", "https://brand.test/contact"}});
  EXPECT_EQ(contact.value("title", ""), "تماس | کافه نمونه") << contact;
  const json channel = ok("research_public", {{"network", "telegram"}, {"who", "@cafe_channel"}});
  EXPECT_EQ(channel.value("network", ""), "telegram") << channel;
  shot("8-after-search");
}

}  // namespace
