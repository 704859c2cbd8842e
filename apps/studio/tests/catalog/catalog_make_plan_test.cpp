// Catalogue making's request record, its planning helpers and its four commands on a signed-in
// studio. The runner is replaced by one that holds the job until the test lets it go, so that the
// make slot, the stored job and the progress can be looked at while a job "runs".

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "commands/catalog/catalog_make_commands.hpp"
#include "context/brand/brand_book.hpp"
#include "context/common/cloud_context.hpp"
#include "core/text.hpp"
#include "context/localai/image_engines.hpp"
#include "context/catalog/catalog_make_kinds.hpp"
#include "context/catalog/catalog_make_runner.hpp"
#include "context/catalog/catalog_make_steps.hpp"
#include "records/catalog_make_records.hpp"
#include "tests/support/signin_fixture.hpp"
#include "workspace/catalog.hpp"
#include "workspace/keys.hpp"
#include "workspace/production.hpp"
#include "workspace/settings.hpp"
#include "lib/native_events.hpp"
#include "tests/support/golden.hpp"
#include "testing/wait.hpp"

namespace studio {
namespace {

using nlohmann::json;

// Folds success and failure into one string, so a single table can hold accepted and refused
// values side by side. A value that reads cleanly gives "ok"; otherwise the exact message is
// compared.
std::string read_error(const json& value) {
  auto r = pjson::from_value<MakeRequest>(value);
  return r ? "ok" : r.error().message();
}

TEST(MakeRequestRecord, ReadsItsRows) {
  // These two lists are the required fields. With both present and empty, each other field takes
  // its default, so the result equals a default-built record.
  const json two = {{"product_ids", json::array()}, {"kinds", json::array()}};
  auto bare = pjson::from_value<MakeRequest>(two).value();
  EXPECT_EQ(bare, MakeRequest{});

  // One text covers several reading rules. The key "discount" appears twice and the later value,
  // "20%", wins. A lone string such as "t1" is taken as a list of one template. The unknown keys
  // "extra" and "colour" are skipped at the top level and inside nested records.
  auto full = pjson::from_value<MakeRequest>(json::parse(R"({"product_ids":["a"],"kinds":["post"],
      "templates":{"story":["t2","t3"],"post":"t1"},"notes":"n","schedule":true,"consent":true,
      "scenario":{"id":"sale","answers":{"discount":"1","discount":"20%"},"extra":1},
      "backdrop":{"style_id":"s","per_product":true,"colour":"red"},"times":{"a:post":5},"origin":"campaign",
      "extra":[1,2]})")).value();
  EXPECT_EQ(full.templates.by_kind, (std::map<std::string, std::vector<std::string>>{{"post", {"t1"}}, {"story", {"t2", "t3"}}}));
  EXPECT_EQ(full.scenario, (ScenarioChoice{"sale", {{"discount", "20%"}}}));
  EXPECT_EQ(full.backdrop, (production::BackdropPlan{"s", true}));
  EXPECT_EQ(full.times, (std::map<std::string, std::uint64_t>{{"a:post", 5}}));
  EXPECT_EQ(full.origin, "campaign");

  struct Case {
    const char* name;
    json value;
    std::string error;
  };
  // Copies the smallest valid request and sets one key on it, so a refusal in the table can come
  // from that key alone.
  const auto with = [&](const char* key, json v) {
    json out = two;
    out[key] = std::move(v);
    return out;
  };
  // Null is treated differently from field to field: scenario, backdrop and origin take it as
  // absent, while times and notes refuse it. A record may also arrive as an array read by
  // position. Two elements fill the two required fields and pass; one element leaves kinds
  // unfilled and fails with the length message.
  const std::vector<Case> cases = {
      {"empty object", json::object(), "missing field `product_ids`"},
      {"ids alone", {{"product_ids", json::array()}}, "missing field `kinds`"},
      {"template of a number", with("templates", {{"post", 3}}), "data did not match any variant of untagged enum Chosen"},
      {"template list with a number", with("templates", {{"post", {"a", 1}}}),
       "data did not match any variant of untagged enum Chosen"},
      {"template of null", with("templates", {{"post", nullptr}}), "data did not match any variant of untagged enum Chosen"},
      {"times of -1", with("times", {{"a", -1}}), "invalid value: integer `-1`, expected u64"},
      {"times of 1.5", with("times", {{"a", 1.5}}), "invalid type: floating point `1.5`, expected u64"},
      {"times null", with("times", nullptr), "invalid type: null, expected a map"},
      {"notes null", with("notes", nullptr), "invalid type: null, expected a string"},
      {"scenario without id", with("scenario", json::object()), "missing field `id`"},
      {"scenario null", with("scenario", nullptr), "ok"},
      {"backdrop null", with("backdrop", nullptr), "ok"},
      {"origin null", with("origin", nullptr), "ok"},
      {"array of two", json::array({json::array(), json::array()}), "ok"},
      {"array of one", json::array({json::array()}), "invalid length 1, expected struct MakeRequest with 10 elements"},
      {"a number", 3, "invalid type: integer `3`, expected struct MakeRequest"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.value), c.error) << c.name;
  // The record has ten fields, so the first ten elements are read and the final 1 is left over.
  // This goes through the text reader, and just the word "trailing" is checked because the rest of
  // the message may carry a position.
  auto eleven = pjson::from_text<MakeRequest>("[[],[],{},\"\",false,false,null,null,{},null,1]");
  ASSERT_FALSE(eleven);
  EXPECT_NE(eleven.error().message().find("trailing"), std::string::npos) << eleven.error().message();
  // The positional form works for the nested record too: the single element is the id, and the
  // missing answers become an empty map.
  auto one_choice = pjson::from_text<ScenarioChoice>(R"(["sale"])");
  ASSERT_TRUE(one_choice);
  EXPECT_TRUE(one_choice->answers.empty());
}

TEST(MakeRequestRecord, WritesTheStoredSpecInTableOrder) {
  MakeRequest r;
  r.product_ids = {"p"};
  r.kinds = {"story:teaser"};
  r.templates.by_kind = {{"post", {"t"}}};
  // A per-product backdrop with no chosen style must still be written with its style_id as null,
  // not dropped as a whole.
  r.backdrop = production::BackdropPlan{std::nullopt, true};
  // Comparing text rather than parsed JSON pins the key order and the nulls written for absent
  // values. Templates come out as lists even for a single entry, although a bare string is
  // accepted on reading.
  EXPECT_EQ(pjson::to_text(r),
            R"({"product_ids":["p"],"kinds":["story:teaser"],"templates":{"post":["t"]},"notes":"","schedule":false,)"
            R"("consent":false,"scenario":null,"backdrop":{"style_id":null,"per_product":true},"times":{},"origin":null})");
  // The stored spec is read back when a job is taken up again, so writing and reading must agree
  // exactly.
  EXPECT_EQ(pjson::from_text<MakeRequest>(pjson::to_text(r)).value(), r);
}

TEST(MakeProgressRecord, WritesItsGoldenForm) {
  // State, calendar, stopping and text_calls are left unset here, so the expected text also fixes
  // their defaults: "running", "off", false and 0.
  MakeProgress p;
  p.job_id = "j";
  p.total = 2;
  p.started_at = 7;
  p.step = MakeStep{"write", "model", 0, 0, 9};
  // The values are positional, so a reordered field in the record would shift them. The three
  // nullopts after the state are written as post_id, picture and scheduled_at, and the error code
  // becomes an object with code and params.
  MakeItemResult failed{"p1", "post", "failed", std::nullopt, std::nullopt, std::nullopt,
                        ipc::IpcError::CatalogInvalid, {}, std::nullopt, std::nullopt};
  p.results = {failed};
  p.done = 1;
  EXPECT_EQ(pjson::to_text(p),
            R"({"job_id":"j","state":"running","done":1,"total":2,"current":null,"results":[{"product_id":"p1",)"
            R"("kind":"post","state":"failed","post_id":null,"picture":null,"scheduled_at":null,)"
            R"("error":{"code":"catalog.invalid","params":{}},"notes":[],"session_id":null}],"calendar":"off",)"
            R"("step":{"code":"write","service":"model","n":0,"of":0,"since":9},"started_at":7,"stopping":false,)"
            R"("text_calls":0})");
  // With no timing known, both seconds fields are written as null, so a reader can tell "unknown"
  // from zero.
  BackdropEstimate e{{{"s1", "گرم", true}}, "s1", 8, std::nullopt, std::nullopt};
  EXPECT_EQ(pjson::to_text(e),
            R"({"styles":[{"id":"s1","title_fa":"گرم","liked":true}],"style_id":"s1","backdrops":8,)"
            R"("seconds_each":null,"seconds":null})");
}

TEST(MakeKinds, FormsAndSeries) {
  // Among these cases, story is the kind that may carry a suffix after the colon. The suffix takes
  // lowercase letters and underscores and must not be empty; 20 characters pass and 21 fail. A
  // capital, a hyphen or a suffix on post is refused.
  const std::vector<std::pair<std::string, bool>> kinds = {
      {"post", true},           {"story", true},   {"article", true},  {"carousel", true},
      {"reel", false},          {"post:cta", false}, {"story:", false}, {"story:teaser", true},
      {"story:Teaser", false},  {"story:" + std::string(20, 'a'), true}, {"story:" + std::string(21, 'a'), false},
      {"story:a_b", true},      {"story:a-b", false}, {"", false}};
  for (const auto& [kind, valid] : kinds) EXPECT_EQ(valid_make_kind(kind), valid) << kind;

  const std::vector<production::Step> series = {{"teaser", "story", 0}, {"reveal", "story", 1}, {"cta", "story", 2}};
  // Plain "story" is replaced where it stands by one kind per series step, in step order, and
  // "post" keeps its place after them.
  EXPECT_EQ(expand_series_kinds({"story", "post"}, series),
            (std::vector<std::string>{"story:teaser", "story:reveal", "story:cta", "post"}));
  // Without a series nothing is expanded: an already suffixed story and a plain one both pass
  // through unchanged.
  EXPECT_EQ(expand_series_kinds({"story:x", "story"}, {}), (std::vector<std::string>{"story:x", "story"}));
  // Each kind is cut at its colon, so "story:teaser" becomes "story". With nothing before the
  // colon the result is an empty kind, not an error.
  EXPECT_EQ(output_kinds({"story:teaser", "post", ":x"}), (std::vector<std::string>{"story", "post", ""}));
  // An unrecognised origin is dropped rather than refused, which is why a start with "import"
  // further down succeeds and is stored as "batch".
  EXPECT_EQ(known_origin(std::string("import")), std::nullopt);
  EXPECT_EQ(known_origin(std::string("recipe")), "recipe");
  EXPECT_TRUE(is_carousel_only({"carousel"}));
  // The list must be exactly one carousel; a repeated entry no longer counts.
  EXPECT_FALSE(is_carousel_only({"carousel", "carousel"}));
  // Settled work is keyed by product and kind together. Product a has its post settled, so story
  // remains; product b has both settled, so nothing is left to make.
  const std::set<MakePair> settled = {{"a", "post"}, {"b", "post"}, {"b", "story"}};
  EXPECT_EQ(outputs_to_make({"post", "story"}, "a", settled), std::vector<std::string>{"story"});
  EXPECT_TRUE(outputs_to_make({"post", "story"}, "b", settled).empty());
}

// Builds a member with two photos whose second and third fields are filled, so the set test can
// see which photo is taken and which of its values are replaced.
workspace::Product member(std::string id, std::string name, std::string folder = "f", std::string price = "") {
  workspace::Product p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.folder = std::move(folder);
  p.price = std::move(price);
  p.photos = {{p.id + ".jpg", "red", 3}, {p.id + "-2.jpg", "", 4}};
  return p;
}

TEST(MakeSet, BuildsTheSetProduct) {
  std::vector<workspace::Product> five;
  // Only the second member has a price, padded with spaces, which shows both that prices are
  // trimmed and that members without one get no dash.
  for (int i = 1; i <= 5; ++i) five.push_back(member("p" + std::to_string(i), "n" + std::to_string(i), "f", i == 2 ? " 100 " : ""));
  auto set = build_set_product(five, true).value();
  // The id is "set:" plus the first 16 hex digits of the SHA-256 of the member ids joined with
  // "|". The same members therefore give the same id each time, and outputs keyed by product id
  // can be matched again.
  EXPECT_EQ(set.id, "set:" + core::sha256_hex("p1|p2|p3|p4|p5").substr(0, 16));
  // The name stops after four members and ends in an ellipsis, while the details below list all
  // five.
  EXPECT_EQ(set.name, "n1، n2، n3، n4، …");
  EXPECT_EQ(set.details, "n1؛ n2 — 100؛ n3؛ n4؛ n5");
  // The flag decides whether prices enter the details; with false the "100" of the second member
  // disappears and the rest is unchanged.
  EXPECT_EQ(build_set_product(five, false)->details, "n1؛ n2؛ n3؛ n4؛ n5");
  ASSERT_EQ(set.photos.size(), 5u);
  // One photo is taken per member, the first. "p2.jpg" loses its "red", and its number changes
  // from 3 to 1, the member's zero-based place in the set.
  EXPECT_EQ(set.photos[1], (workspace::ProductPhoto{"p2.jpg", "", 1}));
  EXPECT_EQ(set.folder, "f");
  // The id does not hang on the members' order.
  std::vector<workspace::Product> turned(five.rbegin(), five.rend());
  EXPECT_EQ(build_set_product(turned, true)->id, set.id);

  auto without_photo = five;
  without_photo[3].photos.clear();
  auto two_folders = five;
  two_folders[4].folder = "g";
  std::vector<workspace::Product> eleven;
  for (int i = 0; i < 11; ++i) eleven.push_back(member("p" + std::to_string(i), "n"));
  // Each list breaks one rule: a member without a photo, a member from another folder, or eleven
  // members.
  for (const auto* bad : {&without_photo, &two_folders, &eleven}) EXPECT_FALSE(build_set_product(*bad, true));
  // A single product is not a set, even when the product itself is valid.
  EXPECT_FALSE(build_set_product({five[0]}, true));
}

TEST(MakeResumePoint, CarriesTheSettledItems) {
  // The first value in each row is its position in the job. The rows are deliberately given as 2,
  // 0, 1, 3 so that the result shows sorting by position and not by arrival.
  std::vector<workspace::ProductionItem> rows(4);
  rows[0] = {2, "b", "post", "queued", "post-1", "/p.png", std::nullopt, R"(["backdrop_fallback:imageai.unreachable"])", 99, "s"};
  rows[1] = {0, "a", "post", "failed", std::nullopt, std::nullopt, "catalog.invalid", "[]", std::nullopt, std::nullopt};
  rows[2] = {1, "a", "story", "pending", std::nullopt, std::nullopt, std::nullopt, "[]", std::nullopt, std::nullopt};
  rows[3] = {3, "b", "story", "made", std::nullopt, "/q.png", std::nullopt, "", std::nullopt, std::nullopt};
  const auto carried = carried_items(rows);
  // Queued, failed and made rows are carried over; the pending one at position 1 is left out
  // because it still has to be made. The order becomes positions 0, 2, 3.
  ASSERT_EQ(carried.size(), 3u);
  EXPECT_EQ(carried[0].kind, "post");
  // The error is stored as its code text and must come back as the enum value, just as the notes
  // come back from JSON text as a list.
  EXPECT_EQ(carried[0].error, ipc::IpcError::CatalogInvalid);
  EXPECT_EQ(carried[1].notes, std::vector<std::string>{"backdrop_fallback:imageai.unreachable"});
  EXPECT_EQ(carried[1].scheduled_at, 99);
  EXPECT_EQ(carried[2].state, "made");
  // A resumed job keeps its old id so that it goes on with the same stored row. A fresh job gets a
  // new 36-character id.
  EXPECT_EQ(make_job_id(MakeResume{"kept", {}, 0}), "kept");
  EXPECT_EQ(make_job_id(std::nullopt).size(), 36u);
}

// ---- the commands

class Gate {
 public:
  // Blocks the runner's thread until the gate opens. The job is recorded before waiting, so a test
  // can pick it up while it is held; waiting releases the mutex, which lets wait_job and open get
  // in.
  void hold(std::shared_ptr<MakeJob> job) {
    std::unique_lock lock(mutex_);
    jobs_.push_back(job);
    // Runner and test wait on the same condition variable for different conditions, so all waiters
    // are woken and each checks its own predicate.
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // Returns the n-th job ever held, counted from 1. After ten seconds it gives null instead of
  // hanging, so callers assert on the result before using it.
  std::shared_ptr<MakeJob> wait_job(std::size_t n = 1) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return jobs_.size() >= n; });
    return jobs_.size() >= n ? jobs_[n - 1] : nullptr;
  }
  // Opening is one-way: jobs that start later are still recorded but pass straight through hold.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  // Guards both the job list and the open flag.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<MakeJob>> jobs_;
  bool open_ = false;
};

