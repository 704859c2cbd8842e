// The cloud command call, the access cache and the account view against the fake cloud.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "tests/support/signin_fixture.hpp"
#include "workspace/keys.hpp"
#include "testing/wait.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::SignInFixture;

// Drives the studio's cloud commands against a fake cloud and checks three things: the reply, the
// row left in the settings and the number of requests sent. Most tests sign in and select brand b1
// of tenant t1, script the cloud's answer, then call a command by name. Age is simulated by
// writing a stored entry with an earlier time, so no test waits for a cache to run out. The access
// entry is shared by the brands of a tenant, while the account view is stored for each brand. The
// last group checks the limit arithmetic on plain values, without a cloud.
json access_json(int level, json permissions = json::array()) {
  return {{"roles", {"member"}}, {"permissions", permissions}, {"level", level}, {"org_wide", false},
          {"human_only", json::array()}};
}

// The helpers build the setting keys themselves, so a test can plant or read a row directly. If
// the way a key is composed changes, they must change with it, or a planted entry is simply not
// found.
class CloudCallTest : public SignInFixture {
 protected:
  // Whole seconds since the epoch, the same unit as the stored `at`. The fraction is cut off, so
  // an age computed from it can be up to a second out.
  std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
  // The key is made of origin, tenant and user, with no brand in it: one entry holds the
  // organisation's access and a map of brands.
  std::string access_key() {
    return "access:" + workspace::access_key(cloud.origin(), "t1", "mina");
  }
  // The brands map is left empty, so b1 falls back to the organisation's access given here. ASSERT
  // leaves just this helper; the calling test goes on after a failed write.
  void store_access(std::int64_t at, const Access& org) {
    ASSERT_TRUE(workspace::set_setting(*ws, access_key(), AccessEntry{TenantAccess{org, {}}, at}).has_value());
  }
  std::string account_key() { return "account:" + workspace::brand_scope_key(cloud.origin(), "t1", "b1"); }
};

TEST_F(CloudCallTest, OpensTheSelectedBrandsSession) {
  // With no brand selected the call ends in the brand error.
  EXPECT_EQ(ipc::ipc_error_code(cloud_call(*ws, Secrets(store)).error()), "auth.brand_unavailable");
  sign_in_and_select();
  auto client = cloud_call(*ws, Secrets(store));
  ASSERT_TRUE(client.has_value());
  EXPECT_EQ(client->tenant_id, "t1");
  EXPECT_EQ(client->business_id, "b1");
  EXPECT_EQ(client->user_id, "mina");
  // An ordinary call leaves `via` unset; the assistant's variant opens the same session but marks
  // it.
  EXPECT_FALSE(client->via.has_value());
  EXPECT_EQ(cloud_call_as_assistant(*ws, Secrets(store))->via, "assistant");

  // The status is 200 and a user is named, yet the false flag is enough to make the session count
  // as expired.
  cloud.set_session_answer(200, R"({"authenticated":false,"user":{"id":"mina"}})");
  EXPECT_EQ(ipc::ipc_error_code(cloud_call(*ws, Secrets(store)).error()), "auth.expired");
  // The cloud still gives the unauthenticated answer, so the change from expired to required comes
  // from the missing token alone.
  store->remove(session_secret_key(cloud.origin())).value();
  EXPECT_EQ(ipc::ipc_error_code(cloud_call(*ws, Secrets(store)).error()), "auth.required");
}

