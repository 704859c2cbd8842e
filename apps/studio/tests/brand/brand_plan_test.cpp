// The brand plan commands and the cloud profile fill against the fake cloud: the requests sent,
// the id checks before anything is sent, the lenient add-on list, refused answers and the switches.
#include <gtest/gtest.h>

#include "tests/support/brand_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::BrandFixture;

// Each test scripts a cloud answer for a path, runs a command through call, and then looks at the
// reply, its error code, the events or the requests in the journal.
class BrandPlanTest : public BrandFixture {
 protected:
  // Copies matching entries in journal order, so back() on the result is the newest request under
  // that prefix. Taking back() needs at least one match.
  std::vector<testing_support::CloudRequest> requests_to_prefix(const std::string& prefix) {
    std::vector<testing_support::CloudRequest> out;
    for (const auto& r : cloud.journal())
      if (r.path.starts_with(prefix)) out.push_back(r);
    return out;
  }
};

TEST_F(BrandPlanTest, RenewalDaysAreKeptWithinOneToNinety) {
  sign_in();
  docs.set_plan_answer("/api/me/renewals", {{"items", json::array()}, {"days", 30}});
  // Zero is raised to 1, 90 passes unchanged as the upper bound, and 365 is lowered to 90.
  for (const auto& [days, sent] : std::vector<std::pair<int, std::string>>{{0, "days=1"}, {90, "days=90"}, {365, "days=90"}}) {
    const auto r = call("renewals_upcoming", {{"days", days}});
    ASSERT_TRUE(r.ok) << r.text;
    // The scripted answer is the same for each input, so the limit can only be seen in the query
    // that was sent.
    EXPECT_EQ(requests_to_prefix("/api/me/renewals").back().query, sent);
  }
  // The reply carries the cloud's own day count: 7 is asked for, yet 30 comes back from the
  // scripted answer.
  EXPECT_EQ(call("renewals_upcoming", {{"days", 7}}).value["days"], 30);
  // A negative number is refused outright, unlike zero, which is raised to 1.
  EXPECT_FALSE(call("renewals_upcoming", {{"days", -1}}).ok);
}

TEST_F(BrandPlanTest, IdentifiersAreCheckedAfterTheSessionAndBeforeAnyRequest) {
  // Only the add-on id is bad, through its length of 101. The same arguments are used signed out
  // and signed in, so the two different errors show which check runs first.
  const json bad_addon = {{"on", true}, {"tenant", "t1"}, {"business", "b1"}, {"addon", std::string(101, 'a')}};
  EXPECT_EQ(code(call("addon_auto_renew", bad_addon)), "auth.brand_unavailable");
  sign_in();
  // Requests made while signing in must not be counted, or the exact total below would not hold.
  cloud.clear_journal();
  EXPECT_EQ(code(call("addon_auto_renew", bad_addon)), "server.invalid_origin");
  // A tenant of two dots or a business with a slash would change the request path these ids become
  // part of.
  EXPECT_EQ(code(call("brand_addons", {{"tenant", ".."}, {"business", "b1"}})), "server.invalid_origin");
  EXPECT_EQ(code(call("brand_storage", {{"tenant", "t1"}, {"business", "b/1"}})), "server.invalid_origin");
  ASSERT_EQ(cloud.journal_size(), 3u);  // the three session checks only
  for (const auto& r : cloud.journal()) EXPECT_EQ(r.path, "/api/session");
}

