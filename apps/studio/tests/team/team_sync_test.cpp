// The team sync of products, recipes and onboarding profiles over the fake cloud's shared documents, and the change feed
// that starts it.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "context/brand/brand_book_sync.hpp"
#include "context/common/cloud_context.hpp"
#include "context/team/collab_feed.hpp"
#include "context/signin/onboarding.hpp"
#include "context/team/team_sync.hpp"
#include "testing/fake_documents.hpp"
#include "testing/fake_team.hpp"
#include "tests/support/signin_fixture.hpp"
#include "workspace/catalog.hpp"
#include "workspace/saved_recipes.hpp"
#include "workspace/team_sync.hpp"
#include "testing/wait.hpp"

namespace studio {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// A product as another studio shares it: the whole record.
json product_body(const std::string& name) { return pjson::to_value(workspace::SharedProduct{name, "کیف"}); }

class TeamSyncTest : public test::SignInFixture {
 protected:
  void SetUp() override {
    sign_in_and_select();
    scope = current_brand_scope(*ws).value();
    cloud.clear_journal();
  }
  std::optional<std::string> run() { return team_sync_run(*ws, Secrets(store)); }
  std::size_t count(const std::string& method) {
    std::size_t n = 0;
    for (const auto& r : cloud.journal()) n += r.method == method && r.path.find("/documents") != std::string::npos;
    return n;
  }
  void local_product(const std::string& id, const std::string& name) {
    ASSERT_TRUE(workspace::upsert_shared_product(*ws, scope, id, workspace::SharedProduct{name}).value());
  }
  std::optional<std::string> product_name(const std::string& id) {
    auto p = workspace::get_product(*ws, scope, id).value();
    return p ? std::optional<std::string>(p->name) : std::nullopt;
  }
  std::vector<workspace::TeamSyncEntry> ledger(const std::string& kind) {
    return workspace::list_team_sync(*ws, scope, kind).value();
  }