// The fixture gives each test a signed-in workspace with three products and a making slot whose
// runner stops at the gate. Tests start a job, fetch it with wait_job, look at its state, then
// open the gate to let it end.
class CatalogMakeCommands : public test::SignInFixture {
 protected:
  CatalogMakeCommands() {
    table.begin_module("catalog_make");
    register_catalog_make_commands(table);
    app.state().manage(std::static_pointer_cast<ImageEngines>(std::make_shared<NoImageEngines>()));
    app.state().manage(jobs);
    // This takes the place of the real work, so no item is made. The call to finish is what frees
    // the slot; without it running() would stay true and the waits on it would time out. The
    // lambda uses the fixture through this, which the destructor has to allow for.
    jobs->set_runner([this](AppHandle&, std::shared_ptr<MakeJob> job) {
      gate->hold(job);
      job->jobs->finish(job->job_id);
    });
  }
  ~CatalogMakeCommands() override {
    // The gate must open before the wait, or a job still held there could never finish. Waiting
    // here, before the members are destroyed, keeps the runner thread from using a gate or job
    // slot that is already gone.
    gate->open();
    testing_support::wait_before_teardown([this] { return !jobs->running(); }, "the making job");
  }
  void SetUp() override {
    sign_in_and_select();
    // The scope is built from the cloud's origin, so signing in has to come first. It must name
    // the selected brand, otherwise the commands would not find the products stored below.
    scope = workspace::brand_scope_key(cloud.origin(), "t1", "b1");
    std::vector<workspace::ProductInput> inputs;
    for (const char* name : {"one", "two", "three"})
      inputs.push_back({name, "cat", {}, "", "shop", {{std::string(name) + ".jpg", "", 0}}, ""});
    ids = workspace::replace_folder_products(*ws, scope, "shop", inputs).value();
  }
  // The extra keys are merged over the two required ones at the top level, so a key given in both
  // places takes the value from extra.
  json request(std::vector<std::string> product_ids, std::vector<std::string> kinds, json extra = json::object()) {
    json r = {{"product_ids", product_ids}, {"kinds", kinds}};
    r.update(extra);
    return r;
  }
  test::Answer start(const json& r) { return call("catalog_make_start", {{"request", r}}); }
  std::vector<workspace::ProductionJobSummary> stored_jobs() {
    return workspace::list_production_jobs(*ws, scope, 100).value();
  }
  // Reads the current book and replaces its backdrop styles alone. The function returns void
  // because ASSERT_TRUE needs that; a failure ends this helper but not the test that called it.
  void save_styles(std::vector<brand::BackdropStyle> styles) {
    brand::BrandBook book = brand_book_or_default(*ws, scope);
    book.visual.backdrop_styles = std::move(styles);
    auto saved = commit_brand_book(*ws, scope, book, 0);
    ASSERT_TRUE(saved.has_value()) << ipc::ipc_error_code(saved.error());
  }

