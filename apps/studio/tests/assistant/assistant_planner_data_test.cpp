// The planner's data block beyond the brand and its projects: the installed templates, batches,
// work library and occasions read from the workspace, the person's day (queue, the next
// fortnight, open tasks, setup gaps) and the selections that bound each of them.
#include <gtest/gtest.h>

#include "context/assistant/planner.hpp"
#include "context/common/cloud_context.hpp"
#include "context/production/brand_occasions.hpp"
#include "context/production/secretary_list.hpp"
#include "context/signin/setup_checklist.hpp"
#include "tests/support/template_fixture.hpp"
#include "workspace/batch.hpp"
#include "workspace/library.hpp"
#include "workspace/secretary.hpp"

namespace studio {
namespace {

using nlohmann::json;

// Fills a workspace through the ordinary storage calls, builds the planner's data block from it
// and compares the JSON with what was stored. The workspace tests read the block through data() or
// have add_day_summary fill one they hold; the PlannerSelections tests need no workspace and hand
// made-up rows straight to the functions that pick and cut them. A block is a snapshot, so a test
// that stores more rows has to build another one to see them. The date set with set_local_today
// belongs to no fixture object, which is why the fixture resets it when a test ends.
class PlannerDataBlock : public test::ProjectFixture {
 protected:
  // Runs after every test of this fixture, also after one that an ASSERT left early, so a pinned
  // date cannot leak into the next test.
  ~PlannerDataBlock() override { set_local_today(std::nullopt); }

  // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value. On an
  // error the test is marked as failed and goes on with an empty block, so its own checks fail
  // too.
  PlannerData data() {
    auto block = build_planner_data(*ws, ctx);
    EXPECT_TRUE(block.has_value()) << (block ? "" : ipc::ipc_error_code(block.error()));
    return block ? std::move(block->data) : PlannerData{};
  }

