// The gate before metered work against the fake wallet: a pass reused for a minute, a day of grace
// while the service cannot be reached, a refusal that forgets the pass, "wallet-changed" once per
// refusal, and image work that stays on this PC asking nothing.
#include <gtest/gtest.h>

#include "context/common/cloud_context.hpp"
#include "context/models/routing_host.hpp"
#include "context/common/work_check.hpp"
#include "context/localai/image_engines.hpp"
#include "tests/support/money_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs the gate before metered work and counts what reaches the fake service. Passes are filed by
// session key and work kind together with their time, so the tests plant a pass of a chosen age
// instead of waiting. The wallet's verdict or a connection fault then decides what a check that
// has to ask gets back. For image work the gate first looks at where the tasks would run, and this
// class stands for a setup in which generating an image leaves the PC.
class OffPcEngines final : public ImageEngines {
 public:
  imageai::ImageTarget resolve_image_engine(const workspace::Workspace&) const override {
    return imageai::make_image_target(imageai::TargetPlace::None, "", "");
  }
  core::Result<std::shared_ptr<imageai::ImageEngine>, CommandError> engine_for_tasks(
      const workspace::Workspace&, const Secrets&, std::span<const imageai::ImageTask>) override {
    // No engine is handed out: the gate is meant to decide from the place of the work alone.
    return core::unexpected(ipc::IpcError::ImageAiUnreachable);
  }
  bool local_vision_running() const override { return false; }
  // One Generate task among several is enough; a list without one, or an empty list, stays on the
  // PC.
  bool runs_off_pc(std::span<const imageai::ImageTask> tasks) const override {
    for (auto t : tasks)
      if (t == imageai::ImageTask::Generate) return true;
    return false;
  }
};

class WorkCheck : public test::MoneyFixture {
 protected:
  // The key is taken after signing in and selecting a brand, so that planted passes are filed
  // where the gate will look for them.
  void SetUp() override {
    sign_in_and_select();
    key = session_key(*ws).value();
    secrets = std::make_shared<Secrets>(store);
  }
  // Turns a pass into "ok" and a refusal into its code. Without engines, image work is treated as
  // staying on this PC.
  std::string check(std::string_view kind, std::uint32_t units = 1, const ImageEngines* engines = nullptr) {
    auto done = work_check(*secrets, kind, *ws, units, engines);
    return done ? "ok" : std::string(ipc::ipc_error_code(done.error()));
  }
  // The connection closes without an answer, so the gate gets no verdict, unlike a refusal. The
  // fault stays until clear_faults.
  void unreachable() {
    testing_support::CloudFault f;
    f.kind = testing_support::CloudFault::Kind::Close;
    cloud.add_fault("", f);
  }
  const json refused = {{"allowed", false}, {"reasons", {{{"code", "credits_exhausted"}}}}};
  std::string key;
  std::shared_ptr<Secrets> secrets;
};

TEST_F(WorkCheck, APassIsReusedForAMinute) {
  // Thirty seconds is inside the minute and asks nothing; two minutes is past it and costs one
  // request.
  remember_work_pass(key, "ai_jobs", WorkClock::now() - 30s);
  EXPECT_EQ(check("ai_jobs"), "ok");
  EXPECT_EQ(wallet.work_checks(), 0);
  remember_work_pass(key, "ai_jobs", WorkClock::now() - 2min);
  EXPECT_EQ(check("ai_jobs"), "ok");
  EXPECT_EQ(wallet.work_checks(), 1);
  // The pass just made serves the next check; another kind is asked on its own.
  EXPECT_EQ(check("ai_jobs"), "ok");
  EXPECT_EQ(check("llm_tokens"), "ok");
  EXPECT_EQ(wallet.work_checks(), 2);
}

TEST_F(WorkCheck, UnitsAreClampedAndUnmeteredKindsPassUnasked) {
  // Signing in during SetUp has already sent requests, which would otherwise be counted with the
  // checks.
  cloud.clear_journal();
  EXPECT_EQ(check("image_jobs", 0), "ok");
  EXPECT_EQ(check("research_runs", 20'000'000), "ok");
  EXPECT_EQ(check("video_minutes"), "ok");
  const auto requests = sent();
  // Three checks, two requests: video_minutes is not metered. Units are brought into range before
  // sending, 0 up to 1 and 20000000 down to 10000000.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"business_id":"b1","kind":"image_jobs","units":1})");
  EXPECT_EQ(requests[1].body, R"({"business_id":"b1","kind":"research_runs","units":10000000})");
}