  // Both objects are made by member initialisers, before the constructor body registers the slot
  // and installs the gated runner.
  std::shared_ptr<MakeJobs> jobs = std::make_shared<MakeJobs>(&catalog_make_job, post_queue_publisher());
  std::shared_ptr<Gate> gate = std::make_shared<Gate>();
  std::string scope;
  std::vector<std::string> ids;
};

TEST_F(CatalogMakeCommands, RefusesBadRequestsAndStoresNothing) {
  std::vector<std::string> many(101, ids[0]);
  // Limits are hit one past the edge: 101 products, 51 templates, a template id of 101 characters.
  // Scenario errors are kept apart: an unknown id, a known one whose answers are missing, and one
  // that does not fit the request, such as lookbook with a single product. The backdrop case fails
  // because no style has been saved.
  const std::vector<std::pair<json, std::string>> cases = {
      {request(many, {"post"}), "catalog.invalid"},
      {request({ids[0]}, {}), "catalog.invalid"},
      {request({}, {"post"}), "catalog.invalid"},
      {request({ids[0]}, {"reel"}), "catalog.invalid"},
      {request({ids[0]}, {"post:cta"}), "catalog.invalid"},
      {request({ids[0]}, {"post"}, {{"templates", {{"carousel", {"t"}}}}}), "catalog.invalid"},
      {request({ids[0]}, {"post"}, {{"templates", {{"post", std::vector<std::string>(51, "t")}}}}), "catalog.invalid"},
      {request({ids[0]}, {"post"}, {{"templates", {{"post", {"  "}}}}}), "catalog.invalid"},
      {request({ids[0]}, {"post"}, {{"templates", {{"post", {std::string(101, 't')}}}}}), "catalog.invalid"},
      {request({ids[0], "missing"}, {"post"}), "catalog.not_found"},
      {request({ids[0]}, {"post"}, {{"scenario", {{"id", "nope"}}}}), "scenario.unknown"},
      {request({ids[0]}, {"post"}, {{"scenario", {{"id", "sale"}}}}), "scenario.not_ready"},
      {request({ids[0]}, {"post"}, {{"scenario", {{"id", "serial_story"}}}}), "catalog.invalid"},
      {request({ids[0], ids[1]}, {"post"}, {{"scenario", {{"id", "lookbook"}}}}), "catalog.invalid"},
      {request({ids[0]}, {"carousel"}, {{"scenario", {{"id", "lookbook"}}}}), "catalog.invalid"},
      {request({ids[0]}, {"post"}, {{"backdrop", {{"style_id", "s"}}}}), "catalog.no_backdrop_style"},
  };
  for (const auto& [r, expected] : cases) EXPECT_EQ(code(start(r)), expected) << r.dump();
  // A refusal must come before the job row is written and before the slot is taken, otherwise a
  // bad request would leave a stray row or block the next start.
  EXPECT_TRUE(stored_jobs().empty());
  EXPECT_FALSE(jobs->running());
  EXPECT_EQ(call("catalog_make_status").value, nullptr);
}