  std::string scope;
  testing_support::FakeDocuments docs{cloud};
};

TEST_F(TeamSyncTest, HelpersHashRecipesAndNotice) {
  const json a = json::parse(R"({"b":1,"a":{"d":2,"c":"س"}})");
  const json b = json::parse(R"({"a":{"c":"س","d":2},"b":1})");
  EXPECT_EQ(document_body_hash(&a), document_body_hash(&b));
  EXPECT_EQ(document_body_hash(nullptr), core::sha256_hex("{}"));
  const json empty = json::object();
  EXPECT_EQ(document_body_hash(&empty), document_body_hash(nullptr));

  const struct {
    TeamSyncCounts counts;
    std::optional<std::string> notice;
  } notices[] = {
      {{0, 0, 0}, std::nullopt},
      {{2, 0, 1}, "کاتالوگ و دستور‌های تیم: ۲ مورد از کار همکاران گرفته شد، ۱ مورد را همکاران برداشتند."},
      {{0, 12, 0}, "کاتالوگ و دستور‌های تیم: ۱۲ تغییر شما با تغییر همکار جایگزین شد."},
  };
  for (const auto& n : notices) EXPECT_EQ(team_sync_notice(n.counts), n.notice);

  ASSERT_TRUE(workspace::save_recipe(*ws, scope, "r1", R"({"steps":[1]})").value());
  ASSERT_TRUE(workspace::save_recipe(*ws, scope, "r2", "[1,2]").value());
  const auto bodies = recipe_bodies(*ws, scope);
  ASSERT_TRUE(bodies.has_value());
  ASSERT_EQ(bodies->size(), 1u) << "a body that is not an object is left out";
  EXPECT_EQ((*bodies)[0].first, "r1");

  // A colleague's product holding only its name is read with the defaults of the rest.
  const json name_only = {{"name", "کیف"}};
  EXPECT_TRUE(apply_team_product(*ws, scope, "p-name", &name_only));
  const json bad = {{"name", "x"}, {"price", 10}};
  EXPECT_FALSE(apply_team_product(*ws, scope, "p-bad", &bad)) << "a price is a text";
  EXPECT_EQ(product_name("p-name"), "کیف");
}

TEST_F(TeamSyncTest, NothingChangedSendsOneListPerKind) {
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(count("GET"), 3u) << "products, recipes and profiles";
  EXPECT_EQ(count("PUT") + count("DELETE"), 0u);
}

TEST_F(TeamSyncTest, PullPushAndWithdraw) {
  docs.put("product", "p1", product_body("کیف سارا"));
  docs.put("recipe", "r1", {{"steps", {"a"}}});
  local_product("p-mine", "کفش");
  EXPECT_EQ(run(), "کاتالوگ و دستور‌های تیم: ۲ مورد از کار همکاران گرفته شد.");
  EXPECT_EQ(product_name("p1"), "کیف سارا");
  ASSERT_TRUE(docs.get("product", "p-mine").has_value()) << "the local product was pushed";
  EXPECT_EQ(docs.get("product", "p-mine")->body["name"], "کفش");

  // The next run takes its own push back as an echo and sends nothing.
  cloud.clear_journal();
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(count("PUT") + count("DELETE"), 0u);

  // A product deleted here is withdrawn with its ledger revision.
  ASSERT_TRUE(workspace::delete_product(*ws, scope, "p-mine").value());
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_TRUE(docs.get("product", "p-mine")->deleted);
  for (const auto& row : ledger("product")) EXPECT_NE(row.local_id, "p-mine");

  // A colleague's change over one not pushed yet replaces it.
  ASSERT_TRUE(workspace::upsert_shared_product(*ws, scope, "p1", workspace::SharedProduct{"تغییر من"}).value());
  docs.put("product", "p1", product_body("تغییر سارا"));
  cloud.clear_journal();
  EXPECT_EQ(run(), "کاتالوگ و دستور‌های تیم: ۱ تغییر شما با تغییر همکار جایگزین شد.");
  EXPECT_EQ(product_name("p1"), "تغییر سارا");
  EXPECT_EQ(count("PUT"), 0u) << "the replaced item is not pushed";

  // A colleague deletes the recipe.
  docs.remove("recipe", "r1");
  EXPECT_EQ(run(), "کاتالوگ و دستور‌های تیم: ۱ مورد را همکاران برداشتند.");
  EXPECT_FALSE(workspace::read_saved_recipe(*ws, scope, "r1").value().has_value());
}

TEST_F(TeamSyncTest, EdgeCases) {
  // A product with photos that a colleague deleted stays and goes up again as new.
  workspace::ProductInput with_photo{"کیف", "c", {}, "", "/shop", {{"a.jpg", "", 0}}, ""};
  const auto ids = workspace::replace_folder_products(*ws, scope, "/shop", {with_photo}).value();
  ASSERT_EQ(run(), std::nullopt);
  docs.remove("product", ids[0]);
  cloud.clear_journal();
  run();
  EXPECT_EQ(product_name(ids[0]), "کیف");
  ASSERT_FALSE(docs.get("product", ids[0])->deleted);
  bool sent_as_new = false;
  for (const auto& r : cloud.journal())
    if (r.method == "PUT") sent_as_new = json::parse(r.body)["expected_revision"] == 0;
  EXPECT_TRUE(sent_as_new);

  // A new recipe is not taken while the scope holds 60.
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(workspace::save_recipe(*ws, scope, "local" + std::to_string(i), R"({"n":1})").value());
  run();
  docs.put("recipe", "colleague", {{"n", 2}});
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_FALSE(workspace::read_saved_recipe(*ws, scope, "colleague").value().has_value());
  for (const auto& row : ledger("recipe")) EXPECT_NE(row.local_id, "colleague");

  // A ledger row of revision 0 is never withdrawn.
  ASSERT_TRUE(workspace::upsert_team_sync(*ws, scope, "recipe", "ghost", 0, "h").has_value());
  cloud.clear_journal();
  run();
  EXPECT_EQ(count("DELETE"), 0u);
}

TEST_F(TeamSyncTest, ProfilesShareOurAnswersAndTakeOnlyOurs) {
  ASSERT_TRUE(apply_onboarding_answer(*ws, "role", "creator").has_value());
  docs.put("profile", "person-sara", {{"answers", {{"role", "owner"}}}});
  docs.put("profile", "brand", {{"answers", {{"business", "قهوه"}}}});
  EXPECT_EQ(run(), "کاتالوگ و دستور‌های تیم: ۱ مورد از کار همکاران گرفته شد.") << "another person's profile is not taken";
  EXPECT_EQ(load_onboarding_answers(*ws, "brand").values.at("business"), "قهوه");
  EXPECT_EQ(load_onboarding_answers(*ws, "person").values.at("role"), "creator");
  ASSERT_TRUE(docs.get("profile", "person-mina").has_value());
  EXPECT_EQ(docs.get("profile", "person-mina")->body["answers"], json({{"role", "creator"}}));
  for (const auto& row : ledger("profile")) EXPECT_NE(row.local_id, "person-sara");

  // A colleague withdrawing the brand's profile changes nothing here.
  docs.remove("profile", "brand");
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(load_onboarding_answers(*ws, "brand").values.at("business"), "قهوه");
}

TEST_F(TeamSyncTest, PagesConflictsAndOversizedBodies) {
  docs.set_page_size(500);
  for (int i = 0; i < 501; ++i) docs.put("recipe", "r" + std::to_string(i), {{"i", i}});
  // 60 are taken; the rest have no room, but the pull goes on to the second page.
  run();
  std::size_t recipe_lists = 0;
  for (const auto& r : cloud.journal()) recipe_lists += r.method == "GET" && r.query.find("kind=recipe") != std::string::npos;
  EXPECT_EQ(recipe_lists, 2u);
  EXPECT_EQ(workspace::list_saved_recipes(*ws, scope).value().size(), 60u);

  // A push answered with a revision conflict is skipped and the others go on.
  local_product("a1", "یک");
  local_product("a2", "دو");
  testing_support::CloudFault conflict = status_fault(409);
  conflict.code = "revision_conflict";
  cloud.add_fault("/api/t/t1/businesses/b1/documents/product/a1", conflict, 1);
  run();
  EXPECT_FALSE(docs.get("product", "a1").has_value());
  EXPECT_TRUE(docs.get("product", "a2").has_value());
  run();
  EXPECT_TRUE(docs.get("product", "a1").has_value()) << "tried again next run";

}

TEST_F(TeamSyncTest, AnOversizedBodyFailsItsKindAtThatPush) {
  ASSERT_TRUE(workspace::save_recipe(*ws, scope, "a0", R"({"n":0})").value());
  ASSERT_TRUE(workspace::save_recipe(*ws, scope, "b0", R"({"t":")" + std::string(20001, 'x') + R"("})").value());
  ASSERT_TRUE(workspace::save_recipe(*ws, scope, "z9", R"({"n":9})").value());
  run();
  EXPECT_TRUE(docs.get("recipe", "a0").has_value());
  EXPECT_FALSE(docs.get("recipe", "z9").has_value()) << "ids after the oversized one wait";
  // A recipe deleted here is not withdrawn while the kind fails before that step.
  ASSERT_TRUE(workspace::delete_saved_recipe(*ws, scope, "a0").value());
  cloud.clear_journal();
  run();
  EXPECT_EQ(count("DELETE"), 0u);
  EXPECT_FALSE(docs.get("recipe", "a0")->deleted);
}

// A page that does not move the position on ends the pull; a page over 500 fails its kind and
// keeps the cursor, while the kinds after it still run.
TEST_F(TeamSyncTest, APageThatDoesNotMoveOnEndsThePull) {
  int recipe_pages = 0;
  std::size_t page_size = 500;
  double next = 0;
  cloud.route("GET", "/api/t/[^/]+/businesses/[^/]+/documents",
              [&](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
                const double since = std::stod(req.get_param_value("since"));
                json items = json::array();
                if (req.get_param_value("kind") == "recipe" && recipe_pages++ == 0)
                  for (std::size_t i = 0; i < page_size; ++i)
                    items.push_back({{"id", "r" + std::to_string(i)}, {"revision", 1}, {"body", {{"i", i}}}});
                res.set_content(json({{"items", items}, {"next", recipe_pages == 1 ? next : since}}).dump(), "application/json");
              });
  const std::string cursor = "team_sync_cursor:recipe:" + scope;

  run();
  EXPECT_EQ(recipe_pages, 1) << "500 documents whose next equals since: no second page";
  EXPECT_EQ(workspace::get_setting<double>(*ws, cursor).value().value_or(0), 0.0) << "the cursor stays 0";

  ASSERT_TRUE(workspace::set_setting(*ws, cursor, 7.0).has_value());
  recipe_pages = 0;
  page_size = 501;
  next = 99;
  cloud.clear_journal();
  run();
  EXPECT_EQ(recipe_pages, 1);
  EXPECT_EQ(workspace::get_setting<double>(*ws, cursor).value(), 7.0) << "the failed pull keeps the cursor";
  EXPECT_EQ(count("PUT"), 0u) << "the failed kind pushes nothing";
  bool profiles_listed = false;
  for (const auto& r : cloud.journal()) profiles_listed |= r.query.find("kind=profile") != std::string::npos;
  EXPECT_TRUE(profiles_listed) << "the kinds after it still run";
}

// A withdrawal answered "not found" or with a revision conflict is done: the ledger row goes.
TEST_F(TeamSyncTest, AWithdrawalOfADocumentGoneOrChangedEndsItsLedgerRow) {
  docs.put("recipe", "changed", {{"n", 1}});  // revision 1 at the service
  ASSERT_TRUE(workspace::upsert_team_sync(*ws, scope, "recipe", "changed", 5, "h").has_value());
  ASSERT_TRUE(workspace::upsert_team_sync(*ws, scope, "recipe", "never", 3, "h").has_value());
  run();
  EXPECT_EQ(count("DELETE"), 2u);
  EXPECT_TRUE(ledger("recipe").empty());
  cloud.clear_journal();
  run();
  EXPECT_EQ(count("DELETE"), 0u) << "nothing is withdrawn twice";
}

// ---- the change feed

class FeedTest : public test::SignInFixture {
 protected:
  FeedTest() { app.state().manage(std::make_shared<BackgroundSyncs>(feed_runtime)); }
  ~FeedTest() override {
    feed.stop();
    feed_runtime.shutdown();
  }
  void SetUp() override {
    reset_feed_memory();
    sign_in_and_select();
    feed.failure_pause = 50ms;
    feed.empty_pause = 10ms;
    // The answers of "changes", one per request; once they run out, an empty answer held 20 ms.
    cloud.route("GET", "/api/t/[^/]+/changes", [this](const httplib::Request& req, httplib::Response& res, const std::smatch&) {
      std::string body;
      const std::int64_t after = std::stoll(req.get_param_value("after"));
      {
        std::lock_guard lock(mutex);
        afters.push_back(after);
        if (!answers.empty()) {
          body = answers.front().dump();
          answers.pop_front();
        }
      }
      if (body.empty()) {
        std::this_thread::sleep_for(20ms);
        body = json({{"items", json::array()}, {"head", 0}, {"next", after}}).dump();
      }
      res.set_content(body, "application/json");
    });
    cloud.route("GET", "/api/t/[^/]+/notifications", [this](const httplib::Request&, httplib::Response& res, const std::smatch&) {
      std::lock_guard lock(mutex);
      json items = json::array();
      for (int i = 0; i < 5; ++i) items.push_back({{"id", "n" + std::to_string(i)}, {"title", "عنوان " + std::to_string(i)}});
      const int unread = unread_counts.empty() ? last_unread : unread_counts.front();
      if (!unread_counts.empty()) unread_counts.pop_front();
      last_unread = unread;
      res.set_content(json({{"items", items}, {"unread", unread}}).dump(), "application/json");
    });
  }
  void answer(json items, std::int64_t head, std::int64_t next) {
    std::lock_guard lock(mutex);
    answers.push_back({{"items", std::move(items)}, {"head", head}, {"next", next}});
  }
  void start() {
    feed_runtime.spawn_blocking([this] { collab_change_feed(app, feed); });
  }
  // Waits until the feed has sent `n` change requests.
  bool polls(std::size_t n) {
    return testing_support::wait_until([&] {
      std::lock_guard lock(mutex);
      return afters.size() >= n;
    });
  }
  std::vector<json> events(const std::string& name) {
    std::vector<json> out;
    for (const auto& [event, payload] : app.events_snapshot())
      if (event == name) out.push_back(payload);
    return out;
  }
  static json change(std::int64_t seq, const std::string& type) {
    return {{"seq", seq}, {"business_id", "b1"}, {"type", type}, {"object_id", "o" + std::to_string(seq)}};
  }