TEST_F(CloudCallTest, AccessIsFetchedOnceAndThenServedFromTheCache) {
  // Having no brand is not an error: the command succeeds with level 0, empty lists and a null
  // time.
  EXPECT_EQ(call("access_view").value,
            json({{"brand", ""}, {"access", {{"roles", json::array()}, {"permissions", json::array()}, {"level", 0},
                                             {"org_wide", false}, {"brand_role", nullptr}, {"human_only", json::array()}}},
                  {"at", nullptr}, {"error", nullptr}}));
  sign_in_and_select();
  // The list has 202 entries: the number 1, ok.perm, and p0 to p199. The number is dropped before
  // counting, so the 128 kept are ok.perm followed by p0 to p126.
  json perms = json::array({1, "ok.perm"});
  for (int i = 0; i < 200; ++i) perms.push_back("p" + std::to_string(i));
  json b1 = access_json(2, perms);
  // An overlong role text is cut to 40 characters; it does not make the answer unusable.
  b1["brand_role"] = std::string(60, 'r');
  signin.set_access("t1", {{"organisation", access_json(0)}, {"brands", {{"b1", b1}}}});
  const test::Answer r = call("access_view");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["brand"], "b1");
  EXPECT_EQ(r.value["access"]["level"], 2);
  EXPECT_EQ(r.value["access"]["permissions"].size(), 128u);
  EXPECT_EQ(r.value["access"]["permissions"][0], "ok.perm");
  EXPECT_EQ(r.value["access"]["brand_role"], std::string(40, 'r'));
  EXPECT_TRUE(r.value["error"].is_null());
  // The role follows the level, not the brand_role text: level 2 reads as owner although the text
  // is a row of r's, and a stored level 1 reads as editor in a later test.
  EXPECT_EQ(current_brand_role(*ws), "owner");
  EXPECT_TRUE(has_permission(*ws, "p5"));
  // Counted after the first view, so a request made by the second one would show as a difference.
  const std::size_t before = requests_to("/api/me/access");
  EXPECT_EQ(call("access_view").value["access"]["level"], 2);
  EXPECT_EQ(requests_to("/api/me/access"), before) << "a stored entry answers without a request";
  EXPECT_NE(cloud.journal().back().query.find("tenant=t1"), std::string::npos);

  // A brand without its own entry gets the organisation's access.
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b2", "Brand Two").has_value());
  EXPECT_EQ(call("access_view").value["access"]["level"], 0);
}

TEST_F(CloudCallTest, UnusableAccessAnswersKeepTheStoredEntry) {
  sign_in_and_select();
  Access org;
  org.level = 1;
  // Level 1 appears in none of the bad answers, at organisation or brand, so seeing it in a reply
  // proves that the stored entry was used.
  store_access(now() - 1000, org);
  json many = json::object();
  for (int i = 0; i < 501; ++i) many["b" + std::to_string(i)] = access_json(0);
  // Each row breaks one rule: a level of 3, 501 brands, a brand id of ".", no organisation, and
  // brands given as an array. A single bad part refuses the whole answer, so the reader does not
  // store what is left of it.
  const std::vector<json> bad = {
      {{"organisation", access_json(3)}, {"brands", json::object()}},
      {{"organisation", access_json(0)}, {"brands", many}},
      {{"organisation", access_json(0)}, {"brands", {{".", access_json(0)}}}},
      {{"brands", json::object()}},
      {{"organisation", access_json(0)}, {"brands", json::array()}},
  };
  for (const json& answer : bad) {
    signin.set_access("t1", answer);
    const test::Answer r = call("access_refresh");
    EXPECT_EQ(r.value["error"], "server.invalid_response") << answer;
    EXPECT_EQ(r.value["access"]["level"], 1);
  }
  // Without a token the stored entry is still answered, with the refresh's error.
  store->remove(session_secret_key(cloud.origin())).value();
  EXPECT_EQ(call("access_refresh").value["error"], "auth.required");
  // The error belongs to the reply of the refresh and is not kept with the access entry, unlike in
  // the account view, where a failure is recorded.
  EXPECT_TRUE(call("access_view").value["error"].is_null());
}