TEST_F(CatalogMakeCommands, StartsOneJobAtATime) {
  auto first = start(request({ids[0], ids[1]}, {"post", "article"}, {{"origin", "import"}}));
  ASSERT_TRUE(first.ok) << first.text;
  auto job = gate->wait_job();
  ASSERT_TRUE(job);
  EXPECT_EQ(first.value, job->job_id);
  // Two products times two kinds give four items, laid out product by product: both kinds of the
  // first product, then those of the second.
  ASSERT_EQ(job->items.size(), 4u);
  EXPECT_EQ(job->items[1].product_id, ids[0]);
  EXPECT_EQ(job->items[1].kind, "article");
  EXPECT_EQ(job->items[2].product_id, ids[1]);

  // The row is already there while the runner is still held, so a job has its stored record before
  // any item is done.
  const auto rows = stored_jobs();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].origin, "batch");
  EXPECT_EQ(rows[0].state, "running");
  EXPECT_EQ(rows[0].total, 4u);
  const auto stored = workspace::read_production_job(*ws, scope, job->job_id).value().value();
  EXPECT_EQ(pjson::from_text<MakeRequest>(stored.spec).value().kinds, (std::vector<std::string>{"post", "article"}));

  // The slot is still taken, so this valid request is refused, and it must not leave a second row
  // behind.
  EXPECT_EQ(code(start(request({ids[2]}, {"post"}))), "catalog.busy");
  EXPECT_EQ(stored_jobs().size(), 1u);

  auto status = call("catalog_make_status");
  EXPECT_EQ(status.value["job_id"], job->job_id);
  EXPECT_EQ(status.value["total"], 4);
  EXPECT_EQ(status.value["stopping"], false);
  auto golden = status.value;  // the job's id and start change from run to run
  golden["job_id"] = "job-1";
  golden["started_at"] = 1766102400000;
  test::expect_golden_reply("catalog_make_status", golden);

  // Cancelling raises a flag on the job and does not end it. Status still reports the job, now as
  // stopping, until the runner finishes.
  ASSERT_TRUE(call("catalog_make_cancel").ok);
  EXPECT_TRUE(job->handle.canceled());
  EXPECT_EQ(call("catalog_make_status").value["stopping"], true);
  // Adds one for each progress event whose payload says stopping, so the check fails both when the
  // cancel is not announced and when it is announced twice.
  std::size_t stopping_events = 0;
  for (const auto& [event, payload] : app.events_snapshot())
    if (event == events::catalog_make_progress.name) stopping_events += payload["stopping"] == true;
  EXPECT_EQ(stopping_events, 1u);

  gate->open();
  // Opening the gate lets the runner reach finish on its own thread, so the test has to wait for
  // the slot before starting again.
  ASSERT_TRUE(testing_support::wait_until([this] { return !jobs->running(); }));
  auto again = start(request({ids[2]}, {"post"}));
  EXPECT_TRUE(again.ok) << again.text;
}

