// Production jobs through their commands: the list and its limits, the one interrupted job offered,
// dismissal and resumption with their refusals and another brand's jobs, the pending items of
// deleted products, the start-up recovery; and a campaign job killed part-way in a process of its
// own, offered at the next start and resumed without making a settled item again.
#include <gtest/gtest.h>

#include <atomic>

#include <unicode/simpletz.h>

#include "commands/production/campaigns_commands.hpp"
#include "commands/production/production_commands.hpp"
#include "context/production/campaigns.hpp"
#include "context/catalog/catalog_make_steps.hpp"
#include "context/production/production_jobs.hpp"
#include "context/models/routing_host.hpp"
#include "context/catalog/catalog_make_runner.hpp"
#include "media/codec.hpp"
#include "testing/fake_image_engines.hpp"
#include "tests/support/cutout_picture.hpp"
#include "tests/support/make_child.hpp"
#include "tests/support/post_fixture.hpp"
#include "workspace/catalog.hpp"
#include "workspace/keys.hpp"
#include "workspace/production.hpp"
#include "workspace/queue.hpp"
#include "testing/wait.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono;

// Drives the production commands through the command table, then reads the workspace rows back to
// check what was stored. One MakeJobs is shared by the app state and the tests, so a test can swap
// its runner or publisher before a resume and watch running() for the end. Most jobs are written
// straight into the workspace by job(), so a test can begin from an interrupted job without making
// anything. The last test gets its job from a child process killed part-way, then takes it through
// recovery, the offer and the resume.
class ProductionJobs : public test::PostFixture {
 protected:
  ProductionJobs() {
    table.begin_module("production");
    register_production_commands(table);
    table.begin_module("campaigns");
    register_campaigns_commands(table);
    app.state().manage(jobs);
  }
  ~ProductionJobs() override {
    // The job writes to this fixture's members: it ends before they go.
    testing_support::wait_before_teardown([this] { return !jobs->running(); }, "the production job");
  }
  void SetUp() override {
    sign_in_for_posts();
    // Must equal the key the commands derive for the signed-in brand: job() stores rows under it
    // and the commands look them up there. The same call with b2 gives a job of another brand.
    scope = workspace::brand_scope_key(cloud.origin(), "t1", "b1");
    shop = dir / "shop";
    fs::create_directories(shop);
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, shop.string(), "shop"));
  }
  // Writes n small JPEGs into the shop folder and records them as its products. The ids come back
  // as a list that the tests index, so ids[i] is also the product of item i in a job built from
  // them.
  std::vector<std::string> products(int n) {
    std::vector<workspace::ProductInput> inputs;
    for (int i = 0; i < n; ++i) {
      const std::string name = "p" + std::to_string(i);
      media::Image img(800, 600, 3);
      // Marks one pixel per product before encoding, so p0 has 40 at x 0 and p2 has 42 at x 2. The
      // value fits a byte up to 216 products.
      img.at(static_cast<std::uint32_t>(i), 0)[0] = static_cast<std::uint8_t>(40 + i);
      std::ofstream(shop / (name + ".jpg"), std::ios::binary) << media::encode_jpeg(img, 80).value();
      inputs.push_back({name, "کیف", {"مشکی"}, "", shop.string(), {{name + ".jpg", "", 0}}, ""});
    }
    return workspace::replace_folder_products(*ws, scope, shop.string(), inputs).value();
  }
  // A job of that origin and state with one item per product and kind ("post").
  std::string job(const std::string& origin, const std::string& state, const std::vector<std::string>& ids,
                  const std::string& in_scope = "") {
    // The counter belongs to the fixture object, so ids start at job1 in each test and the 25th
    // job is job25.
    const std::string id = "job" + std::to_string(++made);
    MakeRequest request;
    request.product_ids = ids;
    request.kinds = {"post"};
    request.origin = origin;
    std::vector<workspace::NewProductionItem> items;
    for (const auto& p : ids) items.push_back({p, "post"});
    const std::string s = in_scope.empty() ? scope : in_scope;
    EXPECT_TRUE(workspace::create_production_job(*ws, s, id, origin, pjson::to_text(request), items).value());
    // A newly created job is already running, so just the other states need a second write.
    if (state != "running") {
      EXPECT_TRUE(workspace::set_production_job_state(*ws, s, id, state).value());
    }
    return id;
  }
  // Gives one comparable word per answer: "ok", or the error's code. Without a code the raw text
  // is returned, so a failed comparison shows the message. A failed answer must carry a JSON
  // object, since value() throws on other JSON types.
  static std::string code(const test::Answer& a) { return a.ok ? "ok" : a.value.value("code", a.text); }

  // Starts with the catalog runner and the queue publisher; tests that need other behaviour
  // replace one of them before resuming.
  std::shared_ptr<MakeJobs> jobs = std::make_shared<MakeJobs>(&catalog_make_job, post_queue_publisher());
  std::string scope;
  fs::path shop;
  int made = 0;
};

