#include "webread/site.hpp"

#include <gtest/gtest.h>

#include "web_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using webread::ReadFailure;

class Site : public ::testing::Test {
 protected:
  webread_test::WebFixture web;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(100000s);
  webread::WebReading reading{web.options(), [this] { return now; }};
};

TEST_F(Site, BudgetOfThirtyPagesAnHour) {
  for (int i = 0; i < 29; ++i) ASSERT_TRUE(reading.take_page_budget("b", 1));
  EXPECT_FALSE(reading.take_page_budget("b", 2));  // a site read after 29 pages takes nothing
  EXPECT_TRUE(reading.take_page_budget("b", 1));   // the 30th page
  EXPECT_FALSE(reading.take_page_budget("b", 1));
  EXPECT_TRUE(reading.take_page_budget("other", 2));
  now += 3600s;  // exactly an hour old still counts
  EXPECT_FALSE(reading.take_page_budget("b", 1));
  now += 1s;
  EXPECT_TRUE(reading.take_page_budget("b", 1));
}

TEST_F(Site, ReadsTheOwnSiteWithoutRobots) {
  auto r = reading.read_site("scope", "  HTTPS://Brand.test/  ", true);
  ASSERT_TRUE(r);
  EXPECT_EQ(web.site.count("brand.test", "/robots.txt"), 0u);
  const auto& f = r->facts;
  EXPECT_EQ(f.website, "https://brand.test/");
  ASSERT_TRUE(f.name);
  EXPECT_EQ(f.name->value, "کافه نمونه");
  ASSERT_TRUE(f.logo);
  EXPECT_EQ(f.logo->value, "https://brand.test/logo.png");
  EXPECT_EQ(f.colors, std::vector<std::string>{"#c03020"});
  EXPECT_EQ(f.pages, (std::vector<std::string>{"https://brand.test/", "https://brand.test/contact",
                                               "https://brand.test/about-us", "https://brand.test/products"}));
  std::vector<std::string> phones;
  for (const auto& p : f.phones) phones.push_back(p.value);
  EXPECT_EQ(phones, (std::vector<std::string>{"02188776655", "02111112222", "09123456789", "02166554433"}));
  ASSERT_EQ(f.socials.size(), 2u);
  EXPECT_EQ(f.socials[0].network, "instagram");
  EXPECT_EQ(f.socials[1].network, "telegram");
  EXPECT_EQ(f.socials[1].source, "https://brand.test/");
  EXPECT_TRUE(r->skipped.empty());

  // The same address in other letter case, blanks and slashes comes from the cache.
  web.site.clear_journal();
  ASSERT_TRUE(reading.read_site("scope", "https://brand.test///", true));
  EXPECT_TRUE(web.site.journal().empty());
  // The other flag has an entry of its own; the brand site's robots.txt refuses everything.
  auto not_own = reading.read_site("scope", "https://brand.test", false);
  ASSERT_TRUE(not_own);
  EXPECT_EQ(not_own->pages.size(), 1u);
  ASSERT_EQ(not_own->skipped.size(), 3u);
  EXPECT_EQ(not_own->skipped[0].reason, "robots");
  // Ten minutes later the entry is stale.
  now += 600s;
  web.site.clear_journal();
  ASSERT_TRUE(reading.read_site("scope", "https://brand.test", true));
  EXPECT_FALSE(web.site.journal().empty());
}

