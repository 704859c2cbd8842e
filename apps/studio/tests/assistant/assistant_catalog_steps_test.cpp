// The catalogue, work-library, scenario and occasion steps on a signed-in studio: products of the
// selected brand and of another one, a granted folder of test-made photos scanned into the work
// library, and the built-in scenarios and occasions on a fixed day.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "commands/production/scenarios_commands.hpp"
#include "context/assistant/desktop_host.hpp"
#include "context/common/cloud_context.hpp"
#include "context/localai/engine_page.hpp"
#include "context/localai/image_route.hpp"
#include "context/catalog/ad_scenarios.hpp"
#include "context/production/brand_occasions.hpp"
#include "context/library/work_library.hpp"
#include "media/codec.hpp"
#include "records/photo.hpp"
#include "tests/support/assistant_plans.hpp"
#include "tests/support/brand_fixture.hpp"
#include "workspace/catalog.hpp"
#include "workspace/photo.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::plan_step;
using workspace::Product;

// The result of that kind (several kinds share a record).
template <ResultKind K>
const auto& as(const StepResult& r) {
  return get<K>(r);
}

// A host that has no model routing, as a program without one offers.
class NoRoutingHost final : public StepHost {
 public:
  std::shared_ptr<imageai::ImageEngine> image_engine(std::span<const imageai::ImageTask>) override { return nullptr; }
  void brand_book_changed() override {}
  void image_engine_changed() override {}
};

class AssistantCatalogSteps : public test::BrandFixture {
 protected:
  AssistantCatalogSteps() {
    table.begin_module("scenarios");
    register_scenarios_commands(table);
  }
  void SetUp() override {
    sign_in();
    photos = dir.path() / "Photos" / "Summer";
    fs::create_directories(photos);
    ASSERT_TRUE(workspace::insert_allowed_folder(*ws, photos.string(), "Photos").has_value());
  }

  PlanRun run_of(json steps) { return test::plan_run(std::move(steps), scope()); }
  // Every step confirmed in turn: each step's state, or its error's code.
  std::vector<std::string> walk(PlanRun& run, StepHost* host = nullptr) {
    DesktopHost desktop(app, table, *ws, secrets);
    StepContext context{*ws, secrets, current_cloud_context(*ws).value(), host ? *host : desktop, [] {
                          return std::optional<std::vector<std::string>>(
                              {{"assistant.use", "content.read", "content.create"}});
                        }};
    for (const auto& s : run.steps) execute_plan(run, context, s.id, std::nullopt);
    std::vector<std::string> out;
    for (const auto& v : plan_step_views(run)) out.push_back(v.error ? std::string(ipc::ipc_error_code(*v.error)) : v.state);
    return out;
  }
  // The one step's result, or the test fails.
  StepResult one(json step, StepHost* host = nullptr) {
    PlanRun run = run_of(json::array({std::move(step)}));
    const auto states = walk(run, host);
    EXPECT_EQ(states, std::vector<std::string>{"done"});
    if (states != std::vector<std::string>{"done"}) return make_result<ResultKind::PageDone>();
    return std::get<DoneStep>(run.states[0]).result;
  }

  void put(const std::string& rel) const {
    const fs::path p = photos / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << media::encode_jpeg(media::Image(16, 12, 3), 90).value();
  }

  // Two shirts of one folder of the brand, with sales facts on the first, and one product of
  // another brand: their ids. The products of an earlier seed go first (a new description of the
  // folder would keep them, with what an earlier case made of them).
  struct Seeded {
    std::string first, second, foreign;
  };
  Seeded seed() {
    for (const std::string& scope_key : {scope(), workspace::brand_scope_key(cloud.origin(), "t1", "b2")}) {
      const std::vector<Product> earlier = workspace::list_products(*ws, scope_key).value();
      for (const Product& p : earlier) EXPECT_TRUE(workspace::delete_product(*ws, scope_key, p.id).value());
    }
    workspace::ProductInput first{"پیراهن", "لباس", {"آبی", "سفید"}, "نخی", "/shop", {{"a.jpg", "آبی", 0}, {"b.jpg", "سفید", 1}}, ""};
    workspace::ProductInput second{"پیراهن راه‌راه", "لباس", {"قرمز", "آبی"}, "", "/shop", {{"c.jpg", "قرمز", 0}, {"a.jpg", "", 1}}, ""};
    const auto ids = workspace::replace_folder_products(*ws, scope(), "/shop", {first, second}).value();
    EXPECT_TRUE(workspace::apply_sales_facts(*ws, scope(), ids[0], {"100", "120", "تا آخر هفته", true}).value());
    const std::string other = workspace::brand_scope_key(cloud.origin(), "t1", "b2");
    const auto theirs = workspace::replace_folder_products(*ws, other, "/shop", {first}).value();
    return {ids[0], ids[1], theirs[0]};
  }
  Product stored(const std::string& id) { return workspace::get_product(*ws, scope(), id).value().value(); }
  bool exists(const std::string& id) { return workspace::get_product(*ws, scope(), id).value().has_value(); }

