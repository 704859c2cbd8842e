// The lessons and what's new: the documents' shape, merging progress, marking lessons (two marks
// at once both stay) and the what's-new entry through a person's life.
#include <gtest/gtest.h>

#include <thread>

#include "commands/signin/tutorial_commands.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;

// The fixture signs in "mina" and registers the tutorial commands, which keep their progress in
// the workspace under that account. Most tests check both sides of a command: the view it returns
// and the progress that a fresh load reads back afterwards.
class TutorialTest : public test::SignInFixture {
 protected:
  TutorialTest() {
    table.begin_module("tutorial");
    register_tutorial_commands(table);
    EXPECT_TRUE(workspace::set_setting(*ws, "account", SignedInAccount{"mina", false}).has_value());
  }
  // A null `step` or `done` means "not given", so a mark with the id alone only records that the
  // lesson was opened.
  test::Answer mark(const std::string& id, json step = nullptr, json done = nullptr) {
    return call("tutorial_mark", {{"lessonId", id}, {"step", step}, {"done", done}});
  }
  void store(const tutorial::Progress& p) { ASSERT_TRUE(save_tutorial_progress(*ws, p).has_value()); }
  // A lesson that is missing gives a null value. A field read from it is null too, so the
  // comparison in the test fails and the run goes on.
  static json lesson(const test::Answer& r, const std::string& id) {
    for (const auto& l : r.value["lessons"])
      if (l["id"] == id) return l;
    return json();
  }
};

TEST_F(TutorialTest, TheDocumentsHoldTheirLessonsAndEntries) {
  // These counts pin the content of the documents: adding a lesson or a step means changing them
  // here, and the lesson total also in the test of the first view.
  const auto doc = tutorial_document();
  EXPECT_EQ(doc.version, 5u);
  ASSERT_EQ(doc.groups.size(), 6u);
  ASSERT_EQ(doc.lessons.size(), 32u);
  std::size_t steps = 0;
  for (const auto& l : doc.lessons) steps += l.steps.size();
  EXPECT_EQ(steps, 116u);
  const auto research = std::find_if(doc.lessons.begin(), doc.lessons.end(), [](auto& l) { return l.id == "research"; });
  ASSERT_NE(research, doc.lessons.end());
  EXPECT_EQ(research->steps[1].route, "/settings");
  EXPECT_EQ(research->steps[1].anchor, "web-search");
  const auto news = whats_new_document();
  ASSERT_EQ(news.versions.size(), 20u);
  EXPECT_EQ(news.versions.front().version, "0.6.9");
  EXPECT_EQ(news.versions[1].items_fa.size(), 22u);
  // Each lesson id named by a version's entry has to exist among the lessons, so renaming or
  // removing a lesson also touches the what's-new document.
  for (const auto& entry : news.versions)
    for (const auto& id : entry.lessons)
      EXPECT_TRUE(std::any_of(doc.lessons.begin(), doc.lessons.end(), [&](auto& l) { return l.id == id; })) << id;
  // A step without an anchor is written without one.
  const json written = pjson::to_value(doc.lessons.front().steps.front());
  EXPECT_FALSE(written.contains("anchor"));
}

TEST_F(TutorialTest, TheFirstViewIsFreshAndStoresTheVersion) {
  test::Answer r = call("tutorial_view");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["fresh"], true);
  EXPECT_EQ(r.value["next"], "home_and_menu");
  EXPECT_EQ(r.value["total"], 32);
  // With no progress stored, every lesson is later than the seen version, yet none may be flagged:
  // "new" is meant for someone who has been here before.
  for (const auto& l : r.value["lessons"]) EXPECT_EQ(l["is_new"], false) << l["id"];
  EXPECT_EQ(load_tutorial_progress(*ws).seen_version, 5u);
  EXPECT_EQ(call("tutorial_view").value["fresh"], false);
}

TEST_F(TutorialTest, LessonsAddedSinceTheSeenVersionAreNew) {
  tutorial::Progress p;
  // The document is at version 5, so with 3 stored the lessons added after version 3 count as new.
  // The view is built from the old number before 5 is stored, which is why only the first of the
  // two calls flags "brain".
  p.seen_version = 3;
  p.done = {"notices"};
  store(p);
  const test::Answer r = call("tutorial_view");
  for (const auto& [id, is_new] : std::vector<std::pair<std::string, bool>>{
           {"brain", true}, {"phone_team", true}, {"notices", false}, {"secretary_scene", false}, {"home_and_menu", false}}) {
    EXPECT_EQ(lesson(r, id)["is_new"], is_new) << id;
  }
  EXPECT_EQ(lesson(call("tutorial_view"), "brain")["is_new"], false) << "seen once, no longer new";
}

