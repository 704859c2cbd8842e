// Campaigns on a signed-in studio with a fixed clock and zone: local posting times as instants
// (skipped and repeated hours), the plan's checks in one table, product picking and limits, the
// plan's bytes, a plan that cannot run, the request a run stores and a run refused while another
// job runs. The scenario list and resolution through their commands.
#include <gtest/gtest.h>

#include <mutex>

#include <unicode/simpletz.h>

#include "commands/production/campaigns_commands.hpp"
#include "commands/production/production_commands.hpp"
#include "commands/production/scenarios_commands.hpp"
#include "context/assistant/desktop_host.hpp"
#include "context/brand/brand_book.hpp"
#include "context/production/campaigns.hpp"
#include "context/production/brand_occasions.hpp"
#include "context/catalog/catalog_make_runner.hpp"
#include "context/catalog/catalog_make_steps.hpp"
#include "testing/wait.hpp"
#include "tests/support/assistant_plans.hpp"
#include "tests/support/signin_fixture.hpp"
#include "workspace/catalog.hpp"
#include "workspace/keys.hpp"
#include "workspace/production.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {
namespace {

using nlohmann::json;
using namespace std::chrono;

// Checks campaigns at three levels: the time and input helpers called directly with tables of
// cases, the plan, run and scenario commands called as the page calls them, and an assistant's
// plan step that ends in a run. A plan is judged by its returned JSON, a run by the stored job or
// by what reaches a runner put in by the test. The fixture sets clock, zone and day and adds three
// products with photos. One job can run at a time, so a started job holds the slot until it is
// finished. Expected instants come from utc(), which takes hour and minute as UTC.
std::int64_t utc(production::Date d, int h, int m) {
  return duration_cast<seconds>(sys_days(d).time_since_epoch()).count() + h * 3600 + m * 60;
}

// +01:00, and +02:00 from 29 March 02:00 to 25 October 03:00 (wall clock).
std::shared_ptr<icu::SimpleTimeZone> summer_zone() {
  UErrorCode status = U_ZERO_ERROR;
  // A weekday of 0 makes SimpleTimeZone read the day as an exact date, so the switches fall on 29
  // March and 25 October. The switch times are milliseconds of wall clock, and the saving is ICU's
  // default of one hour. A bad rule is reported through status, not thrown.
  auto zone = std::make_shared<icu::SimpleTimeZone>(3600 * 1000, icu::UnicodeString(u"Test/Summer"), UCAL_MARCH, 29, 0,
                                                    2 * 3600 * 1000, UCAL_OCTOBER, 25, 0, 3 * 3600 * 1000, status);
  EXPECT_TRUE(U_SUCCESS(status));
  return zone;
}

TEST(SlotTimestamp, LocalTimesBecomeInstantsThroughTheZone) {
  const auto zone = summer_zone();
  // On this day 01:59 is still +01:00, so 00:59 UTC, and one minute later the clock shows 03:00 at
  // +02:00, which is 01:00 UTC. The times from 02:00 to 02:59 don't exist and all map to that
  // instant.
  const production::Date spring = year(2026) / March / 29;
  // 02:30 comes twice on this day: at +02:00 it is 00:30 UTC, at +01:00 it is 01:30 UTC, and the
  // first is wanted. 03:30 comes once, at +01:00, so 02:30 UTC.
  const production::Date autumn = year(2026) / October / 25;
  // An ordinary summer day at +02:00: 12:30 is 10:30 UTC, and local midnight is two hours before
  // midnight UTC. A time that isn't a valid two-digit hour and minute falls back to that midnight,
  // so "7:05" does not mean five past seven.
  const production::Date june = year(2026) / June / 1;
  const struct {
    production::Date date;
    const char* time;
    // The last row shows the lower bound: 00:30 at +01:00 on 1 January 1970 would be -1800 and
    // becomes 0.
    std::int64_t want;
  } cases[] = {
      {june, "12:30", utc(june, 10, 30)},
      {june, "24:00", utc(june, 0, 0) - 2 * 3600},  // no such time: midnight
      {june, "", utc(june, 0, 0) - 2 * 3600},
      {june, "7:05", utc(june, 0, 0) - 2 * 3600},
      {spring, "01:59", utc(spring, 0, 59)},
      {spring, "02:30", utc(spring, 1, 0)},  // skipped: the instant the clock jumps to 03:00
      {spring, "02:00", utc(spring, 1, 0)},
      {spring, "03:00", utc(spring, 1, 0)},
      {autumn, "02:30", utc(autumn, 0, 30)},  // repeated: the earlier of the two
      {autumn, "03:30", utc(autumn, 2, 30)},
      {year(1970) / January / 1, "00:30", 0},  // before 1970 UTC: 0
  };
  for (const auto& c : cases)
    EXPECT_EQ(slot_timestamp(*zone, c.date, c.time), c.want) << production::format_date(c.date) << " " << c.time;
}

TEST(CampaignItemTimes, ALaterOutputOfTheSameProductAndKindWins) {
  const std::vector<PlannedOutput> outputs = {{"2026-06-01", "13:00", "story", "a", "A", 10},
                                              {"2026-06-01", "19:00", "post", "a", "A", 20},
                                              {"2026-06-02", "13:00", "story", "a", "A", 30}};
  // The key is product and kind, so the story of 2 June (30) replaces the story of 1 June (10),
  // while the post keeps its own entry.
  EXPECT_EQ(campaign_item_times(outputs), (std::map<std::string, std::uint64_t>{{"a:post", 20}, {"a:story", 30}}));
}

// The campaign input as the page sends it: the smallest input, then one change at a time with the
// text the reader gives ("" when it reads).
TEST(CampaignInputReading, ErrorTexts) {
  const json base = {{"title", "t"}, {"kinds", json::array()}, {"from", "2025-01-01"}, {"to", "2025-01-07"}};
  struct Row {
    json change;                    // members set over the base (null values included)
    std::vector<std::string> drop;  // members taken out of the base
    std::string error;
  };
  // The reader checks types, not meaning: "tomorrow" reads as a date text, and the planner refuses
  // bad dates later. Null is accepted for scenario, product_ids, limit and backdrop but not for
  // answers or notes. With two members missing, the error names the first in field order, kinds
  // before from.
  const Row rows[] = {
      {json::object(), {}, ""},
      {{{"scenario", nullptr}, {"product_ids", nullptr}, {"limit", nullptr}, {"backdrop", nullptr}}, {}, ""},
      {{{"from", "tomorrow"}, {"limit", 3}}, {}, ""},
      {json::object(), {"title"}, "missing field `title`"},
      {json::object(), {"kinds", "from"}, "missing field `kinds`"},
      {json::object(), {"to"}, "missing field `to`"},
      {{{"answers", nullptr}}, {}, "invalid type: null, expected a map"},
      {{{"answers", {{"price", 5}}}}, {}, "invalid type: integer `5`, expected a string"},
      {{{"limit", -1}}, {}, "invalid value: integer `-1`, expected usize"},
      {{{"limit", 3.0}}, {}, "invalid type: floating point `3.0`, expected usize"},
      {{{"limit", "3"}}, {}, "invalid type: string \"3\", expected usize"},
      {{{"backdrop", "soft"}}, {}, "invalid type: string \"soft\", expected struct BackdropPlan"},
      {{{"kinds", "post"}}, {}, "invalid type: string \"post\", expected a sequence"},
      {{{"product_ids", json::array({1})}}, {}, "invalid type: integer `1`, expected a string"},
      {{{"scenario", 2}}, {}, "invalid type: integer `2`, expected a string"},
      {{{"consent", "yes"}}, {}, "invalid type: string \"yes\", expected a boolean"},
      {{{"notes", nullptr}}, {}, "invalid type: null, expected a string"},
  };
  for (const Row& row : rows) {
    json input = base;
    for (const auto& [key, value] : row.change.items()) input[key] = value;
    for (const auto& key : row.drop) input.erase(key);
    const auto read = pjson::from_value<CampaignInput>(input);
    EXPECT_EQ(read ? std::string() : read.error().message(), row.error) << input.dump();
  }
  const auto smallest = pjson::from_value<CampaignInput>(base).value();
  // Members that were left out read as no value, empty or false. The values stand in field order,
  // which is also the order of the array form of the input further down.
  EXPECT_EQ(smallest, (CampaignInput{"t", std::nullopt, {}, {}, "2025-01-01", "2025-01-07", std::nullopt, std::nullopt,
                                     std::nullopt, "", false}));
  EXPECT_EQ(pjson::from_value<CampaignInput>(json(5)).error().message(), "invalid type: integer `5`, expected struct CampaignInput");
}

// An unknown id and a known but unsuitable one both give false here; the plan command tells them
// apart as scenario.unknown and scenario.unavailable.
TEST(CampaignScenarios, OnlyProductAndCampaignScenariosWithoutSeries) {
  EXPECT_TRUE(campaign_scenario_allowed("sale"));
  EXPECT_FALSE(campaign_scenario_allowed("catalog_carousel"));
  EXPECT_FALSE(campaign_scenario_allowed("serial_story"));
  EXPECT_FALSE(campaign_scenario_allowed("nope"));
}

class Campaigns : public test::SignInFixture {
 protected:
  Campaigns() {
    table.begin_module("campaigns");
    register_campaigns_commands(table);
    table.begin_module("production");
    register_production_commands(table);
    table.begin_module("scenarios");
    register_scenarios_commands(table);
    // The commands find the job holder through the app's state. It is the same object the tests
    // hold, so a runner set on jobs takes effect for campaign_run.
    app.state().manage(jobs);
    // 1 June 2026, 10:00 in a +03:30 zone.
    set_campaign_clock({[] { return sys_days(year(2026) / June / 1) + hours(6) + minutes(30); },
                        std::make_shared<icu::SimpleTimeZone>(12600 * 1000, icu::UnicodeString(u"Test/IR"))});
    // 06:30 UTC plus 12600 seconds is 10:00 on the same day. The clock and the local day are set
    // separately and have to agree.
    set_local_today(year(2026) / June / 1);
  }
  // The clock and the local day are set through free functions and outlive the fixture, so they
  // are put back here; otherwise later tests would go on planning on 1 June 2026. A job a test
  // left running is finished first.
  ~Campaigns() override {
    if (auto id = jobs->running()) jobs->finish(*id);
    set_campaign_clock({});
    set_local_today(std::nullopt);
  }
  void SetUp() override {
    sign_in_and_select();
    // Products are stored under this key, so it must name the same origin, team and brand that the
    // sign-in selected, or the commands would not find them.
    scope = workspace::brand_scope_key(cloud.origin(), "t1", "b1");
    ids = add_products(3);
  }
  std::vector<std::string> add_products(int n, const std::string& folder = "shop") {
    std::vector<workspace::ProductInput> inputs;
    // One photo per product makes it fit for a campaign. The names start at p0 again for each
    // folder, so products of two folders are told apart by id, not by name. The ids come back in
    // the order of the inputs.
    for (int i = 0; i < n; ++i)
      inputs.push_back({"p" + std::to_string(i), "cat", {}, "", folder, {{"p" + std::to_string(i) + ".jpg", "", 0}}, ""});
    return workspace::replace_folder_products(*ws, scope, folder, inputs).value();
  }
  // A member in extra replaces the whole member of the same name. The base range starts on the
  // fixture's "today", so it counts as not yet over.
  static json input(json extra = json::object()) {
    json in = {{"title", "تابستان"}, {"kinds", {"post"}}, {"from", "2026-06-01"}, {"to", "2026-06-07"}};
    in.update(extra);
    return in;
  }
  // An error without a code gives its whole text, so a failed comparison shows what came back.
  static std::string code(const test::Answer& a) { return a.ok ? "ok" : a.value.value("code", a.text); }