TEST_F(CatalogMakeCommands, CancelWithoutAJobSendsNothing) {
  EXPECT_EQ(call("catalog_make_cancel").value, nullptr);
  EXPECT_FALSE(has_event(std::string(events::catalog_make_progress.name)));
}

TEST_F(CatalogMakeCommands, ScenariosExpandSeriesAndBuildSets) {
  ASSERT_TRUE(start(request({ids[0], ids[1]}, {"story"}, {{"scenario", {{"id", "serial_story"}}}})).ok);
  auto series = gate->wait_job(1);
  ASSERT_TRUE(series);
  EXPECT_EQ(series->request.kinds, (std::vector<std::string>{"story:teaser", "story:reveal", "story:cta"}));
  // Two products times three story steps make six items, so the second product's first step sits
  // at index 3.
  EXPECT_EQ(series->handle.progress->value.total, 6u);
  EXPECT_EQ(series->items[3].product_id, ids[1]);
  EXPECT_EQ(series->items[3].kind, "story:teaser");
  gate->open();
  ASSERT_TRUE(testing_support::wait_until([this] { return !jobs->running(); }));

  // The gate stays open from here on, so this job may end at once. It can still be inspected
  // because the gate keeps a shared pointer to it.
  ASSERT_TRUE(start(request(ids, {"carousel"}, {{"scenario", {{"id", "lookbook"}}}})).ok);
  auto set = gate->wait_job(2);
  ASSERT_TRUE(set);
  // Three products give one carousel item: the set takes the place of its members as the product
  // to make, under its own "set:" id.
  ASSERT_EQ(set->items.size(), 1u);
  EXPECT_TRUE(set->items[0].product_id.starts_with("set:"));
  ASSERT_TRUE(set->scenario && set->scenario->set_product_id);
  EXPECT_EQ(*set->scenario->set_product_id, set->items[0].product_id);
}

