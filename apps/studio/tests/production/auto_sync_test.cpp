// The automatic sync: the 59-second guard (with a clock set back), what a pass sends and in which
// order, the owner-only template check, and the usage report with its tallies.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands/production/auto_sync_commands.hpp"
#include "commands/production/secretary_commands.hpp"
#include "context/brand/fix_memory_sync.hpp"
#include "context/models/routing_host.hpp"
#include "context/production/auto_sync.hpp"
#include "context/common/cloud_context.hpp"
#include "context/production/secretary_clock.hpp"
#include "context/common/usage_report.hpp"
#include "context/common/usage_tally.hpp"
#include "records/account_records.hpp"
#include "testing/fake_areas.hpp"
#include "tests/support/signin_fixture.hpp"
#include "workspace/keys.hpp"
#include "workspace/settings.hpp"
#include "testing/wait.hpp"

namespace studio {
namespace {

using nlohmann::json;

// The guard and the clock are set through calls without a fixture argument, so their state
// outlives a single test. The constructor clears the guard, or a pass made by the test before
// could refuse the first pass of this one.
class AutoSync : public test::SignInFixture {
 protected:
  AutoSync() {
    table.begin_module("auto_sync");
    register_auto_sync_commands(table);
    reset_auto_sync_guard();
  }
  // An empty clock takes the test's lambda out again, so that later tests do not read a time set
  // here.
  ~AutoSync() override { set_secretary_clock({}); }

  void at(std::int64_t now) { set_secretary_clock(LocalClock{[now] { return now; }, nullptr}); }
  // Writes the access entry under the key the program looks up for this origin, tenant and user.
  // Level 2 is what the tests treat as an owner; levels 0 and 1 are not. The ASSERT leaves only
  // this helper when it fails, and the test itself goes on.
  void signed_in(int level = 2) {
    sign_in_and_select();
    testing_support::install_area_answers(cloud);
    Access access;
    access.level = level;
    const std::string key = "access:" + workspace::access_key(cloud.origin(), "t1", "mina");
    ASSERT_TRUE(workspace::set_setting(*ws, key, AccessEntry{TenantAccess{access, {}}, core::unix_now()}).has_value());
  }
  std::vector<std::string> events() {
    std::vector<std::string> names;
    for (const auto& [event, payload] : app.events_snapshot()) names.push_back(event);
    return names;
  }
  // Gives the first event of that name. The text "(not sent)" keeps a missing event apart from one
  // sent with a null payload, as "cloud-sync" is without a cloud context.
  json payload_of(const std::string& name) {
    for (const auto& [event, payload] : app.events_snapshot())
      if (event == name) return payload;
    return "(not sent)";
  }
  std::vector<testing_support::CloudRequest> requests(const std::string& path_part) {
    std::vector<testing_support::CloudRequest> out;
    for (auto& r : cloud.journal())
      if (r.path.find(path_part) != std::string::npos) out.push_back(r);
    return out;
  }
  std::string key() { return session_key(*ws).value(); }
};

TEST_F(AutoSync, TheGuardKeepsOutPassesWithin59SecondsAndAfterAClockSetBack) {
  constexpr std::int64_t t = 1'800'000'000;
  // The passes share one guard, so their order matters. The pass at t + 60 is the last one let
  // through before the clock goes back. t + 119 is 59 seconds after it and is refused, which also
  // shows that the refused pass at t - 3600 did not move the mark; t + 121 is 61 seconds after it
  // and goes ahead.
  const struct {
    std::int64_t now;
    bool goes_ahead;
  } passes[] = {
      {t, true}, {t + 59, false}, {t + 60, true}, {t - 3600, false}, {t + 119, false}, {t + 121, true},
  };
  for (const auto& p : passes) {
    app.events.clear();
    at(p.now);
    EXPECT_EQ(auto_sync_pass(app), p.goes_ahead) << p.now - t;
    EXPECT_EQ(events().empty(), !p.goes_ahead) << p.now - t;
  }
  // The command answers null either way.
  at(t + 122);
  // One second after the pass at t + 121, so the guard refuses; the empty event list is the sign
  // of it, as the answer does not tell.
  app.events.clear();
  const auto r = call("auto_sync_now");
  EXPECT_TRUE(r.ok && r.value.is_null());
  EXPECT_TRUE(events().empty());
}

TEST_F(AutoSync, WithoutACloudContextOnlyTheEndOfThePassIsSent) {
  EXPECT_TRUE(call("auto_sync_now").ok);
  EXPECT_EQ(events(), std::vector<std::string>{"cloud-sync"});
  EXPECT_TRUE(payload_of("cloud-sync").is_null());
  EXPECT_TRUE(cloud.journal().empty() || requests("/usage/report").empty());
}

TEST_F(AutoSync, APassReportsUsageThenTheSecretaryThenTheEnd) {
  signed_in();
  count_llm_use(*ws);
  count_llm_use(*ws);
  // The reference is read before the pass, because a report that succeeds empties it.
  const std::string ref = usage_tally(key())->llm_run;
  cloud.clear_journal();
  ASSERT_TRUE(auto_sync_pass(app));

  std::vector<std::string> order;
  // Other events may come in between and are left out. A notice is kept in the list, so one sent
  // before the end of the pass would push "cloud-sync" out of the first three and fail the test.
  for (const std::string& e : events())
    if (e == "usage-status" || e == "secretary-changed" || e == "cloud-sync" || e == "pelmora-notice") order.push_back(e);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 3),
            (std::vector<std::string>{"usage-status", "secretary-changed", "cloud-sync"}));

