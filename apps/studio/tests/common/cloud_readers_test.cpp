// The readers that turn the cloud's account answers into tenants, brands and their accounts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "json/value.hpp"
#include "records/signin.hpp"

namespace {

using studio::Brand;

// Feeds small JSON answers to the readers for tenants, brands and accounts and checks what is
// kept, dropped or refused. A wrong shape refuses the whole answer, with the endpoint's path as
// the error. Tenants are passed on to the brand reader, and accounts are then added to brands
// already read. This helper records a failure for unreadable text and returns null, so the test
// goes on.
nlohmann::json v(const std::string& text) {
  auto value = pjson::parse_value(text);
  if (!value) ADD_FAILURE() << text;
  return value ? *value : nlohmann::json();
}

TEST(CloudReaders, Tenants) {
  // t2 is left out for its active value of 0, while t3, which has no such member, is kept.
  auto tenants = studio::read_cloud_tenants(
      v(R"({"tenants":[{"id":"t1","name":"One","active":true,"role":"owner"},{"id":"t2","name":"Two","active":0},)"
        R"({"id":"t3","name":"Three"}]})"));
  ASSERT_TRUE(tenants);
  ASSERT_EQ(tenants->size(), 2u);
  EXPECT_EQ((*tenants)[0].id, "t1");
  EXPECT_EQ((*tenants)[0].role, "owner");
  EXPECT_EQ((*tenants)[1].id, "t3");
  // A missing list reads as empty, but a list that is null or an object is refused.
  EXPECT_TRUE(studio::read_cloud_tenants(v("{}")).value().empty());
  for (const char* bad : {R"({"tenants":null})", R"({"tenants":{}})", R"({"tenants":[{"id":"t"}]})", "[1]"}) {
    auto r = studio::read_cloud_tenants(v(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "/api/me");
  }
}

TEST(CloudReaders, BusinessesWithTheirPolicies) {
  // The brands take their tenant id, tenant name and role from here, as the answer does not carry
  // them.
  const studio::Tenant tenant{"t1", "One", {true}, "editor"};
  auto brands = studio::read_cloud_businesses(
      tenant, v(R"([{"id":"b1","name":"B1","policy":{"body":"{\"tone\":\"warm\",\"blocked_terms\":[\"x\"]}  \n"}},)"
                R"({"id":"b2","name":"B2","policy":{"body":"{\"tone\":\"a\"} x"}},)"
                R"({"id":"b3","name":"B3","policy":{"body":"not json"}},)"
                R"({"id":"b4","name":"B4","policy":null},{"id":"b5","name":"B5","policy":{}}])"));
  ASSERT_TRUE(brands);
  ASSERT_EQ(brands->size(), 5u);
  const Brand& b1 = (*brands)[0];
  EXPECT_EQ(b1.tenant_id, "t1");
  EXPECT_EQ(b1.tenant_name, "One");
  EXPECT_EQ(b1.role, "editor");
  ASSERT_TRUE(b1.policy);
  EXPECT_EQ(*b1.policy, (brand::BrandPolicy{"warm", "", {"x"}}));
  for (std::size_t i = 1; i < 5; ++i) EXPECT_FALSE((*brands)[i].policy) << (*brands)[i].id;
  EXPECT_TRUE(b1.accounts.empty());
  EXPECT_FALSE(b1.accounts_error);
  // A policy that is not an object refuses the list, unlike an unreadable body inside one.
  for (const char* bad : {"{}", R"([{"id":"b"}])", R"([{"id":"b","name":"n","policy":"x"}])"}) {
    auto r = studio::read_cloud_businesses(tenant, v(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), "/businesses");
  }
}

TEST(CloudReaders, AccountsGoToTheirBrands) {
  std::vector<Brand> brands(2);
  brands[0].id = "b1";
  brands[1].id = "b2";
  // Present beforehand to show that the read replaces a brand's accounts and does not add to them.
  brands[1].accounts = {{"old", "instagram", "Old", true}};
  // The status must be exactly "ready", so a2 with "Ready" is not ready. Its missing label becomes
  // empty, and a3 is dropped because no brand here is b9.
  const auto answer = v(R"([{"id":"a1","business_id":"b1","platform":"instagram","label":"Main","status":"ready"},)"
                        R"({"id":"a2","business_id":"b2","platform":"pinterest","status":"Ready"},)"
                        R"({"id":"a3","business_id":"b9","platform":"instagram","status":"ready"},)"
                        R"({"id":"a4","business_id":"b1","platform":"website","label":"Site","status":"pending"}])");
  ASSERT_TRUE(studio::read_cloud_accounts(brands, answer));
  EXPECT_EQ(brands[0].accounts, (std::vector<studio::BrandAccount>{{"a1", "instagram", "Main", true},
                                                                   {"a4", "website", "Site", false}}));
  EXPECT_EQ(brands[1].accounts, (std::vector<studio::BrandAccount>{{"a2", "pinterest", "", false}}));

  // A refused answer must leave the accounts as they were, including when a single entry lacks its
  // platform.
  const auto before = brands;
  auto r = studio::read_cloud_accounts(brands, v(R"({"accounts":[]})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "/accounts");
  EXPECT_EQ(brands, before);
  EXPECT_FALSE(studio::read_cloud_accounts(brands, v(R"([{"id":"a1","business_id":"b1"}])")));
  EXPECT_EQ(brands, before);
}

}  // namespace