  core::Runtime feed_runtime{{.task_threads = 2, .blocking_threads = 4}};
  CollabFeed feed;
  std::mutex mutex;
  std::deque<json> answers;
  std::vector<std::int64_t> afters;
  std::deque<int> unread_counts;
  int last_unread = 0;
};

TEST_F(FeedTest, FirstAnswerTakesTheHeadWithoutEvents) {
  json ten = json::array();
  for (int i = 0; i < 10; ++i) ten.push_back(change(121 + i, "task"));
  answer(ten, 120, 130);
  answer({change(131, "task"), {{"seq", "132"}, {"type", "task"}}}, 131, 131);
  start();
  ASSERT_TRUE(polls(3));
  std::lock_guard lock(mutex);
  EXPECT_EQ(afters[0], -1);
  EXPECT_EQ(afters[1], 120);
  EXPECT_EQ(afters[2], 131);
  const auto changes = events("collab-changes");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], json::array({{{"seq", 131}, {"business_id", "b1"}, {"kind", "task"}, {"object_id", "o131"}, {"action", ""}, {"actor_id", ""}}}))
      << "a seq written as a text is skipped";
}

TEST_F(FeedTest, OversizedAnswerPausesAndKeepsThePosition) {
  answer(json::array(), 50, 50);
  json many = json::array();
  for (int i = 0; i < 601; ++i) many.push_back(change(51 + i, "task"));
  answer(many, 651, 651);
  start();
  ASSERT_TRUE(polls(3));
  std::lock_guard lock(mutex);
  EXPECT_EQ(afters[2], 50) << "the position is unchanged after the refused answer";
  EXPECT_TRUE(events("collab-changes").empty());
}