  // Starts with the real make job; a test that starts a run first puts in its own runner, so the
  // job is stored and takes the slot but nothing is made.
  std::shared_ptr<MakeJobs> jobs = std::make_shared<MakeJobs>(&catalog_make_job, post_queue_publisher());
  std::string scope;
  std::vector<std::string> ids;
};

TEST_F(Campaigns, ThePlannersChecksInOrder) {
  // 80 characters is the longest title that passes. Length is counted before trimming: 79 letters
  // with a space at both ends make 81 and are refused, though trimmed they would fit.
  const std::string t80(80, 'a');
  const struct {
    json extra;
    // The range limit counts the days between the two dates: 30 for June, 31 for July and 31 for
    // August make 92 up to 1 September. A range may have begun before today but must not have
    // ended.
    std::string want;
  } cases[] = {
      {json::object(), "ok"},
      {{{"from", " 2026-06-01 "}}, "ok"},
      {{{"from", "2026/06/01"}}, "campaign.invalid"},
      {{{"to", "2026-06-31"}}, "campaign.invalid"},
      {{{"from", "2026-06-01"}, {"to", "2026-06-01"}}, "ok"},
      {{{"from", "2026-06-01"}, {"to", "2026-09-01"}}, "ok"},  // 92 days
      {{{"from", "2026-06-01"}, {"to", "2026-09-02"}}, "campaign.invalid"},  // 93 days
      {{{"from", "2026-05-20"}, {"to", "2026-05-31"}}, "campaign.invalid"},  // ended yesterday
      {{{"from", "2026-05-25"}, {"to", "2026-06-02"}}, "ok"},
      {{{"from", "2026-06-05"}, {"to", "2026-06-04"}}, "campaign.invalid"},
      {{{"kinds", json::array()}}, "campaign.invalid"},
      {{{"kinds", {"post", "post"}}}, "campaign.invalid"},
      {{{"kinds", {"reel"}}}, "campaign.invalid"},
      {{{"kinds", {"post", "story", "carousel"}}}, "ok"},
      {{{"title", t80}}, "ok"},
      {{{"title", t80 + "a"}}, "campaign.invalid"},
      {{{"title", "   "}}, "campaign.invalid"},
      {{{"title", " " + std::string(79, 'b') + " "}}, "campaign.invalid"},
      {{{"notes", std::string(2001, 'n')}}, "campaign.invalid"},
      {{{"scenario", "nope"}}, "scenario.unknown"},
      {{{"scenario", "catalog_carousel"}}, "scenario.unavailable"},
      {{{"scenario", "serial_story"}, {"kinds", {"story"}}}, "scenario.unavailable"},
      {{{"scenario", "sale"}, {"kinds", {"post"}}}, "ok"},
      {{{"product_ids", {"missing"}}}, "catalog.not_found"},
      {{{"product_ids", json::array()}}, "campaign.no_products"},
      {{{"kinds", "post"}}, "shell.invalid_args"},
  };
  for (const auto& c : cases) {
    const auto r = call("campaign_plan", {{"input", input(c.extra)}});
    // Kinds given as a text fails while the arguments are read, before the planner's checks, and
    // that error may carry no code. It passes just for the row that expects it; other answers go
    // through code().
    const std::string got = r.ok ? "ok" : (c.want == "shell.invalid_args" && !r.value.contains("code") ? c.want : code(r));
    EXPECT_EQ(got, c.want) << c.extra << " " << r.text;
  }
  const auto trimmed = call("campaign_plan", {{"input", input({{"from", " 2026-06-01 "}, {"title", " تابستان "}})}});
  EXPECT_EQ(trimmed.value["from"], "2026-06-01");
  EXPECT_EQ(trimmed.value["title"], "تابستان");
  const json repeated = json::array({ids[0], ids[0]});
  const auto twice = call("campaign_plan", {{"input", input({{"product_ids", repeated}})}});
  // A product named twice is not merged: it stands in the plan twice.
  EXPECT_EQ(twice.value["products"].size(), 2u);
  json too_many = json::array();
  // The id exists, so it is the number of 101 that is refused, with the same code as an empty
  // list.
  for (int i = 0; i < 101; ++i) too_many.push_back(ids[0]);
  EXPECT_EQ(code(call("campaign_plan", {{"input", input({{"product_ids", too_many}})}})), "campaign.no_products");
}

TEST_F(Campaigns, AnInputWithoutProductsPicksUpToTheLimit) {
  // With the three of the set-up there are 38 products, more than the highest pick of 30, so the
  // limit alone decides the count: none given means 10, 0 is raised to 1 and 100 lowered to 30.
  add_products(35, "more");
  const struct {
    json limit;
    std::size_t want;
  } cases[] = {{nullptr, 10}, {0, 1}, {5, 5}, {30, 30}, {100, 30}};
  for (const auto& c : cases) {
    json in = input({{"to", "2026-09-01"}});
    // The null row leaves the member out altogether instead of sending a null.
    if (!c.limit.is_null()) in["limit"] = c.limit;
    const auto r = call("campaign_plan", {{"input", in}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.value["products"].size(), c.want) << c.limit;
  }
}

// A product without a photo (one the brand's other computer made, one whose last photo was moved
// away) is never in a campaign, whose outputs are made of photos: named or picked by the studio, it
// is left out and named in the plan before the start (the studio names those it would have taken);
// with only such named the plan is refused, and a run makes the others alone.
TEST_F(Campaigns, ProductsWithoutAPhotoAreLeftOutAndNamed) {
  ASSERT_TRUE(workspace::upsert_shared_product(*ws, scope, "other-pc", {"شال سبز", "", {}, "", "", "", "", "", {}}).value());
  const auto more = workspace::replace_folder_products(*ws, scope, "/more",
                                                       {{"مانتو", "", {}, "", "/more", {{"m0.jpg", "", 0}}, ""},
                                                        {"کلاه", "", {}, "", "/more", {{"m1.jpg", "", 0}}, ""}})
                        .value();
  // The ids follow the order of the inputs, so this is the product whose photo is m0.jpg.
  const std::string emptied = more[0];
  // Its photo moved to the first product, the page's way: that product saved with it.
  workspace::Product first = workspace::get_product(*ws, scope, ids[0]).value().value();
  // The photo keeps its own folder, "/more", and takes the next free position: the first product
  // has one photo, so position 1. update_product gets the whole product, so the unchanged fields
  // are passed along too.
  first.photos.push_back({"m0.jpg", "", static_cast<std::uint32_t>(first.photos.size()), "/more"});
  ASSERT_TRUE(workspace::update_product(*ws, scope, ids[0],
                                        {first.name, first.category, first.colors, first.details, first.folder, first.photos, first.note})
                  .value());
  const auto names = [](const json& products) {
    std::vector<std::string> out;
    for (const auto& p : products) out.push_back(p["name"]);
    return out;
  };
  // Both sides are sorted before comparing, as the order of the products is not what these cases
  // check.
  const auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  const struct {
    json products;
    json limit;
    // Six products exist: p0 to p2, the other computer's and two from "/more". A limit of 10 takes
    // them all, and the two without a photo move to the second list. The other row names four, two
    // of which have no photo.
    std::vector<std::string> planned, without;
  } cases[] = {
      // The studio's pick: every product in stock and never posted, two of them without a photo.
      {nullptr, 10, {"p0", "p1", "p2", "کلاه"}, {"شال سبز", "مانتو"}},
      {{ids[1], "other-pc", emptied, ids[2]}, nullptr, {"p1", "p2"}, {"شال سبز", "مانتو"}},
  };
  for (const auto& c : cases) {
    const auto plan = call("campaign_plan", {{"input", input({{"product_ids", c.products}, {"limit", c.limit}})}});
    ASSERT_TRUE(plan.ok) << plan.text;
    EXPECT_EQ(sorted(names(plan.value["products"])), sorted(c.planned)) << c.products;
    EXPECT_EQ(sorted(names(plan.value["without_photo"])), sorted(c.without)) << c.products;
    for (const auto& o : plan.value["outputs"]) EXPECT_TRUE(o["product_id"] != "other-pc" && o["product_id"] != emptied) << o;
  }
  // Posted, the other computer's product comes last in the studio's order: past a pick of five it
  // would not have been taken, and is not named.
  workspace::mark_product_posted(*ws, scope, "other-pc").value();
  // The pick of five takes the four products with photos and the emptied one. Its place is not
  // filled again, so four are planned and one is named.
  const auto five = call("campaign_plan", {{"input", input({{"limit", 5}})}});
  ASSERT_TRUE(five.ok) << five.text;
  EXPECT_EQ(names(five.value["without_photo"]), std::vector<std::string>{"مانتو"});
  EXPECT_EQ(five.value["products"].size(), 4u);
  // Leaving out both leaves nothing, which is refused with the same code as an empty product list.
  EXPECT_EQ(code(call("campaign_plan", {{"input", input({{"product_ids", {"other-pc", emptied}}})}})), "campaign.no_products");

  std::shared_ptr<MakeJob> started;
  jobs->set_runner([&](AppHandle&, std::shared_ptr<MakeJob> job) { started = job; });
  const auto run = call("campaign_run", {{"input", input({{"product_ids", {ids[1], "other-pc", emptied}}})}});
  ASSERT_TRUE(run.ok) << run.text;
  const auto job = workspace::read_production_job(*ws, scope, run.value.get<std::string>()).value().value();
  // The stored request already has the products without a photo taken out, so the job itself never
  // sees them.
  EXPECT_EQ(pjson::from_text<MakeRequest>(job.spec).value().product_ids, std::vector<std::string>{ids[1]});
}

// The assistant's run of a campaign names the products it leaves out for having no photo, as the
// page's plan does before the start, and makes the others; a run that leaves nothing out names none.
TEST_F(Campaigns, TheAssistantsRunNamesTheProductsItLeavesOut) {
  ASSERT_TRUE(workspace::upsert_shared_product(*ws, scope, "other-pc", {"شال سبز", "", {}, "", "", "", "", "", {}}).value());
  // The runner may be called on another thread than the one polling jobs_started(), so both take
  // the lock.
  std::mutex mutex;
  std::vector<std::vector<std::string>> started;  // each job's products
  jobs->set_runner([&](AppHandle&, std::shared_ptr<MakeJob> job) {
    std::lock_guard lock(mutex);
    started.push_back(job->request.product_ids);
  });
  const auto jobs_started = [&] {
    std::lock_guard lock(mutex);
    return started.size();
  };
  Secrets secrets(store);
  const CloudContext cloud_ctx = current_cloud_context(*ws).value();
  DesktopHost desktop(app, table, *ws, secrets);
  StepContext context{*ws, secrets, cloud_ctx, desktop, [] {
                        return std::optional<std::vector<std::string>>(
                            {{"assistant.use", "content.read", "content.create", "calendar.manage"}});
                      }};
  const auto run_step = [&](const json& product_ids) {
    // Counted before the step runs, so the wait below can't be satisfied by the job of an earlier
    // step.
    const std::size_t before = jobs_started();
    PlanRun run = test::plan_run({test::plan_step("s1", "campaign.run", input({{"product_ids", product_ids}}))}, scope);
    execute_plan(run, context, "s1", std::nullopt);
    const auto* done = std::get_if<DoneStep>(&run.states.at(0));
    EXPECT_TRUE(done) << pjson::to_text(plan_step_views(run));
    EXPECT_TRUE(testing_support::wait_until([&] { return jobs_started() > before; })) << "the job did not start";
    // The test's runner never finishes a job, so it is done here; otherwise the next step would
    // find the slot taken and be refused as busy.
    if (auto id = jobs->running()) jobs->finish(*id);
    return done ? pjson::to_value(done->result) : json();
  };
  const json left_out = run_step({ids[1], "other-pc"});
  EXPECT_EQ(left_out["kind"], "make_started");
  EXPECT_EQ(left_out["without_photo"], json::array({{{"id", "other-pc"}, {"name", "شال سبز"}}}));
  const json whole = run_step({ids[0]});
  EXPECT_EQ(whole["kind"], "make_started");
  EXPECT_FALSE(whole.contains("without_photo")) << whole;
  std::lock_guard lock(mutex);
  // Exactly one job per step, in order, and the first holds ids[1] alone.
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{ids[1]}, {ids[0]}}));
}