TEST_F(CatalogMakeCommands, ResumesAStoredJob) {
  MakeRequest r;
  r.product_ids = {ids[0], ids[1]};
  r.kinds = {"post", "article"};
  // The four rows are stored in the same product-by-product order as a fresh job, so position 3 is
  // the article of the second product.
  ASSERT_TRUE(workspace::create_production_job(*ws, scope, "old", "campaign", pjson::to_text(r),
                                               {{ids[0], "post"}, {ids[0], "article"}, {ids[1], "post"}, {ids[1], "article"}})
                  .value());
  // Position 0 is queued and position 1 failed, while 2 and 3 stay untouched, which gives the
  // resume two settled and two open items.
  ASSERT_TRUE(workspace::update_production_item(*ws, "old", 0, {"queued", "q1", "/a.png", std::nullopt, "[]", 5, std::nullopt}).value());
  ASSERT_TRUE(workspace::update_production_item(*ws, "old", 1, {"failed", std::nullopt, std::nullopt, "catalog.invalid", "[]", std::nullopt, std::nullopt}).value());
  ASSERT_TRUE(workspace::set_production_job_state(*ws, scope, "old", "interrupted").value());
  auto stored = workspace::read_production_job(*ws, scope, "old").value().value();

  auto cloud_ctx = current_cloud_context(*ws).value();
  // The last value passed in the resume point is the number of text calls already used, which the
  // progress must carry on from instead of starting at zero.
  auto id = plan_make_job(app, ws, *jobs, cloud_ctx, r, MakeResume{"old", stored.items, 3});
  ASSERT_TRUE(id) << ipc::ipc_error_code(id.error());
  EXPECT_EQ(*id, "old");
  auto job = gate->wait_job();
  ASSERT_TRUE(job);
  const MakeProgress p = job->handle.progress->value;
  // The failed item counts as done too, so resuming does not try it again; both it and the queued
  // one appear in the settled set.
  EXPECT_EQ(p.done, 2u);
  EXPECT_EQ(p.text_calls, 3u);
  ASSERT_EQ(p.results.size(), 2u);
  EXPECT_EQ(p.results[0].post_id, "q1");
  EXPECT_EQ(job->settled, (std::set<MakePair>{{ids[0], "post"}, {ids[0], "article"}}));
  // The index is the item's position in the stored job, not among the two items left. Otherwise
  // results would be written to the wrong rows.
  EXPECT_EQ(job->item_index.at({ids[1], "article"}), 3u);
  EXPECT_EQ(workspace::read_production_job(*ws, scope, "old").value()->summary.state, "running");
  // Resuming reuses the old row, moving it from "interrupted" back to "running", and adds no
  // second job.
  EXPECT_EQ(stored_jobs().size(), 1u);
}