TEST_F(Site, RobotsAndCandidateOutcomes) {
  struct Case {
    const char* name;
    const char* robots_type;  // nullptr: robots.txt answers with `robots_status`
    int robots_status;
    std::vector<std::string> skipped;  // reasons in order
  } cases[] = {
      {"robots refuses /private", "text/plain", 200, {"robots"}},
      {"robots 404 allows all", nullptr, 404, {"not_found", "not_found"}},
      {"robots 403 allows all", nullptr, 403, {"not_found", "not_found"}},
      {"robots 500 refuses all", nullptr, 500, {"robots", "robots", "robots"}},
  };
  for (const auto& c : cases) {
    webread::WebReading fresh(web.options(), [this] { return now; });
    if (c.robots_type == nullptr) {
      web.site.set_page("shop.test", "/robots.txt", c.robots_status, "text/plain", "x");
    } else {
      web.site.set_page("shop.test", "/robots.txt", 200, c.robots_type, "User-agent: *\nDisallow: /private\n");
    }
    // The products page is gone in the three status cases.
    if (c.robots_type == nullptr) web.site.set_page("shop.test", "/products", 404, "text/html", "gone");
    auto r = fresh.read_site("s", "shop.test", false);
    ASSERT_TRUE(r) << c.name;
    std::vector<std::string> reasons;
    for (const auto& s : r->skipped) reasons.push_back(s.reason);
    EXPECT_EQ(reasons, c.skipped) << c.name;
  }
}

TEST_F(Site, CandidatesTwoOfEachKindAtMostFour) {
  std::string home = "<title>Home</title>";
  for (const char* kind : {"contact", "about", "products"})
    for (int i = 1; i <= 3; ++i) home += "<a href=\"/" + std::string(kind) + std::to_string(i) + "\">" + kind + "</a>";
  home += "<a href=\"/\">contact</a>";  // the home page itself: passed over
  home += "<a href=\"/loop-contact\">contact</a>";
  web.site.set_page("shop.test", "/", 200, "text/html", home);
  web.site.set_page("shop.test", "/robots.txt", 404, "text/plain", "");
  auto r = reading.read_site("s", "https://shop.test/", false);
  ASSERT_TRUE(r);
  std::vector<std::string> tried;
  for (const auto& s : r->skipped) tried.push_back(s.url);
  EXPECT_EQ(tried, (std::vector<std::string>{"https://shop.test/contact1", "https://shop.test/contact2",
                                             "https://shop.test/about1", "https://shop.test/about2"}));
}

TEST_F(Site, FailuresOfTheHomePageEndTheReadAndKeepTheBudget) {
  auto r = reading.read_site("k", "https://files.test/status/404", false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ReadFailure::of(webread::WebError::NotFound));
  auto loop = reading.read_site("k", "https://files.test/loop", false);
  EXPECT_EQ(loop.error(), ReadFailure::of(webread::WebError::Redirects));
  for (int i = 0; i < 13; ++i) (void)reading.read_site("k", "https://files.test/status/410", false);
  auto spent = reading.read_site("k", "https://brand.test/", true);
  ASSERT_FALSE(spent);
  EXPECT_EQ(spent.error(), ReadFailure::rate_limited());
  EXPECT_EQ(webread::skip_reason(webread::WebError::Redirects), "invalid");
  EXPECT_EQ(webread::skip_reason(webread::WebError::Empty), "invalid");
}

}  // namespace

namespace {

TEST_F(Site, CachedPageReadsCostOneAndKeepTenMinutes) {
  auto first = reading.read_page_cached("b", " HTTPS://Brand.test/contact ");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->title, "تماس | کافه نمونه");
  web.site.clear_journal();
  ASSERT_TRUE(reading.read_page_cached("b", "https://brand.test/contact//"));  // same key: trailing "/" and case
  EXPECT_TRUE(web.site.journal().empty());
  for (int i = 0; i < 29; ++i) ASSERT_TRUE(reading.take_page_budget("b", 1));  // 30 with the first read
  EXPECT_TRUE(reading.read_page_cached("b", "https://brand.test/contact"));  // cached: no budget
  EXPECT_EQ(reading.read_page_cached("b", "https://brand.test/about-us").error(), ReadFailure::rate_limited());
  now += 599s;
  EXPECT_TRUE(reading.read_page_cached("b", "https://brand.test/contact"));
  now += 1s;
  EXPECT_EQ(reading.read_page_cached("b", "https://brand.test/contact").error(), ReadFailure::rate_limited());
}

}  // namespace