TEST_F(Campaigns, ThePlanIsWrittenInItsOrderAndTheArrayFormReadsTheSame) {
  const json object = input({{"product_ids", {ids[0], ids[1]}}, {"kinds", {"post", "story"}}, {"to", "2026-06-02"}});
  // The same input by position, in field order; scenario, limit and backdrop are the nulls.
  const json array = {"تابستان", nullptr, json::object(), {"post", "story"}, "2026-06-01", "2026-06-02",
                      {ids[0], ids[1]}, nullptr, nullptr, "", false};
  const auto a = call("campaign_plan", {{"input", object}});
  const auto b = call("campaign_plan", {{"input", array}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, b.text);
  // 10:00 today: today's 19:00 and 13:00 / 21:00 are still to come.
  const std::int64_t june1 = utc(year(2026) / June / 1, 0, 0) - 12600;
  // june1 is local midnight: 00:00 UTC less 12600 seconds, so 13:00 local is 09:30 UTC. The
  // outputs are ordered by time and not by the order of kinds, so the 13:00 story comes before the
  // 19:00 post.
  const json first = a.value["outputs"][0];
  // A json object sorts its members by name, so this compares the values but can't show the order
  // they were written in. That order is checked on the raw text below.
  EXPECT_EQ(first.dump(), json({{"date", "2026-06-01"}, {"time", "13:00"}, {"kind", "story"}, {"product_id", ids[0]},
                                {"product_name", "p0"}, {"scheduled_at", june1 + 13 * 3600}})
                              .dump());
  EXPECT_TRUE(a.text.starts_with(R"({"title":"تابستان","from":"2026-06-01","to":"2026-06-02","products":[{"id":")"))
      << a.text;
  // Two products in two kinds give four outputs, but text_calls is 2.
  EXPECT_NE(a.text.find(R"("estimates":{"outputs":4,"products":2,"text_calls":2,"backdrops":0,)"
                        R"("backdrop_seconds":null},"questions":[],"warnings":[],"ready":true})"),
            std::string::npos)
      << a.text;
  // Both ends count here: 1 and 2 June are two days.
  EXPECT_EQ(a.value["days"], 2);
}

TEST_F(Campaigns, APlanWithUnplacedOutputsDoesNotRun) {
  brand::BrandBook book = brand::default_brand_book();
  // With all seven weekdays off there is no day to post on, so the one post of each of the three
  // products stays unplaced.
  book.schedule.days_off = {0, 1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(commit_brand_book(*ws, scope, book, 0).has_value());
  const auto plan = call("campaign_plan", {{"input", input()}});
  // Unplaced outputs don't make the plan fail: it is answered, with a warning and ready set to
  // false.
  ASSERT_TRUE(plan.ok) << plan.text;
  EXPECT_EQ(plan.value["unplaced"], 3);
  EXPECT_EQ(plan.value["warnings"], json({"unplaced"}));
  EXPECT_EQ(plan.value["ready"], false);
  EXPECT_EQ(code(call("campaign_run", {{"input", input()}})), "campaign.not_ready");
  // The refusal comes before anything is stored, so no job is left behind.
  EXPECT_TRUE(workspace::list_production_jobs(*ws, scope, 100).value().empty());
}

TEST_F(Campaigns, ABackdropWithoutAStyleIsAWarningThatStopsTheRun) {
  const auto plan = call("campaign_plan", {{"input", input({{"backdrop", {{"per_product", true}}}})}});
  ASSERT_TRUE(plan.ok) << plan.text;
  // The whole list is compared, so this warning alone, without unplaced outputs, is enough to make
  // ready false.
  EXPECT_EQ(plan.value["warnings"], json({"no_backdrop_style"}));
  EXPECT_EQ(plan.value["ready"], false);
}

TEST_F(Campaigns, ARunStoresTheRequestWithItsTimesAndABusySlotRefusesAnother) {
  std::shared_ptr<MakeJob> started;
  // The runner keeps the job and doesn't finish it, so the slot stays taken for the second run
  // below.
  jobs->set_runner([&](AppHandle&, std::shared_ptr<MakeJob> job) { started = job; });
  const json in = input({{"product_ids", {ids[0]}}, {"kinds", {"post", "story"}}, {"to", "2026-06-03"},
                         {"scenario", "brand_story"}, {"answers", {{"discount", "۲۰٪"}}}, {"notes", "n"}, {"consent", true}});
  const auto plan = call("campaign_plan", {{"input", in}});
  ASSERT_TRUE(plan.ok) << plan.text;
  ASSERT_TRUE(plan.value["ready"].get<bool>()) << plan.text;
  const auto run = call("campaign_run", {{"input", in}});
  ASSERT_TRUE(run.ok) << run.text;
  const auto job = workspace::read_production_job(*ws, scope, run.value.get<std::string>()).value().value();
  EXPECT_EQ(job.summary.origin, "campaign");
  EXPECT_EQ(job.summary.state, "running");
  const auto request = pjson::from_text<MakeRequest>(job.spec).value();
  // The posting times travel in the request's times, while schedule stays false.
  EXPECT_FALSE(request.schedule);
  EXPECT_EQ(request.origin, "campaign");
  EXPECT_TRUE(request.consent);
  EXPECT_EQ(request.notes, "n");
  ASSERT_TRUE(request.scenario);
  EXPECT_EQ(request.scenario->answers.at("discount"), "۲۰٪");
  // Built by the rule of campaign_item_times: a later output of the same product and kind
  // overwrites the earlier. One product in two kinds leaves two entries, however many days the
  // plan covers.
  std::map<std::string, std::uint64_t> times;
  for (const auto& o : plan.value["outputs"])
    times[o["product_id"].get<std::string>() + ":" + o["kind"].get<std::string>()] = o["scheduled_at"];
  EXPECT_EQ(request.times, times);
  EXPECT_EQ(request.times.size(), 2u);

  // The input was accepted a moment ago, so it is the taken slot that refuses it. The list below
  // still has one job: the refused run stored none.
  EXPECT_EQ(code(call("campaign_run", {{"input", in}})), "catalog.busy");
  const auto listed = call("production_jobs");
  ASSERT_EQ(listed.value.size(), 1u) << listed.text;
  EXPECT_EQ(listed.value[0]["origin"], "campaign");
  EXPECT_EQ(listed.value[0]["state"], "running");
  EXPECT_TRUE(listed.value[0]["finished_at"].is_null());
}

TEST_F(Campaigns, TheScenarioListAndAResolution) {
  const auto list = call("scenario_list");
  ASSERT_TRUE(list.ok) << list.text;
  std::map<std::string, json> rows;
  for (const auto& r : list.value) rows[r["id"]] = r;
  EXPECT_EQ(rows.at("lookbook")["run_formats"], json({"carousel"}));
  EXPECT_EQ(rows.at("lookbook")["available"], true);
  // A series scenario is available in this list although a campaign refuses it.
  EXPECT_EQ(rows.at("serial_story")["run_formats"], json({"story"}));
  EXPECT_EQ(rows.at("serial_story")["available"], true);
  EXPECT_TRUE(list.text.starts_with(R"([{"id":")")) << list.text.substr(0, 80);
  // Parsing loses the order of the members, so order is checked on the raw text. The first row
  // must have "series" for the next comparison to mean something, since find() gives the first
  // match in the whole text.
  const std::string& first = list.value[0].dump();
  EXPECT_NE(first.find(R"("series":)"), std::string::npos);
  EXPECT_TRUE(list.text.find(R"(,"available":)") > list.text.find(R"("series":)"));

  // An unknown scenario is named before the brand is looked at.
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "no such brand", "X").has_value());
  const auto resolve = [&](const char* id) {
    return code(call("scenario_resolve", {{"scenarioId", id}, {"productIds", json::array()}, {"answers", json::object()}}));
  };
  EXPECT_EQ(resolve("nope"), "scenario.unknown");
  // A known scenario passes the check of its name and then fails on the brand, which shows that
  // the unknown one above was refused earlier.
  EXPECT_EQ(resolve("sale"), "auth.brand_unavailable");
}

TEST_F(Campaigns, AResolutionReadsAllProductsAndTheBriefTheFirst) {
  // The ids are passed in reverse, so a brief with p1 and without p0 follows the order of the
  // request and not that of the catalog.
  const auto r = call("scenario_resolve",
                      {{"scenarioId", "new_product"}, {"productIds", {ids[1], ids[0]}}, {"answers", json::object()}});
  ASSERT_TRUE(r.ok) << r.text;
  EXPECT_TRUE(r.text.starts_with(R"({"resolution":{"ready":)")) << r.text;
  EXPECT_NE(r.value["brief"].get<std::string>().find("p1"), std::string::npos) << r.text;
  EXPECT_EQ(r.value["brief"].get<std::string>().find("p0"), std::string::npos) << r.text;
  // An id the catalog doesn't have fails the resolution instead of being skipped.
  EXPECT_EQ(code(call("scenario_resolve", {{"scenarioId", "new_product"}, {"productIds", {"gone"}},
                                            {"answers", json::object()}})),
            "catalog.not_found");
}

}  // namespace
}  // namespace studio