  const auto sent = requests("/usage/report");
  ASSERT_EQ(sent.size(), 1u);
  // The whole body is compared as text, which also holds the order of the keys. Two counted calls
  // travel as one event with units 2, not as two events.
  EXPECT_EQ(sent[0].body, R"({"business_id":"b1","events":[{"kind":"local_llm_calls","model":"","ref":")" + ref +
                              R"(","units":2}]})");
  EXPECT_EQ(payload_of("usage-status").size(), 1u);
  EXPECT_EQ(payload_of("usage-status")[0]["level"], "warn");
  EXPECT_EQ(usage_tally(key())->llm_calls, 0u);
  EXPECT_EQ(usage_tally(key())->llm_run, "");
  EXPECT_EQ(requests("/desktop-templates/manage").size(), 1u) << "an owner checks for revoked templates";
}

// The document syncs run over the program's model routing: without it a pass leaves the fix memory
// alone, with it every pass runs the fix-memory sync, which keeps its outcome for the scope.
TEST_F(AutoSync, APassWithTheRoutingSyncsTheFixMemory) {
  signed_in();
  const std::string state_key = fix_sync_state_key(build_scope_key(cloud.origin(), "t1", "b1").value());
  ASSERT_TRUE(auto_sync_pass(app));
  // The outer value says that the reading worked, the inner one whether the setting exists.
  EXPECT_FALSE(workspace::get_setting_text(*ws, state_key).value().has_value());

  // The cast makes the managed type the RoutingHost interface and not the concrete class.
  app.state().manage(std::static_pointer_cast<models::RoutingHost>(std::make_shared<StudioRoutingHost>()));
  // The second pass follows at once, so without this reset the guard would refuse it.
  reset_auto_sync_guard();
  ASSERT_TRUE(auto_sync_pass(app));
  EXPECT_TRUE(workspace::get_setting_text(*ws, state_key).value().has_value());
}

TEST_F(AutoSync, OnlyAnOwnerAsksForTheManagedTemplates) {
  for (const int level : {0, 1}) {
    signed_in(level);
    cloud.clear_journal();
    reset_auto_sync_guard();
    ASSERT_TRUE(auto_sync_pass(app));
    EXPECT_TRUE(requests("/desktop-templates/manage").empty()) << level;
  }
}