TEST_F(WorkCheck, AnUnreachableServiceAllowsADayAfterTheLastPass) {
  unreachable();
  struct Row {
    std::optional<std::chrono::hours> age;
    std::string code;
  } rows[] = {{23h, "ok"}, {25h, "credits.offline"}, {std::nullopt, "credits.offline"}};
  for (const Row& r : rows) {
    // Without this the pass from the 25h row would still be there for the last row, which stands
    // for no pass at all.
    forget_work_pass(key, "social_publications");
    if (r.age) remember_work_pass(key, "social_publications", WorkClock::now() - *r.age);
    EXPECT_EQ(check("social_publications"), r.code) << (r.age ? r.age->count() : -1);
  }
}

TEST_F(WorkCheck, ARefusalForgetsThePass) {
  // Two minutes is too old to be reused, so the service is asked, yet well within the day of
  // grace. If the refusal left this pass in place, the unreachable check below would answer "ok".
  remember_work_pass(key, "market_publications", WorkClock::now() - 2min);
  wallet.set_work_verdict(refused);
  EXPECT_EQ(check("market_publications"), "credits.exhausted");
  EXPECT_FALSE(last_work_pass(key, "market_publications"));
  unreachable();
  EXPECT_EQ(check("market_publications"), "credits.offline");

  // A refusal the service gives as a failed status forgets it too.
  cloud.clear_faults();
  wallet.set_work_verdict({{"allowed", true}});
  EXPECT_EQ(check("metric_reads"), "ok");
  // The check above left a fresh pass that would be reused, so it is aged to make the next one
  // ask.
  remember_work_pass(key, "metric_reads", WorkClock::now() - 2min);
  cloud.add_fault("/api/t/t1/work/check", status_fault(403, R"({"code":"work_blocked"})"), 1);
  EXPECT_EQ(check("metric_reads"), "work.blocked");
  EXPECT_FALSE(last_work_pass(key, "metric_reads"));
}

TEST_F(WorkCheck, EachRefusalIsAnnouncedOnce) {
  wallet.set_work_verdict(refused);
  // A refusal leaves no pass behind, so the second call is refused again and sends its own event;
  // the allowed call afterwards adds none.
  for (int i = 1; i <= 2; ++i) {
    EXPECT_FALSE(work_check_and_notify(app, *secrets, "ai_jobs", *ws, 1));
    EXPECT_EQ(event_count("wallet-changed"), static_cast<std::size_t>(i));
  }
  wallet.set_work_verdict({{"allowed", true}});
  EXPECT_TRUE(work_check_and_notify(app, *secrets, "ai_jobs", *ws, 1));
  EXPECT_EQ(event_count("wallet-changed"), 2u);
}

TEST_F(WorkCheck, ImageWorkOnThisPcAsksNothing) {
  cloud.clear_journal();
  NoImageEngines here;
  EXPECT_EQ(check("local_images", 3, &here), "ok");
  EXPECT_EQ(check("local_images", 3), "ok");
  EXPECT_EQ(cloud.journal_size(), 0u);  // not even the session check
  OffPcEngines away;
  wallet.set_work_verdict(refused);
  // The same kind and units as before, but now the work leaves the PC, so the wallet is asked and
  // its refusal counts.
  EXPECT_EQ(check("local_images", 3, &away), "credits.exhausted");
  EXPECT_EQ(wallet.work_checks(), 1);
}

TEST_F(WorkCheck, TheModelRoutingAsksForLocalModelCalls) {
  StudioRoutingHost host;
  wallet.set_work_verdict(refused);
  const auto done = host.work_check(*secrets, "local_llm_calls", 1, *ws);
  ASSERT_FALSE(done);
  EXPECT_EQ(ipc::ipc_error_code(done.error()), "credits.exhausted");
  // The host hands the kind and the units on unchanged.
  EXPECT_EQ(sent().back().body, R"({"business_id":"b1","kind":"local_llm_calls","units":1})");
}

}  // namespace
}  // namespace studio