// A refresh whose answer the cache cannot take says so, and shows the access the studio still uses.
TEST_F(CloudCallTest, ARefreshTheCacheCannotTakeIsAFailedRefresh) {
  sign_in_and_select();
  Access org;
  org.level = 1;
  const std::int64_t stored_at = now() - 1000;
  store_access(stored_at, org);
  // The trigger fires on UPDATE, so the row has to exist before it is created; a first insert
  // would get past it and the refresh would succeed.
  ws->with_conn([](workspace::Conn& c) {
      return c.exec_batch(
          "CREATE TRIGGER refuse_access BEFORE UPDATE ON settings WHEN NEW.key LIKE 'access:%' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }).value();
  signin.set_access("t1", {{"organisation", access_json(2)}, {"brands", json::object()}});
  const test::Answer r = call("access_refresh");
  // The refused write does not fail the command. It is reported in the view's error member, beside
  // the access still in force.
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["error"], "workspace.db");
  // The cloud offered level 2, but the reply shows 1 because other readers, such as
  // current_brand_role below, go by the stored row.
  EXPECT_EQ(r.value["access"]["level"], 1);
  EXPECT_EQ(r.value["at"], stored_at);
  EXPECT_EQ(current_brand_role(*ws), "editor");
}

TEST_F(CloudCallTest, PermissionCacheIsFreshFor300Seconds) {
  sign_in_and_select();
  signin.set_access("t1", {{"organisation", access_json(1, {"fresh"})}, {"brands", json::object()}});
  Access stale;
  stale.permissions = {"cached"};
  // An entry 299 seconds old is used without a request, while one 302 seconds old is fetched
  // again. The second age lies a little past the limit, the first just inside it.
  store_access(now() - 299, stale);
  EXPECT_EQ(current_access(*ws, Secrets(store)), std::vector<std::string>{"cached"});
  EXPECT_EQ(requests_to("/api/me/access"), 0u);
  store_access(now() - 302, stale);
  EXPECT_EQ(current_access(*ws, Secrets(store)), std::vector<std::string>{"fresh"});
  EXPECT_EQ(requests_to("/api/me/access"), 1u);
  // A stale entry survives a failed refresh and is used.
  store_access(now() - 400, stale);
  // The previous step stored the fresh answer, so the stale entry is written again first;
  // otherwise no request would be made and the fault would not be met.
  cloud.add_fault("/api/me/access", status_fault(500), 1);
  EXPECT_EQ(current_access(*ws, Secrets(store)), std::vector<std::string>{"cached"});
}

TEST_F(CloudCallTest, AccountViewWithoutABrandIsEmptyAndNotStored) {
  const test::Answer r = call("account_status");
  ASSERT_TRUE(r.ok);
  // The whole object is compared, so a member added to the view has to be added here too.
  EXPECT_EQ(r.value, json({{"brand", ""}, {"role", ""}, {"usage", nullptr}, {"plan", nullptr},
                           {"limits", json::array()}, {"storage_near_full", false}, {"own_keys_allowed", nullptr},
                           {"at", nullptr}, {"error", nullptr}}));
}

TEST_F(CloudCallTest, AccountViewRefreshesAndCaches) {
  sign_in_and_select();
  // Bad-Key and the model m2, whose value is a number and not an object, are there to be dropped;
  // the rest of the answer is still used.
  signin.set_usage("t1", {{"plan_id", "pro"},
                          {"limits", {{"storage_mb", 100}, {"images_per_day", 10}, {"seats", 3}, {"Bad-Key", 1}}},
                          {"today", {{"images", 2}}},
                          {"day_utc", "2026-12-17"},
                          {"stored_bytes", 90 * 1048576},
                          {"reserved_upload_bytes", 0},
                          {"models_last_30_days", {{"m one", {{"jobs", 3}, {"reported_tokens", 40}}}, {"m2", 5}}}});
  signin.set_entitlement("t1", {{"tenant_id", "t1"},
                                {"business_id", "b1"},
                                {"entitlement",
                                 {{"name", "Pro"}, {"code", "pro"}, {"starts", 1.5}, {"quotas", json::object()},
                                  {"model_access", {{"modes", {"platform", "byok"}}, {"models", {"m"}}}}}}});
  const test::Answer r = call("account_status");
  ASSERT_TRUE(r.ok) << r.value;
  const json& v = r.value;
  EXPECT_EQ(v["brand"], "Brand One");
  EXPECT_TRUE(v["error"].is_null());
  // Rows come in order of name. Images take their use from the count of today, storage turns 90 *
  // 1048576 bytes into 90, and seats has no counter, so its use is null and not 0.
  EXPECT_EQ(v["limits"], json::array({{{"name", "images_per_day"}, {"limit", 10}, {"used", 2}},
                                      {{"name", "seats"}, {"limit", 3}, {"used", nullptr}},
                                      {{"name", "storage_mb"}, {"limit", 100}, {"used", 90}}}));
  // 90 of 100 MB is exactly the point where storage starts to count as nearly full.
  EXPECT_EQ(v["storage_near_full"], true);
  EXPECT_EQ(v["own_keys_allowed"], true);
  EXPECT_EQ(v["plan"]["name"], "Pro");
  EXPECT_EQ(v["usage"]["models"], json({{"m one", {{"jobs", 3}, {"tokens", 40}}}}));
  EXPECT_TRUE(v["at"].is_number_integer());
  EXPECT_TRUE(setting(account_key()).has_value());

  // Fresh: answered from the cache without a request.
  const std::size_t usage_requests = requests_to("/api/t/t1/usage");
  EXPECT_EQ(call("account_status").value["plan"]["name"], "Pro");
  EXPECT_EQ(requests_to("/api/t/t1/usage"), usage_requests);

  // 601 seconds old: refreshed; an entitlement of another brand leaves the plan out.
  AccountView old = pjson::from_text<AccountView>(*setting(account_key())).value();
  // Moving the stored time back makes the entry stale without waiting; the rest of the view is
  // written back as it was.
  old.at = *old.at - 601;
  workspace::set_setting(*ws, account_key(), old).value();
  // The entitlement names b9 while b1 is selected. Without a plan it is unknown whether own keys
  // are allowed, so that member becomes null and not false.
  signin.set_entitlement("t1", {{"tenant_id", "t1"}, {"business_id", "b9"}, {"entitlement", {{"quotas", json::object()}}}});
  const test::Answer again = call("account_status");
  EXPECT_EQ(requests_to("/api/t/t1/usage"), usage_requests + 1);
  EXPECT_TRUE(again.value["plan"].is_null());
  EXPECT_TRUE(again.value["own_keys_allowed"].is_null());

  // A failure keeps the figures and the time, and records the code.
  cloud.add_fault("/api/t/t1/usage", status_fault(500), 1);
  // The entry was refreshed a moment ago, so account_status would answer from the store;
  // account_refresh asks the cloud regardless of age.
  const test::Answer failed = call("account_refresh");
  EXPECT_EQ(failed.value["error"], "server.error");
  EXPECT_EQ(failed.value["at"], again.value["at"]);
  EXPECT_EQ(failed.value["limits"], again.value["limits"]);
}

TEST_F(CloudCallTest, AViewWhoseLastReadFailedIsAskedAgainWhileFresh) {
  sign_in_and_select();
  signin.set_usage("t1", {{"plan_id", "pro"}, {"limits", {{"images_per_day", 10}}}, {"today", {{"images", 2}}},
                          {"day_utc", "2026-12-17"}, {"stored_bytes", 0}, {"reserved_upload_bytes", 0}});
  ASSERT_TRUE(call("account_status").value["error"].is_null());
  // The cloud away for one read: the failure is kept with the figures of the read before.
  cloud.add_fault("/api/t/t1/usage", status_fault(503), 1);
  EXPECT_FALSE(call("account_refresh").value["error"].is_null());
  // Seconds later the cloud answers again: the next read asks it, and the failure is gone.
  const std::size_t usage_requests = requests_to("/api/t/t1/usage");
  // The fault covered one request and is spent, so this read gets the scripted usage.
  const test::Answer back = call("account_status");
  EXPECT_EQ(requests_to("/api/t/t1/usage"), usage_requests + 1);
  EXPECT_TRUE(back.value["error"].is_null()) << back.value;
  EXPECT_EQ(back.value["limits"], json::array({{{"name", "images_per_day"}, {"limit", 10}, {"used", 2}}}));
  // Read well, it is served from the store again.
  call("account_status");
  EXPECT_EQ(requests_to("/api/t/t1/usage"), usage_requests + 1);
}

TEST_F(CloudCallTest, AccountViewWithoutATokenRecordsAuthRequired) {
  sign_in_and_select();
  store->remove(session_secret_key(cloud.origin())).value();
  EXPECT_EQ(call("account_refresh").value["error"], "auth.required");
  // The failed read leaves a stored view even though no good read came before it.
  EXPECT_TRUE(setting(account_key()).has_value());
}

TEST_F(CloudCallTest, SelectBrandStartsTheRefreshes) {
  sign_in_and_select();
  signin.set_access("t1", {{"organisation", access_json(1)}, {"brands", json::object()}});
  ASSERT_TRUE(call("select_brand", {{"tenantId", "t1"}, {"brandId", "b2"}, {"brandName", "Brand Two"}}).ok);
  // The refreshes run apart from the select_brand reply, so their events have to be waited for.
  // The checks that follow show which of the two is missing.
  testing_support::wait_until([&] { return has_event("account") && has_event("access"); });
  EXPECT_TRUE(has_event("account"));
  EXPECT_TRUE(has_event("access"));
}

TEST_F(CloudCallTest, BrandSwitchRefreshesDoNotWaitForABusyTaskPool) {
  // The refreshes wait on the network and the database: they belong on the blocking pool, so a
  // task pool busy with a long loop does not hold them back.
  sign_in_and_select();
  signin.set_access("t1", {{"organisation", access_json(1)}, {"brands", json::object()}});
  core::Runtime busy(core::RuntimeOptions{1, 2});
  std::promise<void> release;
  // The task blocks until the gate opens. A refresh queued behind it would send no event before
  // the release below. share() makes the future copyable, and so the closure too.
  busy.spawn([gate = release.get_future().share()] { gate.wait(); });
  RuntimeBrandSwitchTasks(busy).start(app);
  testing_support::wait_until([&] { return has_event("account") && has_event("access"); });
  EXPECT_TRUE(has_event("account"));
  EXPECT_TRUE(has_event("access"));
  // The gate opens after the checks, or they would prove nothing, and before shutdown, so that the
  // waiting task can end.
  release.set_value();
  busy.shutdown();
}

TEST(AccountLimits, StorageAndDailyRows) {
  Usage u;
  u.limits = {{"storage_mb", 100}};
  // Use is rounded up to whole MB, but the warning works on bytes. One byte under 90 MB still
  // shows 90 and gives no warning; one byte over shows 91.
  const std::vector<std::pair<std::uint64_t, std::pair<bool, std::uint64_t>>> cases = {
      {90ull * 1048576, {true, 90}}, {90ull * 1048576 - 1, {false, 90}}, {90ull * 1048576 + 1, {true, 91}}};
  for (const auto& [bytes, expected] : cases) {
    u.stored_bytes = bytes;
    EXPECT_EQ(storage_near_full(u), expected.first) << bytes;
    EXPECT_EQ(limit_rows(u)[0].used, expected.second) << bytes;
  }
  // A limit of 0 gives no warning however much is stored; a bare 90 percent comparison would hold
  // for any size.
  u.limits = {{"storage_mb", 0}};
  u.stored_bytes = 1ull << 40;
  EXPECT_FALSE(storage_near_full(u));
  // A daily limit with no count for today reads as 0 used, whereas a limit that is neither daily
  // nor storage has null.
  u.limits = {{"posts_per_day", 5}};
  EXPECT_EQ(limit_rows(u)[0].used, 0u);
}

}  // namespace
}  // namespace studio