TEST_F(BrandPlanTest, AddOnsAreReadLenientlyAndOtherRecordsStrictly) {
  sign_in();
  const std::string addons = "/api/t/t1/brands/b1/addons";
  const json one = {{"id", "a1"}, {"title", "Extra"}, {"amount", 3}, {"auto_renew", true}};
  // A missing list and a list of the wrong type both read as an empty array instead of an error.
  for (const json& answer : {json::object(), json{{"items", "no"}}}) {
    docs.set_plan_answer(addons, answer);
    EXPECT_EQ(call("brand_addons", {{"tenant", "t1"}, {"business", "b1"}}).value, json::array()) << answer;
  }
  // The two unusable items come first on purpose: if they were not skipped, the first listed id
  // could not be a0.
  json many = json::array({5, {{"title", "no id"}}});
  for (int i = 0; i < 120; ++i) many.push_back({{"id", "a" + std::to_string(i)}});
  docs.set_plan_answer(addons, {{"items", many}});
  const auto listed = call("brand_addons", {{"tenant", "t1"}, {"business", "b1"}});
  ASSERT_TRUE(listed.ok) << listed.text;
  // Of the 120 usable items, which carry nothing but an id, the first 50 are kept.
  EXPECT_EQ(listed.value.size(), 50u);
  EXPECT_EQ(listed.value[0]["id"], "a0");
  docs.set_plan_answer(addons, {{"items", {one}}});
  EXPECT_EQ(call("brand_addons", {{"tenant", "t1"}, {"business", "b1"}}).value[0]["auto_renew"], true);

  // Storage gets no such leniency: an array where an object is expected is an invalid response.
  docs.set_plan_answer("/api/t/t1/businesses/b1/storage", json::array());
  EXPECT_EQ(code(call("brand_storage", {{"tenant", "t1"}, {"business", "b1"}})), "server.invalid_response");
  // Inside a valid object single fields are still repaired: -4 objects becomes 0, and the missing
  // state reads as active even with read_only set.
  docs.set_plan_answer("/api/t/t1/businesses/b1/storage", {{"objects", -4}, {"read_only", true}});
  const auto storage = call("brand_storage", {{"tenant", "t1"}, {"business", "b1"}});
  EXPECT_EQ(storage.value["objects"], 0);
  EXPECT_EQ(storage.value["state"], "active");
  docs.set_plan_answer("/api/t/t1/brands/b1/allowances", {{"active", true}, {"plan", {{"title", "Pro"}}}, {"items", json::array()}});
  EXPECT_EQ(call("brand_promises", {{"tenant", "t1"}, {"business", "b1"}}).value["plan_title"], "Pro");
  cloud.add_fault("/api/t/t1/brands/b1/allowances", status_fault(403, R"({"code":"forbidden"})"), 1);
  EXPECT_EQ(code(call("brand_promises", {{"tenant", "t1"}, {"business", "b1"}})), "server.forbidden");
}

TEST_F(BrandPlanTest, ASwitchAnnouncesTheChangeOnceAndOnlyOnSuccess) {
  sign_in();
  // The answer is deliberately not a useful record: the switch succeeds on the status alone and
  // replies with null.
  docs.set_plan_answer("/api/t/t1/brands/b1/subscription/auto-renew", json::array({1, 2}));
  const auto plan = call("plan_auto_renew", {{"on", false}, {"tenant", "t1"}, {"business", "b1"}});
  ASSERT_TRUE(plan.ok) << plan.text;
  EXPECT_TRUE(plan.value.is_null());
  EXPECT_EQ(requests_to_prefix("/api/t/t1/brands/b1/subscription").back().body, R"({"on":false})");
  EXPECT_EQ(event_count("account-changed"), 1u);

  // This refusal is mapped to a code of its own, addon.on_trial, where the plain forbidden answer
  // in the test above gets the server prefix.
  cloud.add_fault("/api/t/t1/brands/b1/addons/x1/auto-renew", status_fault(409, R"({"code":"addon_on_trial"})"), 1);
  EXPECT_EQ(code(call("addon_auto_renew", {{"on", true}, {"tenant", "t1"}, {"business", "b1"}, {"addon", "x1"}})),
            "addon.on_trial");
  // The count runs over the whole test, so staying at 1 means the refused switch emitted nothing.
  EXPECT_EQ(event_count("account-changed"), 1u);
}

TEST_F(BrandPlanTest, TheCloudProfileFillsThePersonaAndTheWebsite) {
  sign_in();
  // The spaces around the description are there to show that the persona is trimmed before it is
  // stored.
  docs.set_profile_answer("t1", {{"profile", {{"name", "Shop"}, {"website", "https://shop.example"},
                                              {"description", "  نان تازه هر روز  "}, {"tone", "گرم"}}}});
  const auto filled = call("brand_book_autofill");
  ASSERT_TRUE(filled.ok) << filled.text;
  EXPECT_EQ(filled.value["profile_read"], true);
  EXPECT_EQ(filled.value["website"], "https://shop.example");
  EXPECT_EQ(filled.value["filled"][0], json({{"section", "voice"}, {"field", "persona"}, {"value", "نان تازه هر روز"},
                                             {"origin", "profile"}}));
  // Reading the book back from the workspace proves that the values were saved and not just
  // returned.
  const brand::BrandBook book = brand_book_or_default(*ws, scope());
  EXPECT_EQ(book.voice.persona, "نان تازه هر روز");
  EXPECT_EQ(book.commerce.contact.website, "https://shop.example");

  // An answer without a profile key and a failed request end alike: the command still replies,
  // with profile_read false.
  docs.set_profile_answer("t1", {{"other", 1}});
  EXPECT_EQ(call("brand_book_import").value["profile_read"], false);
  cloud.add_fault("/api/t/t1/workspace/v1/profile", status_fault(500), 1);
  EXPECT_EQ(call("brand_book_import").value["profile_read"], false);
}

}  // namespace
}  // namespace studio
