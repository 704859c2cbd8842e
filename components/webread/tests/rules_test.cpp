// The small rule sets: robots rules, link rules, contacts, the social directory, organisation types.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "json/value.hpp"
#include "webread/contacts.hpp"
#include "webread/extract.hpp"
#include "webread/robots.hpp"
#include "webread/social.hpp"

namespace {

TEST(Robots, ChoosesOneGroupAndMatchesLongestRule) {
  struct Case {
    const char* name;
    const char* file;
    const char* path;
    bool allowed;
  } cases[] = {
      {"own group wins over *", "User-agent: *\nDisallow: /private\n\nUser-agent: pelmorastudio\nDisallow:\n", "/private", true},
      {"mixed-case agent", "User-agent: PelmoraStudio\nDisallow: /x\n", "/x/y", false},
      {"agent with version is another agent", "User-agent: pelmorastudio/1.0\nDisallow: /x\n", "/x", true},
      {"two agents share a group", "User-agent: a\nUser-agent: *\nDisallow: /shared\n", "/shared", false},
      {"allow inside disallow", "User-agent: *\nDisallow: /\nAllow: /about\n", "/about/team", true},
      {"disallow outside allow", "User-agent: *\nDisallow: /\nAllow: /about\n", "/contact", false},
      {"allow wins a tie", "User-agent: *\nDisallow: /shop\nAllow: /shop\n", "/shop", true},
      {"anchored end", "User-agent: *\nDisallow: /*.php$\n", "/index.php", false},
      {"anchored end with query", "User-agent: *\nDisallow: /*.php$\n", "/index.php?x=1", true},
      {"only first occurrence tried", "User-agent: *\nDisallow: /*.php$\n", "/a.php/b.php", true},
      {"star before dollar", "User-agent: *\nDisallow: /p*$\n", "/pages/x", false},
      {"comment line and CRLF", "# note\r\nUser-agent: *\r\nDisallow: /a # why\r\n", "/a", false},
      {"rules before any agent are never chosen", "Disallow: /\nUser-agent: *\nAllow: /x\n", "/y", true},
      {"no agent at all", "Disallow: /\n", "/y", true},
      {"case-sensitive paths", "User-agent: *\nDisallow: /Private\n", "/private", true},
      {"a rule matches from the path's start", "User-agent: *\nDisallow: /private\n", "/public/private", true},
  };
  for (const auto& c : cases) EXPECT_EQ(webread::is_allowed(webread::parse_robots(c.file), c.path), c.allowed) << c.name;
  EXPECT_FALSE(webread::is_allowed(webread::deny_all_rules(), "/anything"));
  EXPECT_TRUE(webread::parse_robots("User-agent: *\nDisallow:\n").empty());
}

TEST(LinkRules, PageLinks) {
  struct Case {
    const char* url;
    bool page;
  } cases[] = {
      {"https://a.test/CATALOG.PDF", false}, {"https://a.test/catalog.pdf?download=1", false},
      {"https://a.test/download?file=catalog.pdf", true}, {"https://a.test/a.xlsx", false},
      {"https://a.test/a.xl", true}, {"not a url", true}, {"https://a.test/", true},
      {"https://a.test/files.zip/", true}, {"https://a.test/x.webp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(webread::is_page_link(c.url), c.page) << c.url;
}

TEST(Contacts, NormalizePhone) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: not a phone
  } cases[] = {
      {"+98 912 345 6789", "09123456789"},
      {"+۹۸ ۹۱۲ ۳۴۵ ۶۷۸۹", "09123456789"},
      {"0098 912 345 6789", "09123456789"},
      {"+98 21 8877 6655", "02188776655"},
      {"980212345678", nullptr},
      {"9123456789", "09123456789"},
      {"+9123456789", "+9123456789"},
      {"+9812345678", nullptr},
      {"021-8877-6655", "02188776655"},
      {"(021) 88.77.66.55", "02188776655"},
      {"00123456789", "+123456789"},
      {"+1 415 555 0100", "+14155550100"},
      {"1 415 555 0100", nullptr},
      {"88776655", nullptr},
      {"1234567", nullptr},
      {"1234567890123456", nullptr},
      {"٠٩١٢٣٤٥٦٧٨٩", "09123456789"},
  };
  for (const auto& c : cases) {
    auto r = webread::normalize_phone(c.in);
    if (c.out == nullptr) {
      EXPECT_FALSE(r) << c.in << " gave " << *r;
    } else {
      EXPECT_EQ(r.value_or("none"), c.out) << c.in;
    }
  }
}

TEST(Contacts, FindPhonesAndEmails) {
  using V = std::vector<std::string>;
  EXPECT_EQ(webread::find_phones("تلفن ۰۲۱-۸۸۷۷۶۶۵۵ و 02188776655 و 0912 345 6789."), (V{"02188776655", "09123456789"}));
  EXPECT_EQ(webread::find_phones("x 0912 345 6789"), (V{"09123456789"}));
  EXPECT_EQ(webread::find_phones("x5 0912 345 6789"), V{});  // the 5 joins the run of digits
  EXPECT_EQ(webread::find_phones("30,0912 345 6789"), V{});
  EXPECT_EQ(webread::find_phones("1402/09123456789"), V{});
  EXPECT_EQ(webread::find_phones("۱09123456789"), V{});
  EXPECT_EQ(webread::find_phones("0912345678901234567"), V{});
  EXPECT_EQ(webread::find_emails("...Info@Brand.Test. or info@brand.test, logo@2x.png, a@b.JS"), (V{"info@brand.test"}));
  EXPECT_EQ(webread::to_ascii_digits("a۱٢3"), "a123");
  EXPECT_EQ(webread::ascii_digits_only("a۱2٣4"), "24");
}

TEST(Social, DetectsAccountLinks) {
  struct Case {
    const char* url;
    const char* network;  // nullptr: no account
    const char* handle;
  } cases[] = {
      {"https://www.instagram.com/Cafe.Nemooneh/", "instagram", "Cafe.Nemooneh"},
      {"https://m.instagram.com/@@cafe", "instagram", "cafe"},
      {"https://instagram.com./cafe", "instagram", "cafe"},
      {"https://notinstagram.com/cafe", nullptr, nullptr},
      {"https://instagram.com/p/abc", nullptr, nullptr},
      {"https://instagram.com/P/abc", nullptr, nullptr},
      {"https://instagram.com/Reel/abc", nullptr, nullptr},
      {"https://instagram.com//cafe", "instagram", "cafe"},
      {"https://t.me/s/channel", nullptr, nullptr},
      {"https://t.me/+abc", "telegram", "+abc"},
      {"https://facebook.com/sharer.php", nullptr, nullptr},
      {"https://facebook.com/cafe.php", "facebook", "cafe"},
      {"https://facebook.com/@", nullptr, nullptr},
      {"https://facebook.com/.php", nullptr, nullptr},
      {"https://wa.me/989123456789", "whatsapp", "989123456789"},
      {"https://wa.me/1234567?phone=989123456789", "whatsapp", "989123456789"},
      {"https://api.whatsapp.com/send?phone=989123456789", "whatsapp", "989123456789"},
      {"https://api.whatsapp.com/send?phone=+989123456789", nullptr, nullptr},
      {"https://api.whatsapp.com/send?phone=%2B989123456789", nullptr, nullptr},
      {"https://api.whatsapp.com/send?phone=x&phone=989123456789", nullptr, nullptr},
      {"https://linkedin.com/company/cafe/about", "linkedin", "cafe"},
      {"https://linkedin.com/COMPANY/cafe", "linkedin", "cafe"},
      {"https://linkedin.com/in", nullptr, nullptr},
      {"https://youtube.com/@cafe", "youtube", "@cafe"},
      {"https://youtube.com/channel/UC123", "youtube", "UC123"},
      {"https://youtube.com/user/cafe", "youtube", "cafe"},
      {"https://youtube.com/Channel/cafe", nullptr, nullptr},
      {"https://youtube.com/watch?v=abc", nullptr, nullptr},
      {"https://youtu.be/abc", nullptr, nullptr},
      {"https://instagram.com/کافه", "instagram", "%DA%A9%D8%A7%D9%81%D9%87"},
  };
  for (const auto& c : cases) {
    auto url = core::parse_url(c.url);
    ASSERT_TRUE(url) << c.url;
    auto link = webread::detect_social_link(*url);
    if (c.network == nullptr) {
      EXPECT_FALSE(link) << c.url << " gave " << link->network << " " << link->handle;
    } else {
      ASSERT_TRUE(link) << c.url;
      EXPECT_EQ(link->network, c.network) << c.url;
      EXPECT_EQ(link->handle, c.handle) << c.url;
      EXPECT_EQ(link->url, url->href());
    }
  }
  EXPECT_TRUE(webread::detect_social_link(*core::parse_url("https://x.com/" + std::string(80, 'a'))));
  EXPECT_FALSE(webread::detect_social_link(*core::parse_url("https://x.com/" + std::string(81, 'a'))));
  EXPECT_EQ(webread::social_networks().size(), 13u);
  EXPECT_EQ(webread::display_handle("instagram", "@@cafe"), "@cafe");
  EXPECT_EQ(webread::display_handle("youtube", "@cafe"), "@cafe");
  EXPECT_EQ(webread::display_handle("linkedin", "cafe"), "cafe");
  EXPECT_EQ(webread::display_handle("nowhere", "@x"), "@x");
}

TEST(OrganizationTypes, KeepsOrganisationNodes) {
  auto nodes = pjson::parse_value(R"([
    {"@type":"LocalBusiness","n":1}, {"@type":"WEBSITE","n":2}, {"@type":"WebPage","n":3},
    {"@type":["Thing","Organization"],"n":4}, {"@type":[{"x":"Organization"}],"n":5}, {"n":6},
    {"@type":7,"n":8}, [{"@type":"Brand"}], {"@type":"Product"}, {"@type":"Person","n":9}])");
  ASSERT_TRUE(nodes);
  std::vector<nlohmann::json> list(nodes->begin(), nodes->end());
  auto kept = webread::keep_organization_nodes(std::move(list));
  std::vector<int> ns;
  for (const auto& k : kept) ns.push_back(k["n"].get<int>());
  EXPECT_EQ(ns, (std::vector<int>{1, 2, 4, 9}));
}

}  // namespace