TEST_F(ProductionJobs, TheListCountsItsLimitFromOneToAHundred) {
  for (int i = 0; i < 25; ++i) job("batch", "done", {"x"});
  // With 25 jobs stored, no limit gives 20, 0 is raised to 1, 3 stays as it is, and 500 returns
  // all 25.
  const struct {
    json args;
    std::size_t want;
  } cases[] = {{json::object(), 20}, {{{"limit", 0}}, 1}, {{{"limit", 3}}, 3}, {{{"limit", 500}}, 25}};
  for (const auto& c : cases) {
    const auto r = call("production_jobs", c.args);
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value.size(), c.want) << c.args;
  }
  // The newest job comes first. A negative limit is refused, unlike 0, which is raised.
  EXPECT_EQ(call("production_jobs", {{"limit", 1}}).value[0]["id"], "job25");
  EXPECT_FALSE(call("production_jobs", {{"limit", -1}}).ok);
  const auto one = call("production_jobs", {{"limit", 1}});
  // Compares the raw text to fix the order of the fields too, and stops before the creation time
  // because its value changes with each run.
  EXPECT_TRUE(one.text.starts_with(R"([{"id":"job25","origin":"batch","state":"done","total":1,"done":0,"failed":0,)"
                                   R"("text_calls":0,"created_at":)"))
      << one.text;
}

TEST_F(ProductionJobs, OnlyAnInterruptedJobOfTheBrandIsOfferedDismissedOrResumed) {
  EXPECT_TRUE(call("production_pending").value.is_null());
  const std::string done = job("campaign", "done", {"x"});
  const std::string running = job("campaign", "running", {"x"});
  const std::string other = job("campaign", "interrupted", {"x"}, workspace::brand_scope_key(cloud.origin(), "t1", "b2"));
  // Two interrupted jobs of this brand exist at once; the later one must be offered, and the older
  // one waits until that is dismissed.
  const std::string older = job("campaign", "interrupted", {"x"});
  const std::string newest = job("batch", "interrupted", {"y"});
  EXPECT_EQ(call("production_pending").value["id"], newest);

  // The cases run in order and share the stored state. Dismissing newest works once; the two cases
  // after it then meet an abandoned job and are refused. Another brand's job gets the same code as
  // an id that does not exist.
  const struct {
    const char* command;
    std::string id;
    std::string want;
  } cases[] = {
      {"production_dismiss", "nope", "production.job_unknown"},
      {"production_dismiss", other, "production.job_unknown"},
      {"production_dismiss", done, "production.not_resumable"},
      {"production_dismiss", running, "production.not_resumable"},
      {"production_resume", "nope", "production.job_unknown"},
      {"production_resume", other, "production.job_unknown"},
      {"production_resume", done, "production.not_resumable"},
      {"production_resume", running, "production.not_resumable"},
      {"production_dismiss", newest, "ok"},
      {"production_dismiss", newest, "production.not_resumable"},
      {"production_resume", newest, "production.not_resumable"},
  };
  for (const auto& c : cases) EXPECT_EQ(code(call(c.command, {{"jobId", c.id}})), c.want) << c.command << " " << c.id;
  const auto dismissed = workspace::read_production_job(*ws, scope, newest).value().value();
  EXPECT_EQ(dismissed.summary.state, "abandoned");
  EXPECT_TRUE(dismissed.summary.finished_at);
  // Dismissal closes the job but leaves its items as they were.
  EXPECT_EQ(dismissed.items[0].state, "pending");
  EXPECT_EQ(call("production_pending").value["id"], older);
  EXPECT_FALSE(call("production_dismiss").ok);
}

