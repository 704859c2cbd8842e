// The client core's rules that need no server: origin, ids, URL builders, idempotency key,
// revision answers, brand check and the UTC time text.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

#include "pelmora/client.hpp"
#include "pelmora/panel_path.hpp"

namespace {

using pelmora::ClientErrorKind;
using nlohmann::json;

TEST(ServerOrigin, NormalisesOrRefuses) {
  struct Case {
    const char* address;
    const char* origin;  // nullptr: kind 0
  } cases[] = {
      {"https://cloud.example.com", "https://cloud.example.com"},
      {"HTTPS://Cloud.Example.COM/", "https://cloud.example.com"},
      {"https://cloud.example.com:443/", "https://cloud.example.com"},
      {"https://cloud.example.com:8443", "https://cloud.example.com:8443"},
      {"  https://cloud.example.com  ", "https://cloud.example.com"},
      {"http://localhost", "http://localhost"},
      {"http://localhost:8080/", "http://localhost:8080"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"http://127.9.8.7:3000", "http://127.9.8.7:3000"},
      {"http://127.1:3000", "http://127.0.0.1:3000"},
      {"http://[::1]:9000", "http://[::1]:9000"},
      {"https://bücher.example", "https://xn--bcher-kva.example"},
      {"http://cloud.example.com", nullptr},
      {"http://[::ffff:127.0.0.1]/", nullptr},
      {"http://128.0.0.1/", nullptr},
      {"ftp://cloud.example.com", nullptr},
      {"https://user@cloud.example.com", nullptr},
      {"https://:pw@cloud.example.com", nullptr},
      {"https://cloud.example.com/api", nullptr},
      {"https://cloud.example.com/?", nullptr},
      {"https://cloud.example.com/?a=1", nullptr},
      {"https://cloud.example.com/#", nullptr},
      {"https://cloud.example.com/./", "https://cloud.example.com"},
      {"cloud.example.com", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto r = pelmora::parse_server_origin(c.address);
    if (c.origin) {
      ASSERT_TRUE(r.has_value()) << c.address;
      EXPECT_EQ(*r, c.origin) << c.address;
    } else {
      ASSERT_FALSE(r.has_value()) << c.address << " gave " << *r;
      EXPECT_EQ(r.error(), ClientErrorKind::InvalidOrigin);
    }
  }
}

TEST(CloudId, Rule) {
  EXPECT_TRUE(pelmora::is_valid_cloud_id("a"));
  EXPECT_TRUE(pelmora::is_valid_cloud_id("a-b.c:d_e"));
  EXPECT_TRUE(pelmora::is_valid_cloud_id("..."));
  EXPECT_TRUE(pelmora::is_valid_cloud_id(std::string(100, 'x')));
  for (std::string bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"), std::string("a b"),
                          std::string(101, 'x'), std::string("caf\xc3\xa9"), std::string("a\nb")})
    EXPECT_FALSE(pelmora::is_valid_cloud_id(bad)) << bad;
}

pelmora::CloudClient test_client() {
  pelmora::CloudClient c;
  c.origin = "https://cloud.test";
  c.tenant_id = "t1";
  c.business_id = "b1";
  return c;
}

TEST(UrlBuilders, ConcatenateTheirParts) {
  const auto c = test_client();
  EXPECT_EQ(pelmora::api_url(c, "login"), "https://cloud.test/api/login");
  EXPECT_EQ(pelmora::me_api_url(c, "profile"), "https://cloud.test/api/me/profile");
  EXPECT_EQ(pelmora::tenant_api_url(c, "team"), "https://cloud.test/api/t/t1/team");
  EXPECT_EQ(pelmora::business_api_url(c, "x/y"), "https://cloud.test/api/t/t1/businesses/b1/x/y");
  EXPECT_EQ(pelmora::usage_api_url(c, "status"), "https://cloud.test/api/t/t1/usage/status");
  EXPECT_EQ(pelmora::workspace_api_url(c, "w"), "https://cloud.test/api/t/t1/workspace/v1/w");
  EXPECT_EQ(pelmora::marketing_api_url(c, "m"), "https://cloud.test/api/t/t1/marketing/v1/m");
  EXPECT_EQ(pelmora::brain_api_url(c, ""), "https://cloud.test/api/t/t1/businesses/b1/brain");
  EXPECT_EQ(pelmora::brain_api_url(c, "/notes"), "https://cloud.test/api/t/t1/businesses/b1/brain/notes");
  EXPECT_EQ(pelmora::brain_path_url(c, "notes"), "https://cloud.test/api/t/t1/businesses/b1/brain/notes");
  EXPECT_EQ(pelmora::documents_api_url(c, "/d1"), "https://cloud.test/api/t/t1/businesses/b1/documents/d1");
  EXPECT_EQ(pelmora::knowledge_api_url(c, ""), "https://cloud.test/api/t/t1/businesses/b1/knowledge");
  EXPECT_EQ(pelmora::templates_api_url(c, "/x"), "https://cloud.test/api/t/t1/media/v1/desktop-templates/x");
  EXPECT_EQ(pelmora::brand_book_url(c), "https://cloud.test/api/t/t1/workspace/v1/studio/brand-book");
  EXPECT_EQ(pelmora::fix_memory_url(c), "https://cloud.test/api/t/t1/workspace/v1/studio/fix-memory");
  EXPECT_EQ(pelmora::brand_api_url(c, "t2", "b2", "cards"), "https://cloud.test/api/t/t2/brands/b2/cards");
  EXPECT_FALSE(pelmora::brand_api_url(c, "t2", "..", "cards"));
  EXPECT_FALSE(pelmora::brand_api_url(c, "", "b2", "cards"));
}

TEST(QueryEncoder, FormEncoding) {
  EXPECT_EQ(pelmora::encode_query({{"q", "a b&c=d"}, {"page", "2"}}), "q=a+b%26c%3Dd&page=2");
  EXPECT_EQ(pelmora::encode_query({{"x", "*-._~/\xd8\xb3"}}), "x=*-._%7E%2F%D8%B3");
  EXPECT_EQ(pelmora::encode_query({}), "");
}

TEST(IdempotencyKey, OnlyChangingMethodsAndKeptWhenGiven) {
  static const std::regex kUuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  for (const char* m : {"POST", "PUT", "DELETE", "PATCH"}) {
    auto r = pelmora::add_idempotency_key(pelmora::HttpRequest(m, "https://x.test/"));
    const auto* h = r.find_header("idempotency-key");
    ASSERT_NE(h, nullptr) << m;
    EXPECT_TRUE(std::regex_match(h->value, kUuid)) << h->value;
  }
  for (const char* m : {"GET", "HEAD", "OPTIONS"})
    EXPECT_FALSE(pelmora::add_idempotency_key(pelmora::HttpRequest(m, "https://x.test/")).has_header("idempotency-key"));
  pelmora::HttpRequest own("POST", "https://x.test/");
  own.header("Idempotency-Key", "mine");
  auto kept = pelmora::add_idempotency_key(own);
  ASSERT_EQ(kept.headers.size(), 1u);
  EXPECT_EQ(kept.headers[0].value, "mine");
  auto a = pelmora::add_idempotency_key(pelmora::HttpRequest("POST", "https://x.test/"));
  auto b = pelmora::add_idempotency_key(pelmora::HttpRequest("POST", "https://x.test/"));
  EXPECT_NE(a.headers[0].value, b.headers[0].value);
}

TEST(RevisionAnswer, AcceptsOnlyANewerRevisionOfTheSameRecord) {
  const auto c = test_client();
  auto answer = [](json revision) {
    return json{{"id", "r1"}, {"tenant_id", "t1"}, {"business_id", "b1"}, {"revision", revision}};
  };
  EXPECT_EQ(pelmora::read_revision_answer(c, answer(5), "r1", 4), 5u);
  EXPECT_EQ(pelmora::read_revision_answer(c, answer(2147483647), "r1", 4), 2147483647u);
  for (const json& bad : {json(4), json(0), json(-1), json(2147483648LL), json(5.0), json("5"), json(nullptr)})
    EXPECT_EQ(pelmora::read_revision_answer(c, answer(bad), "r1", 4), core::unexpected(ClientErrorKind::InvalidResponse))
        << bad;
  EXPECT_FALSE(pelmora::read_revision_answer(c, answer(5), "r2", 4));
  auto other_brand = answer(5);
  other_brand["business_id"] = "b2";
  EXPECT_FALSE(pelmora::read_revision_answer(c, other_brand, "r1", 4));
  EXPECT_FALSE(pelmora::read_revision_answer(c, json::array(), "r1", 4));
}

TEST(BelongsToCurrentBrand, BothIdsMustMatchAsStrings) {
  const auto c = test_client();
  EXPECT_TRUE(pelmora::belongs_to_current_brand(c, json{{"tenant_id", "t1"}, {"business_id", "b1"}, {"x", 1}}));
  EXPECT_FALSE(pelmora::belongs_to_current_brand(c, json{{"tenant_id", "t1"}}));
  EXPECT_FALSE(pelmora::belongs_to_current_brand(c, json{{"tenant_id", "t1"}, {"business_id", "B1"}}));
  EXPECT_FALSE(pelmora::belongs_to_current_brand(c, json{{"tenant_id", 1}, {"business_id", "b1"}}));
  EXPECT_FALSE(pelmora::belongs_to_current_brand(c, json("t1")));
}

TEST(FormatUtcTime, FixedForm) {
  using namespace std::chrono;
  EXPECT_EQ(pelmora::format_utc_time(sys_seconds{}), "1970-01-01T00:00:00+00:00");
  EXPECT_EQ(pelmora::format_utc_time(sys_days{year{2024} / 2 / 29} + hours{23} + minutes{5} + seconds{9}),
            "2024-02-29T23:05:09+00:00");
  EXPECT_EQ(pelmora::format_utc_time(sys_days{year{812} / 1 / 2}), "0812-01-02T00:00:00+00:00");
}

TEST(PanelPath, Rule) {
  struct Case {
    std::string path;
    bool ok;
  } cases[] = {
      {"/app", true}, {"/app/", true}, {"/ap", false}, {"/apps", false}, {"/App/", false}, {"/app?x", false},
      {"/app/x/../y", false}, {"/app//x", false}, {"/app/a.b", true}, {"/app/./x", true},
      {"/app/" + std::string(295, 'a'), true}, {"/app/" + std::string(296, 'a'), false},
      {"/app/search?q=1#top", true}, {"/app/a b", false}, {"/app/a\\b", false}, {"/app/a\tb", false},
      {"/app/\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85", true},  // a Persian word
      {"/app/a\xc2\xa0" "b", false},                     // no-break space
      {"/app/a\xe2\x80\xa8" "b", false},                 // line separator
      {"/app/a\xc2\x85" "b", false},                     // C1 control
      {"/app/%41", true}, {"/app/100%", true},
      // encoded dot segments and backslashes: a URL parser would leave "/app" with them
      {"/app/%2e%2e/admin", false}, {"/app/%2E%2E/admin", false}, {"/app/.%2e/admin", false},
      {"/app/%2e./admin", false}, {"/app/x/%2e%2E", false}, {"/app/%2e/x", false},
      {"/app/%5c..%5cadmin", false}, {"/app/a%5Cb", false}, {"/app/x%2ey", true}, {"/app/%2e%2e%2e", true},
      {"/app/x?next=%2e%2e", true},
  };
  for (const auto& c : cases) EXPECT_EQ(pelmora::is_panel_path(c.path), c.ok) << c.path;
}

}  // namespace