TEST_F(TutorialTest, MarkingMovesStepLastAndDone) {
  // Steps count from 0, so a lesson of 4 steps ends at 3 and the 9 asked for is held down to that.
  test::Answer r = mark("brand_book", 9);
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(load_tutorial_progress(*ws).step, 3u) << "a lesson of 4 steps";
  EXPECT_EQ(lesson(r, "brand_book")["resume_step"], 3);
  EXPECT_EQ(r.value["next"], "brand_book");
  // Marking stores the seen version as well; "tutorial_view" has not been called in this test.
  EXPECT_EQ(load_tutorial_progress(*ws).seen_version, 5u);

  mark("brand_book");
  EXPECT_EQ(load_tutorial_progress(*ws).step, 3u) << "neither step nor done: the step stays for the same lesson";
  mark("queue");
  EXPECT_EQ(load_tutorial_progress(*ws).step, 0u) << "another lesson starts at 0";
  EXPECT_EQ(load_tutorial_progress(*ws).last, "queue");

  // "queue" is marked done twice in a row. It must appear once in the list, and the step goes back
  // to 0 when the lesson is done.
  mark("queue", 1, true);
  r = mark("queue", nullptr, true);
  tutorial::Progress p = load_tutorial_progress(*ws);
  EXPECT_EQ(p.step, 0u);
  EXPECT_EQ(p.done, std::vector<std::string>{"queue"});
  EXPECT_EQ(r.value["done"], 1);
  EXPECT_EQ(r.value["next"], "home_and_menu") << "last is done: the first open lesson";
  // Taking the mark away opens the lesson again, and as it is still the last one visited, it comes
  // next ahead of the first open lesson.
  r = mark("queue", nullptr, false);
  EXPECT_TRUE(load_tutorial_progress(*ws).done.empty());
  EXPECT_EQ(r.value["next"], "queue");

  EXPECT_EQ(code(mark("nope")), "tutorial.unknown");
  EXPECT_EQ(load_tutorial_progress(*ws).last, "queue") << "an unknown lesson changes nothing";

  // `mark_lesson` is called directly here so that the number of steps, its third argument, can be
  // chosen freely. With 1 step the highest index is 0; with none there is no last index to hold
  // the step to, and it must still come out as 0.
  tutorial::Progress direct;
  mark_lesson(direct, "article", 1, 5, std::nullopt);
  EXPECT_EQ(direct.step, 0u) << "a one-step lesson";
  mark_lesson(direct, "empty", 0, 5, std::nullopt);
  EXPECT_EQ(direct.step, 0u) << "a lesson without steps";
}

TEST_F(TutorialTest, TwoMarksAtOnceBothStay) {
  // Both marks change the same stored progress. If each loaded it before the other had saved, the
  // later save would lose the earlier mark. Whether they overlap depends on timing, hence the
  // repeated rounds.
  for (int round = 0; round < 5; ++round) {
    std::thread a([&] { mark("queue", nullptr, true); });
    std::thread b([&] { mark("article", nullptr, true); });
    a.join();
    b.join();
    const auto done = load_tutorial_progress(*ws).done;
    EXPECT_EQ(done.size(), 2u) << round;
    // Both marks are taken away again so that the next round starts from an empty list; otherwise
    // its count of 2 would prove nothing.
    mark("queue", nullptr, false);
    mark("article", nullptr, false);
  }
}

TEST_F(TutorialTest, WhatsNewThroughAPersonsLife) {
  // Someone who has opened neither the lessons nor the news gets a welcome with its own short
  // list, though it carries the running version's number.
  test::Answer r = call("whats_new_view");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["welcome"], true);
  EXPECT_EQ(r.value["version"], "0.6.9");
  EXPECT_EQ(r.value["items_fa"].size(), 3u);
  std::vector<std::string> ids;
  for (const auto& l : r.value["lessons"]) ids.push_back(l["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"home_and_menu", "first_setup", "welcome", "library"}));

  ASSERT_TRUE(call("tutorial_view").ok);
  r = call("whats_new_view");
  EXPECT_EQ(r.value["welcome"], false) << "after the lessons were opened: the version's entry";
  EXPECT_EQ(r.value["lessons"][0]["id"], "notices");

  ASSERT_TRUE(call("whats_new_seen").ok);
  EXPECT_TRUE(call("whats_new_view").value.is_null());

  // The entry was marked as seen for 0.6.9 only, so running another listed version, even a lower
  // one, shows that version's entry. Its lessons are an empty array and not null.
  app.version_ = "0.6.6";
  r = call("whats_new_view");
  EXPECT_EQ(r.value["version"], "0.6.6");
  EXPECT_EQ(r.value["lessons"], json::array());
  app.version_ = "0.7.0";
  EXPECT_TRUE(call("whats_new_view").value.is_null()) << "a version the document does not list";
}

// A stored progress that does not read shows as a fresh one and is never written over: the visit
// goes unrecorded and a lesson marked is refused with the workspace's error.
TEST_F(TutorialTest, UnreadableProgressCountsAsFreshAndStays) {
  // This is valid JSON, but "done" is a number where a list belongs, so it fails when read as
  // progress and not when parsed.
  ASSERT_TRUE(workspace::set_setting_text(*ws, "tutorial:mina", "{\"done\":7}").has_value());
  EXPECT_EQ(call("tutorial_view").value["fresh"], true);
  // In the first-view test the same call stores version 5; here the load still gives 0, because
  // the visit was not saved over the unreadable text.
  EXPECT_EQ(load_tutorial_progress(*ws).seen_version, 0u);
  EXPECT_EQ(code(mark("notices", nullptr, true)), "workspace.data");
  EXPECT_EQ(workspace::get_setting_text(*ws, "tutorial:mina").value(), std::optional<std::string>("{\"done\":7}"));
  EXPECT_EQ(tutorial_progress_key(*ws), "tutorial:mina");
}

}  // namespace
}  // namespace studio