TEST_F(FeedTest, DocumentChangesStartOneSync) {
  testing_support::FakeDocuments docs{cloud};
  docs.put("product", "p-sara", product_body("کیف سارا"));
  answer(json::array(), 10, 10);
  answer({change(11, "document"), change(12, "task"), change(13, "document"), change(14, "Document")}, 14, 14);
  start();
  ASSERT_TRUE(polls(3));
  testing_support::wait_until([&] { return !events("pelmora-notice").empty(); });
  EXPECT_EQ(events("pelmora-notice"), std::vector<json>{json::array({"کاتالوگ و دستور‌های تیم: ۱ مورد از کار همکاران گرفته شد."})});
  std::this_thread::sleep_for(100ms);
  std::size_t product_lists = 0;
  for (const auto& r : cloud.journal()) product_lists += r.query.find("kind=product") != std::string::npos;
  EXPECT_EQ(product_lists, 1u) << "one sync for the answer";
}

TEST_F(FeedTest, UnreadCountsAndNotices) {
  {
    std::lock_guard lock(mutex);
    unread_counts = {5, 5, 9, 4};
  }
  answer(json::array(), 1, 1);
  for (int i = 0; i < 3; ++i) answer({change(2 + i, "comment")}, 2 + i, 2 + i);
  start();
  ASSERT_TRUE(polls(5));
  // The counts follow the answers they were read after; wait for the last one's.
  testing_support::wait_until([&] { return events("collab-notifications").size() >= 3 && !events("pelmora-notice").empty(); });
  EXPECT_EQ(events("collab-notifications"), (std::vector<json>{5, 9, 4}));
  EXPECT_EQ(events("pelmora-notice"), std::vector<json>{json::array({"عنوان 0", "عنوان 1", "عنوان 2"})});
}