TEST_F(CatalogMakeCommands, EstimatesBackdrops) {
  const auto info = [&](std::uint64_t products, std::vector<std::string> kinds, bool per_product,
                        json style = nullptr) {
    return call("catalog_backdrop_info",
                {{"products", products}, {"kinds", kinds}, {"styleId", style}, {"perProduct", per_product}});
  };
  auto none = info(10, {"post"}, false);
  ASSERT_TRUE(none.ok) << none.text;
  // With no saved style there is nothing to paint, so the count is 0 even though ten products were
  // asked for.
  EXPECT_EQ(none.text, R"({"styles":[],"style_id":null,"backdrops":0,"seconds_each":null,"seconds":null})");

  save_styles({{"warm", "گرم", "warm light", "", {}, false}});
  // A shared style needs four backdrops per kind for ten products, and post and story count while
  // article does not: 4 × 2 = 8. Per product it is 10 × 2 = 20.
  EXPECT_EQ(info(10, {"post", "story", "article"}, false).value["backdrops"], 8);
  EXPECT_EQ(info(10, {"post", "story", "article"}, true).value["backdrops"], 20);
  // Neither an article nor a story series step asks for a backdrop, so even the per-product count
  // is 0.
  EXPECT_EQ(info(10, {"article", "story:teaser"}, true).value["backdrops"], 0);
  EXPECT_EQ(info(10, {"post"}, false).value["styles"], json::parse(R"([{"id":"warm","title_fa":"گرم","liked":false}])"));

  // Each row holds the stored text, the seconds for one backdrop, the total and the product
  // switch. 12.5 becomes 13, and 0.2 becomes 1 rather than 0; ten posts need four backdrops, so
  // the first total is 52. Text that is not a number leaves both unknown. The last row is the
  // largest 32-bit value: its total stays there instead of growing fourfold or wrapping.
  const std::vector<std::tuple<std::string, json, json, std::uint64_t>> seconds = {
      {"12.5", 13, 13 * 4, 1}, {"0.2", 1, 4, 1}, {"\"fast\"", nullptr, nullptr, 1}, {"7", 7, 0, 0},
      {"4294967295", 4294967295U, 4294967295U, 1}};
  for (const auto& [stored, each, total, products] : seconds) {
    ASSERT_TRUE(workspace::set_setting_text(*ws, "backdrop_seconds", stored).has_value());
    // The last column acts as a switch: 0 asks for no products, which gives a total of 0 with the
    // time per backdrop still known, and 1 asks for ten.
    auto r = info(products == 0 ? 0 : 10, {"post"}, false);
    EXPECT_EQ(r.value["seconds_each"], each) << stored;
    EXPECT_EQ(r.value["seconds"], total) << stored;
  }
}

}  // namespace
}  // namespace studio