  Secrets secrets{store};
  fs::path photos;
};

TEST_F(AssistantCatalogSteps, ProductEditsMergeOverTheStoredProductAndPassThePagesChecks) {
  struct Case {
    const char* name;
    std::function<json(const Seeded&)> step;
    std::string outcome;  // "done" or the error's code
    std::function<void(const Seeded&, const Product& first, const Product* result)> check;
  };
  const std::vector<Case> cases = {
      {"only a name", [](const Seeded& s) { return plan_step("s1", "catalog.update", {{"product_id", s.first}, {"name", " پیراهن نو "}}); },
       "done",
       [](const Seeded&, const Product& p, const Product* r) {
         EXPECT_EQ(p.name, "پیراهن نو");
         EXPECT_EQ(p.category, "لباس");
         EXPECT_EQ(p.colors, (std::vector<std::string>{"آبی", "سفید"}));
         EXPECT_EQ(p.details, "نخی");
         EXPECT_EQ(p.photos.size(), 2u);
         EXPECT_EQ(p.price, "100") << "sales facts are not the edit's";
         EXPECT_EQ(r->name, p.name) << "the product as stored";
       }},
      {"an empty colour list", [](const Seeded& s) { return plan_step("s1", "catalog.update", {{"product_id", s.first}, {"colors", json::array()}}); },
       "done", [](const Seeded&, const Product& p, const Product*) {
         EXPECT_TRUE(p.colors.empty());
         EXPECT_EQ(p.name, "پیراهن");
       }},
      {"a name of control characters only",
       [](const Seeded& s) { return plan_step("s1", "catalog.update", {{"product_id", s.first}, {"name", "\a\x01"}}); },
       "catalog.name_required", [](const Seeded&, const Product& p, const Product*) { EXPECT_EQ(p.name, "پیراهن"); }},
      {"another brand's product", [](const Seeded& s) { return plan_step("s1", "catalog.update", {{"product_id", s.foreign}, {"name", "x"}}); },
       "catalog.not_found", nullptr},
      {"a price alone",
       [](const Seeded& s) { return plan_step("s1", "catalog.update_price", {{"product_id", s.first}, {"price", "۹۰ هزار"}}); }, "done",
       [](const Seeded&, const Product& p, const Product* r) {
         EXPECT_EQ(p.price, "۹۰ هزار");
         EXPECT_EQ(p.old_price, "120");
         EXPECT_EQ(p.price_note, "تا آخر هفته") << "the price note is never the assistant's";
         EXPECT_EQ(p.in_stock, std::optional<bool>(true)) << "no stock value was given";
         EXPECT_EQ(r->price, p.price);
       }},
      {"out of stock", [](const Seeded& s) { return plan_step("s1", "catalog.update_price", {{"product_id", s.first}, {"in_stock", false}}); },
       "done", [](const Seeded&, const Product& p, const Product*) {
         EXPECT_EQ(p.in_stock, std::optional<bool>(false));
         EXPECT_EQ(p.price, "100");
       }},
      {"a price without a digit or letter",
       [](const Seeded& s) { return plan_step("s1", "catalog.update_price", {{"product_id", s.first}, {"price", "!!!"}}); },
       "catalog.price_invalid", [](const Seeded&, const Product& p, const Product*) { EXPECT_EQ(p.price, "100"); }},
      {"a price of another brand's product",
       [](const Seeded& s) { return plan_step("s1", "catalog.update_price", {{"product_id", s.foreign}, {"price", "!!!"}}); },
       "catalog.not_found", nullptr},
      {"a merge", [](const Seeded& s) { return plan_step("s1", "catalog.merge", {{"into", s.first}, {"from", {s.second}}}); }, "done",
       [this](const Seeded& s, const Product& p, const Product* r) {
         std::vector<std::string> paths;
         for (const auto& photo : p.photos) paths.push_back(photo.rel_path);
         EXPECT_EQ(paths, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"})) << "a repeated photo is kept once";
         EXPECT_EQ(p.price, "100") << "the target keeps its sales facts";
         EXPECT_FALSE(exists(s.second));
         EXPECT_EQ(r->photos.size(), 3u);
       }},
      {"a merge with another brand's product",
       [](const Seeded& s) { return plan_step("s1", "catalog.merge", {{"into", s.first}, {"from", {s.foreign}}}); }, "catalog.not_found",
       [](const Seeded&, const Product& p, const Product*) { EXPECT_EQ(p.photos.size(), 2u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Seeded s = seed();
    PlanRun run = run_of(json::array({c.step(s)}));
    ASSERT_EQ(walk(run), std::vector<std::string>{c.outcome});
    const Product* result = nullptr;
    if (c.outcome == "done") {
      const StepResult& r = std::get<DoneStep>(run.states[0]).result;
      ASSERT_EQ(result_kind(r), ResultKind::ProductChanged);
      EXPECT_EQ(pjson::to_text(r).rfind(R"({"kind":"product_changed","product":{"id":")" + s.first + "\"", 0), 0u);
      result = &as<ResultKind::ProductChanged>(r).product;
    }
    if (c.check) c.check(s, stored(s.first), result);
  }
}

TEST_F(AssistantCatalogSteps, TheFoldersAreSurveyedWhereTheProgramRoutesModels) {
  put("shirt-1.jpg");
  put("shirt-2.jpg");
  const StepResult r = one(plan_step("s1", "catalog.folders", json::object()));
  ASSERT_EQ(result_kind(r), ResultKind::Folders);
  const json& items = as<ResultKind::Folders>(r).items;
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["name"], "Summer");
  EXPECT_EQ(items[0]["scan"]["described"], 2);

  NoRoutingHost bare;
  PlanRun run = run_of(json::array({plan_step("s1", "catalog.folders", json::object())}));
  EXPECT_EQ(walk(run, &bare), std::vector<std::string>{"assistant.tool_unavailable"});
}

TEST_F(AssistantCatalogSteps, LibraryPhotosAreListedAndMarkedAsThePageTakesMarks) {
  put("shop/a.jpg");
  put("shop/b.jpg");
  put("shop/c.jpg");
  ASSERT_TRUE(scan_library_folder(*ws, AddRequest{photos.string(), "", std::nullopt, std::nullopt, std::nullopt}).has_value());

  const StepResult marked = one(plan_step("s1", "library.mark",
                                          {{"files", {"shop/b.jpg"}}, {"state", "selected"}, {"priority", 2}, {"add_tag", "best"}}));
  EXPECT_EQ(pjson::to_text(marked), R"({"kind":"library_marked","photos":1})");

  PlanRun unknown = run_of(json::array({plan_step("s1", "library.mark", {{"files", {"shop/z.jpg"}}, {"add_tag", "x"}})}));
  EXPECT_EQ(walk(unknown), std::vector<std::string>{"library.invalid"}) << "a file the library does not have";

  const StepResult listed = one(plan_step("s1", "library.list", json::object()));
  ASSERT_EQ(result_kind(listed), ResultKind::Library);
  const AssistantLibraryList& read = as<ResultKind::Library>(listed).read;
  EXPECT_EQ(read.total, 3u);
  ASSERT_EQ(read.items.size(), 3u);
  EXPECT_EQ(read.items[0].name, "shop/b.jpg") << "kept and first by priority";
  EXPECT_EQ(read.items[0].tags, std::vector<std::string>{"best"});
  EXPECT_EQ(read.counts.selected, 1u);
  EXPECT_EQ(pjson::to_text(listed).rfind(R"({"kind":"library","read":{"total":3,"counts":{"total":3,"raw":2,)", 0), 0u);

  const StepResult page = one(plan_step("s1", "library.list", {{"limit", 1}, {"states", {"raw"}}}));
  EXPECT_EQ(as<ResultKind::Library>(page).read.total, 2u);
  EXPECT_EQ(as<ResultKind::Library>(page).read.items.size(), 1u);
}

TEST_F(AssistantCatalogSteps, ALibraryListWithoutALimitNamesTwentyAndCountsThemAll) {
  for (int i = 0; i < 23; ++i) put("shop/p" + std::to_string(100 + i) + ".jpg");
  ASSERT_TRUE(scan_library_folder(*ws, AddRequest{photos.string(), "", std::nullopt, std::nullopt, std::nullopt}).has_value());
  const StepResult listed = one(plan_step("s1", "library.list", json::object()));
  ASSERT_EQ(result_kind(listed), ResultKind::Library);
  const AssistantLibraryList& read = as<ResultKind::Library>(listed).read;
  EXPECT_EQ(read.total, 23u);
  EXPECT_EQ(read.items.size(), 20u);
  EXPECT_EQ(read.counts.total, 23u);
}

TEST_F(AssistantCatalogSteps, ScenariosAndOccasionsAreThoseThePagesShow) {
  using namespace std::chrono;
  set_local_today(year(2026) / March / 1);
  const StepResult scenarios = one(plan_step("s1", "scenario.list", json::object()));
  ASSERT_EQ(result_kind(scenarios), ResultKind::Scenarios);
  EXPECT_EQ(as<ResultKind::Scenarios>(scenarios).items, pjson::to_value(list_ad_scenarios()));
  EXPECT_FALSE(as<ResultKind::Scenarios>(scenarios).items.empty());

  const StepResult ahead = one(plan_step("s1", "occasion.upcoming", json::object()));
  ASSERT_EQ(result_kind(ahead), ResultKind::Occasions);
  const json view = as<ResultKind::Occasions>(ahead).view;
  EXPECT_EQ(view, pjson::to_value(upcoming_occasions(*ws, 60).value())) << "sixty days when none is given";
  EXPECT_NE(view, pjson::to_value(upcoming_occasions(*ws, 365).value()));
  EXPECT_FALSE(view["items"].empty()) << "Nowruz is within sixty days of March 1";
  EXPECT_EQ(pjson::to_text(ahead).rfind(R"({"kind":"occasions","view":{)", 0), 0u);
  set_local_today(std::nullopt);
}

TEST_F(AssistantCatalogSteps, PhotoSessionsAndImageEnginesKeepTheStepsOwnShape) {
  // More sessions than the step lists and than the page's own list of 30.
  workspace::PhotoSession session;
  session.folder = photos.string();
  session.rel_path = "a.jpg";
  session.network = "instagram";
  session.format = "post";
  for (int i = 0; i < 35; ++i) ASSERT_TRUE(workspace::create_photo_session(*ws, scope(), session).has_value());
  const StepResult sessions = one(plan_step("s1", "photo.sessions", json::object()));
  ASSERT_EQ(result_kind(sessions), ResultKind::PhotoSessions);
  const json& items = as<ResultKind::PhotoSessions>(sessions).items;
  ASSERT_EQ(items.size(), 20u);
  EXPECT_EQ(items, pjson::to_value(workspace::list_photo_sessions(*ws, scope(), 20).value())) << "the latest first";

  // The engines' view and one engine per picture task, not the settings page's route record.
  const StepResult engines = one(plan_step("s1", "image.engines", json::object()));
  ASSERT_EQ(result_kind(engines), ResultKind::ImageEngines);
  const auto& read = as<ResultKind::ImageEngines>(engines);
  EXPECT_EQ(read.view, pjson::to_value(image_engines_page(*ws).value()));
  EXPECT_EQ(read.route, pjson::to_value(current_image_routes(*ws)));
  for (const char* task : {"generate", "edit", "cutout"}) EXPECT_TRUE(read.route.contains(task)) << task;
  EXPECT_FALSE(read.route.contains("choice"));
}

}  // namespace
}  // namespace studio