TEST_F(FeedTest, ABrandSwitchStartsAgainFromTheHead) {
  answer(json::array(), 40, 40);
  answer({change(41, "task")}, 41, 41);
  start();
  ASSERT_TRUE(polls(3));
  ASSERT_TRUE(workspace::write_selected_brand(*ws, "t1", "b2", "Brand Two").has_value());
  answer(json::array(), 41, 41);  // the empty answer for the old brand may already be on its way
  const std::size_t before = [&] {
    std::lock_guard lock(mutex);
    return afters.size();
  }();
  ASSERT_TRUE(polls(before + 3));
  std::lock_guard lock(mutex);
  EXPECT_NE(std::find(afters.begin() + static_cast<std::ptrdiff_t>(before) - 1, afters.end(), -1), afters.end())
      << "the new brand's first request carries -1";
}

TEST_F(FeedTest, StoppingEndsAHeldPollWithinASecond) {
  testing_support::FakeCollab collab{cloud};  // its feed holds a poll with nothing newer
  collab.set_hold(30s);
  start();
  testing_support::wait_until([&] { return collab.change_polls() >= 2; });
  ASSERT_GE(collab.change_polls(), 2u) << "the second poll is the held one";
  const auto stopped_at = std::chrono::steady_clock::now();
  feed.stop();
  feed_runtime.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, 1500ms);
}

TEST_F(FeedTest, NotSignedInPausesQuietly) {
  store->remove(session_secret_key(cloud.origin())).value();
  start();
  std::this_thread::sleep_for(200ms);
  std::lock_guard lock(mutex);
  EXPECT_TRUE(afters.empty());
  EXPECT_TRUE(app.events_snapshot().empty());
}

TEST(FeedMemory, PositionSlotHoldsOneBrand) {
  reset_feed_memory();
  EXPECT_EQ(feed_position_lookup("o/t/b1"), -1);
  feed_position_store("o/t/b1", 120);
  EXPECT_EQ(feed_position_lookup("o/t/b1"), 120);
  EXPECT_EQ(feed_position_lookup("o/t/b2"), -1);
  feed_position_store("o/t/b2", 3);
  EXPECT_EQ(feed_position_lookup("o/t/b1"), -1);
  std::vector<pelmora::CollabNotification> items(5);
  for (int i = 0; i < 5; ++i) items[static_cast<std::size_t>(i)].title = "t" + std::to_string(i);
  EXPECT_EQ(new_notice_titles(items, 7), (std::vector<std::string>{"t0", "t1", "t2"}));
  EXPECT_TRUE(new_notice_titles(items, 0).empty());
}

}  // namespace
}  // namespace studio
