#include "webread/search.hpp"

#include <gtest/gtest.h>

#include "json/value.hpp"
#include "web_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using webread::SearchError;

TEST(SearchQuery, Normalisation) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"a", nullptr},          {"   ", nullptr},        {"  Hello   World ", "Hello World"},
      {"a\tb\nc", "a b c"},    {"a\xC2\x85" "b", "a b"}, {"a\x07" "b", nullptr},
      {"a\xC2\x9F" "b", nullptr}, {"ab", "ab"},
  };
  for (const auto& c : cases) {
    auto q = webread::normalize_search_query(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(q) << c.in;
    } else {
      EXPECT_EQ(q.value_or("none"), c.out) << c.in;
    }
  }
  EXPECT_TRUE(webread::normalize_search_query(std::string(200, 'x')));
  EXPECT_FALSE(webread::normalize_search_query(std::string(201, 'x')));
}

TEST(SearchResults, CleaningAndItems) {
  EXPECT_EQ(webread::unescape_html_entities("<b>Caf&eacute;</b> &amp;lt;x&gt; a>b"), "Caf&eacute; <x> a>b");
  EXPECT_EQ(webread::unescape_html_entities("ok <tail never closed"), "ok");
  auto answer = pjson::parse_value(R"({"web":{"results":[
      {"title":"http","url":"http://a.test/"},
      {"title":"relative","url":"/x"},
      {"title":"<b>","url":"https://a.test/empty-title"},
      {"title":"  One &amp;amp;  ","url":"https://A.test/1#f","description":"<i>d</i>"},
      {"title":"Two","url":"https://a.test/2","description":5},
      {"title":"Three","url":"https://a.test/3"}]}})");
  ASSERT_TRUE(answer);
  auto results = webread::read_search_results(*answer, 2);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0], (webread::SearchResult{"One &amp;", "https://a.test/1#f", "d"}));
  EXPECT_EQ(results[1].snippet, "");
  EXPECT_TRUE(webread::read_search_results(*pjson::parse_value(R"({"web":{}})"), 5).empty());

  // Titles are cut to 160 characters and snippets to 300, after cleaning; the address is trimmed.
  std::string title, description;
  for (int i = 0; i < 170; ++i) title += "ت";
  for (int i = 0; i < 310; ++i) description += "ب";
  const auto cut = webread::search_result_from_item(
      {{"title", "&amp;" + title}, {"url", "  https://a.test/long  "}, {"description", description}});
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->title, "&" + title.substr(0, 159 * std::string("ت").size()));
  EXPECT_EQ(cut->snippet, description.substr(0, 300 * std::string("ب").size()));
  EXPECT_EQ(cut->url, "https://a.test/long");
}

class Search : public ::testing::Test {
 protected:
  webread_test::WebFixture web;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(50000s);
  webread::WebSearch search{web.network, [this] { return now; }};
  std::optional<std::string> key = "good-key";
  bool store_fails = false;
  webread::WebSearch::KeyLookup lookup = [this]() -> core::Result<std::optional<std::string>, SearchError> {
    if (store_fails) return core::unexpected(SearchError::Store);
    return key;
  };
  std::size_t requests() { return web.site.count_prefix("api.search.brave.com", "/res/v1/web/search"); }
};

TEST_F(Search, SendsTheQueryAndCleansResults) {
  auto r = search.run(lookup, "scope", "  کافه   تهران ", 3);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[0].title, "نتیجه 1 &amp; q");
  EXPECT_EQ((*r)[0].snippet, "دربارهٔ <b>کافه</b> \"1\"");
  const auto journal = web.site.journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].headers.at("x-subscription-token"), "good-key");
  EXPECT_EQ(journal[0].headers.at("accept"), "application/json");
  EXPECT_NE(journal[0].path.find("q=کافه تهران"), std::string::npos) << journal[0].path;
  EXPECT_NE(journal[0].path.find("search_lang=fa"), std::string::npos);
}

TEST_F(Search, CountsAreClampedAndCacheKeysFoldCaseAndSpace) {
  EXPECT_EQ(search.run(lookup, "s", "ab", 0)->size(), 1u);
  EXPECT_EQ(search.run(lookup, "s", "ab", 50)->size(), 10u);
  EXPECT_EQ(search.run(lookup, "s", "Coffee  Shop", 8)->size(), 8u);
  const auto before = requests();
  EXPECT_EQ(search.run(lookup, "s", "coffee shop", 8)->size(), 8u);
  EXPECT_EQ(requests(), before);
  EXPECT_EQ(search.run(lookup, "s", "coffee shop", 7)->size(), 7u);
  EXPECT_EQ(requests(), before + 1);
  // After the key is gone the cached answer is not given: the key comes first.
  key.reset();
  EXPECT_EQ(search.run(lookup, "s", "coffee shop", 8).error(), SearchError::NoKey);
  store_fails = true;
  EXPECT_EQ(search.run(lookup, "s", "coffee shop", 8).error(), SearchError::Store);
  EXPECT_EQ(search.run(lookup, "s", "x", 8).error(), SearchError::QueryInvalid);
}

TEST_F(Search, TwentySearchesAnHour) {
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(search.run(lookup, "b", "query " + std::to_string(i), 1)) << i;
  const auto sent = requests();
  EXPECT_EQ(search.run(lookup, "b", "query 21", 1).error(), SearchError::Limited);
  EXPECT_EQ(requests(), sent);
  EXPECT_TRUE(search.run(lookup, "b", "query 3", 1));  // cached answers do not count
  now += 3601s;
  EXPECT_TRUE(search.run(lookup, "b", "query 21", 1));
}

TEST_F(Search, ServiceAnswers) {
  struct Case {
    const char* key;
    SearchError error;
  } cases[] = {
      {"wrong", SearchError::KeyInvalid},
      {"limited", SearchError::Limited},
      {"moved", SearchError::Failed},
      {"huge", SearchError::Failed},
  };
  for (const auto& c : cases) {
    key = c.key;
    auto r = search.run(lookup, "svc", std::string("q ") + c.key, 5);
    ASSERT_FALSE(r) << c.key;
    EXPECT_EQ(r.error(), c.error) << c.key;
  }
}

}  // namespace