  Secrets secrets{store};
};

TEST_F(PlannerDataBlock, InstalledTemplatesAreTheFirstTenWithTheirTextPlaces) {
  // The ids run from tpl.x-10 to tpl.x-20. Starting at 10 keeps each number at two digits, so text
  // order and number order agree. With the fixture's own template that makes twelve.
  for (int i = 0; i < 11; ++i) install_into(scope, "tpl.x-" + std::to_string(10 + i), projfix::design_manifest());
  const PlannerData d = data();
  ASSERT_EQ(d.installed_templates.size(), 10u) << "twelve installed, ten listed";
  // Looked up by id, so the test does not depend on the sale template's position, only on its
  // being among the ten kept.
  const auto sale = std::ranges::find_if(d.installed_templates, [](const json& t) { return t["template_id"] == test::kTemplateId; });
  ASSERT_NE(sale, d.installed_templates.end()) << d.installed_templates.dump();
  // One entry for each text slot: the two places with the role "text" are both listed, not merged.
  EXPECT_EQ((*sale)["text_places"], json::parse(R"([{"max_chars":200,"role":"title"},{"max_chars":60,"role":"subtitle"},
                                                    {"max_chars":60,"role":"text"},{"max_chars":60,"role":"text"}])"));
  EXPECT_EQ((*sale)["has_photo_place"], true);
  EXPECT_FALSE((*sale)["formats"].empty());
  EXPECT_TRUE((*sale)["title"].is_string());

  // Without a photo place.
  json manifest = projfix::design_manifest();
  // Only the role changes and the slot itself stays in the manifest, so the flag below is shown to
  // follow the role.
  for (json& slot : manifest["slots"])
    if (slot["role"] == "photo") slot["role"] = "decoration";
  // The lookup below uses the same template id, so this install has to take the place of the
  // fixture's template.
  install(manifest);
  const PlannerData plain = data();
  const auto again = std::ranges::find_if(plain.installed_templates, [](const json& t) { return t["template_id"] == test::kTemplateId; });
  ASSERT_NE(again, plain.installed_templates.end());
  EXPECT_EQ((*again)["has_photo_place"], false);
}

TEST_F(PlannerDataBlock, BatchesCountTheirItemsAndTheFirstTenAreListed) {
  const std::string id = workspace::insert_batch(*ws, scope.scope_key, "پاییز", {},
                                                 {{"a", std::nullopt, {}}, {"b", std::nullopt, {}}, {"c", std::nullopt, {}}})
                             .value();
  const auto items = workspace::list_batch_items(*ws, id).value();
  // One item ends done, one ends failed and the third is left alone, which gives the counts below:
  // products 3, done 1, failed 1, queued 1.
  ASSERT_TRUE(workspace::set_batch_item_result(*ws, items[0].id, workspace::BatchItemDone{"/x.jpg", "c", "t"}));
  ASSERT_TRUE(workspace::set_batch_item_result(*ws, items[1].id, workspace::BatchItemFailed{"media.io"}));
  (void)workspace::insert_batch(*ws, "other-scope", "theirs", {}, {}).value();
  const PlannerData d = data();
  ASSERT_EQ(d.batches.size(), 1u) << "only the brand's own";
  // The status is taken from the answer itself, so its value is left open here; the comparison
  // still fixes the other values and the exact set of members.
  EXPECT_EQ(d.batches[0], (json{{"batch_id", id}, {"done", 1}, {"failed", 1}, {"has_recipe", false}, {"name", "پاییز"},
                                {"products", 3}, {"queued", 1}, {"status", d.batches[0]["status"]}}));

  // Eleven more batches with the one above make twelve of this brand, and the list stops at ten.
  for (int i = 0; i < 11; ++i)
    (void)workspace::insert_batch(*ws, scope.scope_key, "b" + std::to_string(i), {}, {{"x", std::nullopt, {}}}).value();
  EXPECT_EQ(data().batches.size(), 10u);
}

TEST_F(PlannerDataBlock, TheLibraryShowsOnlyOnceItHoldsAPhoto) {
  EXPECT_FALSE(data().library.has_value());
  // The first value() opens the result of the storage call, the second the optional inside it.
  const std::string shoot =
      workspace::save_library_shoot(*ws, scope.scope_key, {"عکاسی پاییز", "shoot", "", photos.string(), "", "", {}})
          .value()
          .value();
  // The photo is recorded by reconciling the shoot's folder with a list of one file; this is what
  // turns the library from absent to present.
  ASSERT_TRUE(workspace::reconcile_library_folder(*ws, scope.scope_key, shoot, photos.string(), "",
                                                  {{"shop/cup.png", "", "photo", 10, 1}}));
  const PlannerData d = data();
  ASSERT_TRUE(d.library.has_value());
  EXPECT_EQ((*d.library)["photos"], 1);
  // A photo nobody has chosen yet counts as raw and not as kept, so one new photo reads photos 1,
  // raw 1, kept 0.
  EXPECT_EQ((*d.library)["raw"], 1);
  EXPECT_EQ((*d.library)["kept"], 0);
  EXPECT_EQ((*d.library)["shoots"], (json::array({{{"id", shoot}, {"kept", 0}, {"photos", 1}, {"title", "عکاسی پاییز"}}})));
  EXPECT_EQ(d.library->size(), 10u) << d.library->dump();
}

TEST_F(PlannerDataBlock, OccasionsOfTheNextThirtyDaysAtMostFive) {
  // Pinned so that the result does not depend on the day the test runs: from 1 March, Nowruz at
  // about 20 March lies inside the thirty days.
  set_local_today(std::chrono::year(2026) / std::chrono::March / 1);
  const PlannerData d = data();
  ASSERT_TRUE(d.occasions.has_value()) << "Nowruz is three weeks ahead";
  EXPECT_LE(d.occasions->size(), 5u);
  for (const json& o : *d.occasions) {
    EXPECT_EQ(o.size(), 5u) << o.dump();
    EXPECT_LE(o["days_left"].get<std::int64_t>(), 30);
    EXPECT_TRUE(o["in_preparation"].is_boolean());
  }
}

TEST(PlannerSelections, SecretaryItemsLeaveOutSuggestions) {
  // Each item gets the kind "task" whatever its type, so that the expected list can tell the two
  // members apart.
  const auto item = [](std::string id, std::string type, std::optional<std::uint64_t> due = std::nullopt) {
    workspace::SecretaryItem i;
    i.id = std::move(id);
    i.item_type = std::move(type);
    i.kind = "task";
    i.title_fa = "کار " + i.id;
    i.due_at = due;
    return i;
  };
  const json picked = planner_secretary_items({item("1", "suggestion"), item("2", "task", 1700000000),
                                               item("3", "suggestion"), item("4", "reminder")});
  // The kind shown comes from item_type: item 4 was stored with the kind "task" and reads
  // "reminder". A missing due time is written as null and not left out.
  EXPECT_EQ(picked, json::parse(R"([{"due_at":1700000000,"id":"2","kind":"task","title":"کار 2"},
                                    {"due_at":null,"id":"4","kind":"reminder","title":"کار 4"}])"));
  std::vector<workspace::SecretaryItem> many;
  for (int i = 0; i < 8; ++i) many.push_back(item(std::to_string(i), "task"));
  EXPECT_EQ(planner_secretary_items(many).size(), 5u);
}

TEST(PlannerSelections, SetupGapsAreChosenNewItemsStillToDo) {
  const auto view = [](std::string title, std::string status, bool chosen, bool is_new) {
    setup::ItemView v;
    v.item.title = std::move(title);
    v.status = std::move(status);
    v.chosen = chosen;
    v.is_new = is_new;
    return v;
  };
  // Each of b, c and d misses exactly one condition: b is not chosen, c is not new, d is already
  // done. Only a and e meet all three.
  std::vector<setup::ItemView> items = {view("a", "todo", true, true), view("b", "todo", false, true),
                                        view("c", "todo", true, false), view("d", "done", true, true),
                                        view("e", "todo", true, true)};
  EXPECT_EQ(setup_gap_titles(items), (std::vector<std::string>{"a", "e"}));
  for (int i = 0; i < 6; ++i) items.push_back(view("n" + std::to_string(i), "todo", true, true));
  // Eight items now qualify and the first five are kept in their given order: a, e, then n0 to n2.
  EXPECT_EQ(setup_gap_titles(items), (std::vector<std::string>{"a", "e", "n0", "n1", "n2"}));
}

TEST(PlannerSelections, ShootsAndOccasionsAreCut) {
  std::vector<workspace::LibraryShoot> shoots(7);
  for (std::size_t i = 0; i < shoots.size(); ++i) {
    shoots[i].id = "s" + std::to_string(i);
    shoots[i].total = 3;
    shoots[i].selected = 1;
  }
  const json entries = planner_shoot_entries(shoots);
  ASSERT_EQ(entries.size(), 5u);
  // The fifth entry is s4, so the first five of the seven are kept. The total becomes "photos",
  // the selected count becomes "kept", and an unset title is written as empty text.
  EXPECT_EQ(entries[4], (json{{"id", "s4"}, {"kept", 1}, {"photos", 3}, {"title", ""}}));
  std::vector<production::UpcomingOccasion> occasions(3);
  occasions[1].id = "yalda";
  occasions[1].in_lead = true;
  // The limit is the caller's: three occasions cut to two leave the default one and yalda.
  const json two = planner_occasions(occasions, 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1]["id"], "yalda");
  EXPECT_EQ(two[1]["in_preparation"], true);
  // The photo count decides alone: with zero counts there is no library, although seven shoots are
  // passed in.
  EXPECT_EQ(planner_library(workspace::LibraryCounts{}, shoots), std::nullopt) << "no photo, no library";
}

TEST(PlannerSelections, PageLimitsAreWholeNumbersOfZeroOrMore) {
  struct Case {
    json limit;
    json shown;
  };
  // Zero is a real limit and stays 0. A negative number, a fraction, a number written as text and
  // a boolean all become null, so the field itself stays in the page.
  const std::vector<Case> cases = {{7, 7}, {0, 0}, {-3, nullptr}, {12.5, nullptr}, {"12", nullptr}, {true, nullptr}};
  for (const auto& c : cases) {
    const auto page = planner_page_context({{"fields", json::array({{{"id", "f"}, {"max_chars", c.limit}, {"lines", c.limit}}})}});
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ((*page)["fields"][0]["max_chars"], c.shown) << c.limit;
    EXPECT_EQ((*page)["fields"][0]["lines"], c.shown) << c.limit;
  }
}

TEST_F(PlannerDataBlock, TheDayOfThePersonComesFromTheSecretary) {
  const std::string person = personal_scope_key(*ws).value();
  const std::string mine =
      add_secretary_task(*ws, person, NewTask{"task", "زنگ به چاپخانه", "", std::nullopt, std::nullopt}, "user").value();
  // Stored under the same person as the task, so the single open task checked below shows that
  // suggestions are left out on this path too.
  const workspace::NewSecretaryItem suggestion{.item_type = "suggestion", .kind = "stale_products",
                                               .title_fa = "محصولی دیده نشده", .priority = "normal",
                                               .origin = "detector", .dedupe_key = "stale"};
  ASSERT_TRUE(workspace::upsert_secretary_item(*ws, person, suggestion).value());

  PlannerData d;
  add_day_summary(*ws, secrets, person, d);
  ASSERT_TRUE(d.open_tasks.has_value());
  ASSERT_EQ(d.open_tasks->size(), 1u) << d.open_tasks->dump();
  EXPECT_EQ((*d.open_tasks)[0]["id"], mine);
  // An empty queue is written as zeros and not left out; absence is kept for the case without a
  // brand at the end.
  EXPECT_EQ(d.queue, (json{{"drafts_waiting_in_pelmora", 0}, {"send_unknown", 0}, {"waiting_to_send", 0}}));
  ASSERT_TRUE(d.calendar.has_value());
  EXPECT_EQ((*d.calendar)["next_days"], 14);
  EXPECT_EQ((*d.calendar)["days_with_queued_posts"], 0);
  // How many of the fourteen days are off depends on the day the test runs, so only the sum is
  // fixed. It is 14 because no day has a queued post.
  EXPECT_EQ((*d.calendar)["days_without_posts"].get<int>() + (*d.calendar)["days_off"].get<int>(), 14);
  const auto view = setup_checklist_view(*ws, secrets);
  // The block may leave the gaps out when there are none, so an absent list is compared as an
  // empty one.
  EXPECT_EQ(d.setup_gaps.value_or(std::vector<std::string>{}), setup_gap_titles(view.items));
  const std::string written = pjson::to_text(d);
  // Checks the order of the members in the written text, which comparing parsed JSON would not
  // show.
  EXPECT_LT(written.find("\"open_tasks\""), written.find("\"queue\""));
  EXPECT_LT(written.find("\"queue\""), written.find("\"calendar\""));

  // Without a brand for the secretary to look at, the four stay empty.
  auto bare = workspace::Workspace::open(dir.path() / "bare");
  // A second workspace in its own folder, in which no brand has been set up.
  ASSERT_TRUE(bare.has_value());
  PlannerData none;
  add_day_summary(*bare, secrets, person, none);
  EXPECT_FALSE(none.queue || none.calendar || none.open_tasks || none.setup_gaps) << pjson::to_text(none);
}

}  // namespace
}  // namespace studio