TEST_F(AutoSync, AFailedReportKeepsTheCountsAndItsReference) {
  signed_in();
  count_llm_use(*ws);
  // The whole tally is kept for comparison: after a failure both the count and the reference must
  // be unchanged, so that the next report repeats the same work under the same reference.
  const UsageTally before = *usage_tally(key());
  const struct {
    int status;
    std::string body;
  } failures[] = {
      {500, R"({"code":"boom"})"},
      {200, R"({"status":{"items":[]}})"},  // not an array
      {200, R"({"status":[)" + [] {
         // Builds 401 entries parted by commas, a list that is well formed but counts as a failed
         // answer because of its length.
         std::string many;
         for (int i = 0; i < 401; ++i) many += std::string(i ? "," : "") + R"({"kind":"ai_jobs"})";
         return many;
       }() + "]}"},
  };
  for (const auto& f : failures) {
    cloud.answer("POST", "/api/t/[^/]+/usage/report", f.status, f.body);
    app.events.clear();
    reset_auto_sync_guard();
    // The pass still counts as run when its report fails; only the status event is missing.
    ASSERT_TRUE(auto_sync_pass(app));
    EXPECT_EQ(*usage_tally(key()), before) << f.body.substr(0, 40);
    EXPECT_EQ(payload_of("usage-status"), "(not sent)");
  }
  // An answer without a status is accepted with an empty list.
  cloud.answer("POST", "/api/t/[^/]+/usage/report", 200, R"({"accepted":1})");
  reset_auto_sync_guard();
  ASSERT_TRUE(auto_sync_pass(app));
  // An empty array, not "(not sent)": the event does leave, and the counts are settled as after
  // any accepted report.
  EXPECT_EQ(payload_of("usage-status"), json::array());
  EXPECT_EQ(usage_tally(key())->llm_calls, 0u);
}

TEST_F(AutoSync, TheLoopRunsAPassAfterEachWait) {
  // A clock 100 seconds further on at every reading, so that the guard lets each pass through.
  auto clock = std::make_shared<std::atomic<std::int64_t>>(1'800'000'000);
  // The lambda holds its own share of the counter, and the counter is atomic because the loop
  // reads the clock away from the test's thread. A step of 100 seconds is beyond the guard's 59.
  set_secretary_clock(LocalClock{[clock] { return clock->fetch_add(100); }, nullptr});
  start_auto_sync_loop(app, runtime, std::chrono::milliseconds(20));
  const auto passes = [&] {
    std::size_t n = 0;
    for (const auto& [event, payload] : app.events_snapshot()) n += event == "cloud-sync";
    return n;
  };
  testing_support::wait_until([&] { return passes() >= 3; });
  EXPECT_GE(passes(), 3u);
  // The loop works on app, so it is stopped before the fixture is torn down.
  runtime.shutdown();
}

TEST(UsageTallies, WorkCountedDuringAReportStaysUnderItsReference) {
  const std::string session = "http://127.0.0.1:1/t9/b9";
  // The second argument is the queue's running total, not an increase: 5, 5 and 7 add 5, 0 and 2,
  // which makes 7.
  count_gpu_jobs(session, 5);
  count_gpu_jobs(session, 5);
  count_gpu_jobs(session, 7);
  const UsageTally sent = *usage_tally(session);
  EXPECT_EQ(sent.gpu_jobs, 7u) << "the first call counts every job since start";
  ASSERT_FALSE(sent.img_run.empty());
  EXPECT_EQ(usage_events_of(sent), (std::vector<pelmora::UsageEvent>{{"local_images", 7, "", sent.img_run}}));

  count_gpu_jobs(session, 9);  // two more while the report is on its way
  // Settling takes off just what was reported: 9 counted less 7 sent leaves 2. Work remains, so
  // the reference stays; it is emptied when the second settling brings the count to zero.
  settle_usage_tally(session, 0, sent.gpu_jobs);
  EXPECT_EQ(usage_tally(session)->gpu_jobs, 2u);
  EXPECT_EQ(usage_tally(session)->img_run, sent.img_run);
  settle_usage_tally(session, 0, 2);
  EXPECT_EQ(usage_tally(session)->img_run, "");
  count_gpu_jobs(session, 0);  // the queue's counter starts again with the program
}

TEST(UsageTallies, TheReportRefusesEventsOutsideItsRules) {
  using E = pelmora::UsageEvent;
  const std::string long_ref(101, 'r');
  // Pairs around the limits: 10000000 units pass and one more does not, while zero units, an empty
  // list, a kind outside the accepted ones, a reference of 101 characters and a list of 101 events
  // are refused.
  const struct {
    std::vector<E> events;
    bool ok;
  } cases[] = {
      {{}, false},
      {{{"local_llm_calls", 1, "", "r"}}, true},
      {{{"llm_tokens", 10000000, "m", "r"}}, true},
      {{{"local_images", 10000001, "", "r"}}, false},
      {{{"local_images", 0, "", "r"}}, false},
      {{{"ai_jobs", 1, "", "r"}}, false},
      {{{"local_images", 1, "", long_ref}}, false},
      {std::vector<E>(101, E{"local_images", 1, "", "r"}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(pelmora::valid_usage_events(c.events), c.ok) << c.events.size();
}

}  // namespace
}  // namespace studio
