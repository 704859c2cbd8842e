#include "core/url.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

#include "testing/tree_path.hpp"

namespace {

nlohmann::json load_table() {
  std::ifstream in(testing_support::tree_path(PELMORA_TEST_DATA) / "url_table.json");
  return nlohmann::json::parse(in);
}

// Hosts that ICU's UTS #46 checks refuse and the reference parser lets through; we keep the
// refusal. Three break the bidirectional-text rule (a label of a right-to-left domain that starts
// with a digit), and one is an "xn--" label that decodes to plain ASCII.
const std::set<std::string> kStricter = {
    "https://1.\u0645\u062b\u0627\u0644/",
    "https://\u0661\u0662.com/",
    "https://a1.\u0661/",
    "https://xn--ab-.com/",
};

std::string node_host(const core::Url& u) { return u.host; }

// Every case of the table generated with a browser-grade parser must come out the same.
TEST(UrlParser, MatchesGoldenTable) {
  const auto table = load_table();
  ASSERT_GT(table["cases"].size(), 100u);
  for (const auto& c : table["cases"]) {
    const std::string input = c["input"];
    SCOPED_TRACE("input: " + input);
    auto url = core::parse_url(input);
    if (kStricter.count(input) != 0) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    if (!c["ok"].get<bool>()) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    if (!url) {
      ADD_FAILURE() << "refused";
      continue;
    }
    EXPECT_EQ(url->href(), c["href"].get<std::string>());
    EXPECT_EQ(url->username, c["username"].get<std::string>());
    EXPECT_EQ(url->password, c["password"].get<std::string>());
    EXPECT_EQ(node_host(*url), c["hostname"].get<std::string>());
    EXPECT_EQ(url->port ? std::to_string(*url->port) : "", c["port"].get<std::string>());
    EXPECT_EQ(url->path, c["pathname"].get<std::string>());
    const std::string search = url->query && !url->query->empty() ? "?" + *url->query : "";
    EXPECT_EQ(search, c["search"].get<std::string>());
    const std::string hash = url->fragment && !url->fragment->empty() ? "#" + *url->fragment : "";
    EXPECT_EQ(hash, c["hash"].get<std::string>());
  }
}

// References joined to a base come out as the reference parser joins them; other schemes
// (mailto:, tel:, javascript:) are refused.
TEST(UrlParser, JoinsReferencesLikeGoldenTable) {
  const auto table = load_table();
  ASSERT_GT(table["relative"].size(), 100u);
  for (const auto& c : table["relative"]) {
    const std::string base_text = c["base"], input = c["input"];
    SCOPED_TRACE("base: " + base_text + " input: " + input);
    auto base = core::parse_url(base_text);
    ASSERT_TRUE(base);
    auto url = core::parse_url(input, *base);
    if (!c["ok"].get<bool>()) {
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url) << "refused";
    EXPECT_EQ(url->href(), c["href"].get<std::string>());
  }
}

TEST(UrlParser, FormPairsLikeGoldenTable) {
  const auto table = load_table();
  for (const auto& c : table["form"]) {
    const std::string query = c["query"];
    std::vector<std::pair<std::string, std::string>> want;
    for (const auto& p : c["pairs"]) want.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
    EXPECT_EQ(core::form_decode(query), want) << query;
  }
  for (const auto& c : table["written"]) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& p : c["pairs"]) pairs.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
    EXPECT_EQ(core::form_encode(pairs), c["text"].get<std::string>());
  }
}

TEST(UrlParser, KeepsEmptyQueryAndFragmentApartFromNone) {
  auto a = core::parse_url("https://x.test/?");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->query, std::optional<std::string>(""));
  EXPECT_FALSE(a->fragment);
  auto b = core::parse_url("https://x.test/");
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->query);
}

TEST(UrlParser, RefusesInvalidUtf8) {
  EXPECT_FALSE(core::parse_url("https://x.test/\xff"));
  EXPECT_FALSE(core::parse_url("https://x\xc3.test/"));
}

TEST(UrlParser, LoopbackHosts) {
  struct Case {
    const char* url;
    bool loopback;
  } cases[] = {
      {"http://localhost:1/", true},     {"http://LOCALHOST/", true},      {"http://127.0.0.1/", true},
      {"http://127.255.1.2/", true},     {"http://2130706433/", true},     {"http://[::1]/", true},
      {"http://[0:0::1]/", true},        {"http://[::ffff:127.0.0.1]/", false},
      {"http://localhost./", false},     {"http://128.0.0.1/", false},     {"http://example.com/", false},
      {"http://127.0.0.1.example/", false},
  };
  for (const auto& c : cases) {
    auto u = core::parse_url(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(core::is_loopback_host(*u), c.loopback) << c.url;
  }
}

}  // namespace