TEST_F(ProductionJobs, AResumedJobFailsTheItemsOfDeletedProductsAndCarriesTheSettledOnes) {
  const auto ids = products(3);
  const std::string id = job("campaign", "running", ids);
  workspace::ProductionItemUpdate made;
  made.state = "made";
  made.picture = "a.png";
  // Items are numbered from 0, so this settles the one for ids[1]. The item of ids[2] is still
  // pending when its product is deleted.
  ASSERT_TRUE(workspace::update_production_item(*ws, id, 1, made).value());
  ASSERT_TRUE(workspace::delete_product(*ws, scope, ids[2]).value());
  // The job was stored as running, which a resume refuses; recovery turns it into an interrupted
  // one first.
  EXPECT_EQ(recover_production_jobs(*ws), 1u);

  std::atomic<std::shared_ptr<MakeJob>> handed;  // the job the runner got, on its own thread
  // This runner makes nothing. It stores the job before finish() frees the slot, and without
  // finish() the fixture's destructor would keep waiting for running() to turn false.
  jobs->set_runner([&](AppHandle&, std::shared_ptr<MakeJob> job) {
    handed.store(job);
    job->jobs->finish(job->job_id);
  });
  const auto r = call("production_resume", {{"jobId", id}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_EQ(r.value, id);
  // The command can answer before the runner's thread has started, so the job is waited for.
  ASSERT_TRUE(testing_support::wait_until([&] { return handed.load() != nullptr; }));
  const auto started = handed.load();
  // The deleted product is gone from the request, while the made one stays and is carried as
  // settled.
  EXPECT_EQ(started->request.product_ids, (std::vector<std::string>{ids[0], ids[1]}));
  EXPECT_EQ(started->settled.size(), 2u);  // the made item and the failed one
  const auto stored = workspace::read_production_job(*ws, scope, id).value().value();
  // finish() frees the slot but this runner writes no end state, so the row still reads as the
  // resume left it.
  EXPECT_EQ(stored.summary.state, "running");
  EXPECT_EQ(stored.items[2].state, "failed");
  EXPECT_EQ(stored.items[2].error_code, "catalog.not_found");
  EXPECT_EQ(stored.items[1].state, "made");
  EXPECT_EQ(stored.items[0].state, "pending");
}

TEST_F(ProductionJobs, AResumeRefusedByABusySlotLeavesTheJobInterrupted) {
  const auto ids = products(1);
  const std::string id = job("campaign", "interrupted", ids);
  jobs->set_runner([](AppHandle&, std::shared_ptr<MakeJob>) {});
  CancelToken flag = new_cancel_token();
  // Takes the single slot under another id, so the resume below finds it occupied.
  ASSERT_TRUE(jobs->claim("other", flag, std::make_shared<SharedProgress>(), [] { return core::Result<void, CommandError>{}; }));
  EXPECT_EQ(code(call("production_resume", {{"jobId", id}})), "catalog.busy");
  // The refusal must not leave the row as running: no thread would work on it, and a resume would
  // then be refused.
  EXPECT_EQ(workspace::read_production_job(*ws, scope, id).value()->summary.state, "interrupted");
  // Frees the slot, or the destructor's wait would not end.
  jobs->finish("other");
}

TEST_F(ProductionJobs, StartUpRecoveryInterruptsAllButSingleJobs) {
  EXPECT_EQ(recover_production_jobs(*ws), 0u);
  const std::string a = job("campaign", "running", {"x"});
  const std::string b = job("campaign", "running", {"x"});
  const std::string single = job("single", "running", {"x"});
  // Counts the two campaign jobs. The single job is closed as abandoned and left out of the count,
  // and a further pass finds nothing running.
  EXPECT_EQ(recover_production_jobs(*ws), 2u);
  EXPECT_EQ(workspace::read_production_job(*ws, scope, a).value()->summary.state, "interrupted");
  EXPECT_EQ(workspace::read_production_job(*ws, scope, single).value()->summary.state, "abandoned");
  EXPECT_EQ(recover_production_jobs(*ws), 0u);
}

TEST_F(ProductionJobs, ACampaignJobKilledPartWayIsOfferedAndResumedWithoutRemaking) {
  // The real clock: the queue refuses a post scheduled in the past.
  set_campaign_clock({{}, std::make_shared<icu::SimpleTimeZone>(12600 * 1000, icu::UnicodeString(u"Test/IR"))});
  const production::Date today{floor<days>(campaign_local_now())};
  app.state().manage(std::static_pointer_cast<models::RoutingHost>(std::make_shared<StudioRoutingHost>()));
  auto engines = std::make_shared<::test::FakeImageEngines>();
  engines->cutout = std::make_shared<::test::FakeImageEngine>("fake-cutout");
  for (int i = 0; i < 20; ++i)
    engines->cutout->script_cut_out(::test::FakeImageEngine::Answer(test::cutout_picture_png()));
  app.state().manage(std::static_pointer_cast<ImageEngines>(engines));
  MakePublisher publisher = post_queue_publisher();
  // Replaces just the caption step with a fixed text; the rest of the queue publisher stays, so
  // the posts really reach the queue.
  publisher.caption = [](AppHandle&, const workspace::Workspace&, const Secrets&,
                         const GenerateCaptionRequest&) -> core::Result<std::string, CommandError> {
    return std::string("کپشن");
  };
  jobs->set_publisher(publisher);

  const auto ids = products(3);
  // Three products in two kinds, post and story, give the six items counted below, over the ten
  // days from today to today + 9.
  const CampaignInput input{"تابستان", std::nullopt, {}, {"post", "story"}, production::format_date(today),
                            production::format_date(production::add_days(today, 9)),
                            ids, std::nullopt, std::nullopt, "", false};
  const auto planned = plan_campaign_request(*ws, scope, input);
  ASSERT_TRUE(planned) << ipc::ipc_error_code(planned.error());
  // Points into planned, which must outlive it; the planned times are compared again at the end.
  const MakeRequest* request = &planned->request;
  // The child works on the same workspace directory, so what it settled before being killed is
  // what recovery finds here: three of six items.
  test::kill_make_child_at(dir / "", dir / "ws", pjson::to_value(*request), "before:4", stored_token().value_or(""));
  set_campaign_clock({});

  // The next start.
  EXPECT_EQ(recover_production_jobs(*ws), 1u);
  const auto pending = call("production_pending");
  ASSERT_TRUE(pending.ok) << pending.text;
  ASSERT_TRUE(pending.value.is_object()) << pending.text;
  EXPECT_EQ(pending.value["origin"], "campaign");
  EXPECT_EQ(pending.value["state"], "interrupted");
  EXPECT_EQ(pending.value["done"], 3);
  EXPECT_EQ(pending.value["total"], 6);
  // The first three items were made in the child, so this process's engine starts from 0 and its
  // later count belongs to the resume alone.
  EXPECT_EQ(engines->cutout->count("cut_out"), 0u);

  const auto resumed = call("production_resume", {{"jobId", pending.value["id"]}});
  ASSERT_TRUE(resumed.ok) << resumed.text;
  ASSERT_TRUE(testing_support::wait_until([&] { return !jobs->running(); }));
  EXPECT_EQ(engines->cutout->count("cut_out"), 3u);  // only the three pending items are made

  const auto stored = workspace::read_production_job(*ws, scope, resumed.value.get<std::string>()).value().value();
  EXPECT_EQ(stored.summary.state, "done");
  std::map<std::pair<std::string, std::string>, int> posts;
  const auto queued = workspace::list_queued_posts(*ws, "b1").value();
  for (const auto& post : queued) ++posts[{post.product_id.value_or("?"), post.format}];
  // Checked before the loop because operator[] would add a missing pair with 0. Six pairs with one
  // post each show that no settled item was queued twice.
  EXPECT_EQ(posts.size(), 6u);
  for (const auto& id : ids)
    for (const char* kind : {"post", "story"}) EXPECT_EQ((posts[{id, kind}]), 1) << id << " " << kind;
  for (const auto& item : stored.items) {
    EXPECT_EQ(item.state, "queued") << item.n << " " << item.error_code.value_or("") << " " << item.notes;
    ASSERT_TRUE(item.scheduled_at) << item.n;
    // The times are keyed by product and kind, as in "id:post". A resumed item keeps its planned
    // time and is not given a new one.
    EXPECT_EQ(*item.scheduled_at, request->times.at(item.product_id + ":" + item.kind)) << item.n;
  }
}

}  // namespace
}  // namespace studio
