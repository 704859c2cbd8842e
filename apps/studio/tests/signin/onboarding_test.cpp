// The onboarding questions: checks and normal forms of the answers, skipping, the progress and its
// offer, the brand book's audience, the assistant's summary and the documents team sync carries.
#include <gtest/gtest.h>

#include <thread>

#include "commands/signin/onboarding_commands.hpp"
#include "tests/support/brand_fixture.hpp"
#include "workspace/selected_brand.hpp"
#include "testing/wait.hpp"

namespace studio {
namespace {

using nlohmann::json;
using onboarding::Question;

// Takes onboarding answers through their whole life: validation, storing in a brand or a person
// scope, the view's counts and offer, and the effects on the brand book, brand memory, assistant
// summary and team documents. Tests use the commands where the answer to the page matters and call
// the underlying functions directly for validation, concurrency and team records. Signing in comes
// first in tests that store answers, because the scopes depend on it, and the argument decides
// whether the user may edit the brand book. Helpers find a question or its view by id.
class OnboardingTest : public test::BrandFixture {
 protected:
  OnboardingTest() {
    table.begin_module("onboarding");
    register_onboarding_commands(table);
  }
  // Returns a copy. An unknown id records a failure and yields an empty question, since ASSERT
  // cannot be used in a function that returns a value.
  static Question question(const std::string& id) {
    for (auto& q : onboarding_questions())
      if (q.id == id) return q;
    ADD_FAILURE() << "no question " << id;
    return {};
  }
  test::Answer answer(const std::string& id, const std::string& value) {
    return call("onboarding_answer", {{"id", id}, {"value", value}});
  }
  // Gives null when the view lacks the question.
  json question_view(const test::Answer& r, const std::string& id) {
    for (const auto& q : r.value["questions"])
      if (q["id"] == id) return q;
    return json();
  }
};

TEST_F(OnboardingTest, TheContractHasItsEightQuestionsInOrder) {
  const auto questions = onboarding_questions();
  // Three parallel lists: position i in each describes the same question, so a mismatch shows
  // which property moved.
  std::vector<std::string> ids, kinds, scopes;
  for (const auto& q : questions) {
    ids.push_back(q.id);
    kinds.push_back(q.kind);
    scopes.push_back(q.scope);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"website", "role", "experience", "business", "audience", "goal", "frequency",
                                           "photos"}));
  EXPECT_EQ(kinds, (std::vector<std::string>{"url", "choice", "choice", "text", "text", "multi", "choice", "folder"}));
  EXPECT_EQ(scopes, (std::vector<std::string>{"brand", "person", "person", "brand", "brand", "brand", "brand", "brand"}));
  EXPECT_EQ(question("goal").options.size(), 4u);
  EXPECT_EQ(question("website").max, 400u);
  // A question without a limit has no max here, whereas its view writes 0.
  EXPECT_FALSE(question("role").max.has_value());
}

TEST_F(OnboardingTest, AnswersAreCheckedAndNormalised) {
  const std::string dir_path = (dir / "shoot").string();
  std::filesystem::create_directories(dir_path);
  // A photo folder is accepted once it is recorded as allowed in the workspace. The "elsewhere"
  // path below was not recorded and is refused.
  ASSERT_TRUE(workspace::insert_allowed_folder(*ws, dir_path, "shoot").has_value());
  struct Case {
    std::string id, given;
    std::optional<std::string> stored;  // none: invalid
  };
  const std::vector<Case> cases = {
      {"goal", " news , sales,, sales ", "sales,news"},
      {"goal", "", std::nullopt},
      {"goal", "sales,gold", std::nullopt},
      {"role", " owner ", "owner"},
      {"role", "Owner", std::nullopt},
      {"website", "shop.example.ir", "https://shop.example.ir"},
      {"website", "http://shop.example.ir/a?b=1", "http://shop.example.ir/a?b=1"},
      {"website", "https://.example.ir", std::nullopt},
      {"website", "example.ir.", std::nullopt},
      {"website", "localhost", std::nullopt},
      {"website", "ftp://example.ir", std::nullopt},
      {"website", "HTTPS://example.ir", std::nullopt},
      {"website", "shop example.ir", std::nullopt},
      {"website", std::string(398, 'a') + ".ir", std::nullopt},
      {"website", std::string(397, 'a') + ".ir", "https://" + std::string(397, 'a') + ".ir"},
      {"business", std::string(300, 'x'), std::string(300, 'x')},
      {"business", std::string(301, 'x'), std::nullopt},
      {"business", std::string(150, 'x') + "\u06A9", std::string(150, 'x') + "\u06A9"},
      {"business", "قهوه\tو نان", std::nullopt},
      {"business", "قهوه\nو نان", "قهوه\nو نان"},
      {"business", "   ", std::nullopt},
      {"photos", dir_path, dir_path},
      {"photos", (dir / "elsewhere").string(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + ": " + c.given);
    // The check returns the normal form without storing it, so the cases do not affect one
    // another.
    EXPECT_EQ(validate_onboarding_answer(*ws, question(c.id), c.given), c.stored);
  }
  // Option ids turn into their titles, and an id that is no longer an option is left out. Free
  // text is not split at its comma.
  EXPECT_EQ(answer_display_text(question("goal"), "sales,news"), "فروش بیشتر، اطلاع‌رسانی");
  EXPECT_EQ(answer_display_text(question("goal"), "sales,gone"), "فروش بیشتر");
  EXPECT_EQ(answer_display_text(question("business"), "x,y"), "x,y");
}

TEST_F(OnboardingTest, AnsweringAndSkippingMoveTheStates) {
  sign_in(false);
  test::Answer r = call("onboarding_view");
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value["total"], 8);
  EXPECT_EQ(r.value["open"], 8);
  EXPECT_EQ(r.value["offer"], true);
  EXPECT_EQ(question_view(r, "role")["max"], 0) << "max is always written";

  ASSERT_TRUE(call("onboarding_skip", {{"id", "role"}}).ok);
  // The second skip of the same question must not count twice: skipped stays 1.
  r = call("onboarding_skip", {{"id", "role"}});
  EXPECT_EQ(question_view(r, "role")["state"], "skipped");
  EXPECT_EQ(r.value["skipped"], 1);
  // Answering takes back the skip, both in the returned view and in the stored person record read
  // below.
  r = answer("role", "social");
  EXPECT_EQ(question_view(r, "role")["state"], "answered");
  EXPECT_EQ(question_view(r, "role")["answer"], "social");
  EXPECT_EQ(r.value["skipped"], 0);
  EXPECT_TRUE(load_onboarding_answers(*ws, "person").skipped.empty());
  // Skipping an answered question deletes the answer.
  r = call("onboarding_skip", {{"id", "role"}});
  EXPECT_EQ(question_view(r, "role")["answer"], "");
  EXPECT_FALSE(load_onboarding_answers(*ws, "person").values.contains("role"));

  // An id that no question has gives a different code from a value that the question does not
  // accept.
  EXPECT_EQ(code(answer("colour", "red")), "onboarding.unknown");
  EXPECT_EQ(code(answer("frequency", "weekly")), "onboarding.invalid");
  EXPECT_EQ(code(call("onboarding_skip", {{"id", "colour"}})), "onboarding.unknown");

  // The offer: gone once offered, and once nothing is open.
  ASSERT_TRUE(call("onboarding_offered").ok);
  // Seven questions are still open at this point, so it is the recorded offer that turns this off,
  // not a lack of questions.
  EXPECT_EQ(call("onboarding_view").value["offer"], false);
}

TEST_F(OnboardingTest, AnsweringAndSkippingStartATeamSync) {
  sign_in(false);
  run_background_syncs();
  // Counts requests for profile records in the fake cloud's journal, which serve as the visible
  // trace of a sync pass.
  const auto profile_lists = [this] {
    std::size_t n = 0;
    for (const auto& r : cloud.journal()) n += r.query.find("kind=profile") != std::string::npos;
    return n;
  };
  // Waits until at least n are seen but returns the actual count, so the caller's equality check
  // catches too many as well as a timeout with too few.
  const auto wait_lists = [&](std::size_t n) {
    testing_support::wait_until([&] { return profile_lists() >= n; });
    return profile_lists();
  };
  ASSERT_TRUE(answer("role", "social").ok);
  EXPECT_EQ(wait_lists(1), 1u);
  ASSERT_TRUE(call("onboarding_skip", {{"id", "goal"}}).ok);
  EXPECT_EQ(wait_lists(2), 2u);
  ASSERT_EQ(code(answer("colour", "red")), "onboarding.unknown");
  // The absence of a sync gives nothing to wait for, so a short pause lets an unwanted one reach
  // the journal.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(profile_lists(), 2u) << "a refused answer starts none";
}

TEST_F(OnboardingTest, NothingIsOfferedOnceEveryQuestionIsSettled) {
  sign_in(false);
  // A skip settles a question just as an answer does. The offer ends here although
  // onboarding_offered was never called.
  for (const auto& q : onboarding_questions()) ASSERT_TRUE(call("onboarding_skip", {{"id", q.id}}).ok) << q.id;
  const test::Answer r = call("onboarding_view");
  EXPECT_EQ(r.value["open"], 0);
  EXPECT_EQ(r.value["offer"], false);
}

TEST_F(OnboardingTest, WithoutABrandEveryQuestionIsOpenAndAnswersAreRefused) {
  // No one has signed in, so there is no scope to read answers from. The view still works and
  // shows all eight as open, while storing a brand answer is refused.
  const test::Answer r = call("onboarding_view");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value["open"], 8);
  EXPECT_EQ(r.value["offer"], false) << "no personal scope: nothing to offer";
  EXPECT_EQ(code(answer("business", "نان")), "auth.brand_unavailable");
  EXPECT_TRUE(call("onboarding_offered").ok) << "stores nothing, answers null";
}

TEST_F(OnboardingTest, TheAudienceFillsOnlyAnEmptySummaryOfAnEditor) {
  sign_in(false);
  // The answer itself is accepted; just the copy into the brand book needs the right to edit. The
  // summary stays empty, which leaves it free for the next step.
  ASSERT_TRUE(answer("audience", "دانشجوها").ok);
  EXPECT_EQ(brand_book_or_default(*ws, scope()).audience.summary, "") << "no brandbook.edit";
  EXPECT_EQ(event_count("brand-book-changed"), 0u);

  grant(true);
  // With the right granted and the summary still empty, the trimmed answer goes into the book and
  // the change is announced.
  ASSERT_TRUE(answer("audience", "  کارمندهای جوان محله  ").ok);
  EXPECT_EQ(brand_book_or_default(*ws, scope()).audience.summary, "کارمندهای جوان محله");
  EXPECT_TRUE(wait_events("brand-book-changed", 1));
  // The newest answer is stored as an answer, but the summary is no longer empty and keeps its
  // text.
  ASSERT_TRUE(answer("audience", "همه").ok);
  EXPECT_EQ(brand_book_or_default(*ws, scope()).audience.summary, "کارمندهای جوان محله") << "not overwritten";
  EXPECT_EQ(load_onboarding_answers(*ws, "brand").values.at("audience"), "همه");
}

TEST_F(OnboardingTest, BrandAnswersAreRememberedAndSuggestedFromTheBook) {
  sign_in(true);
  brand::BrandBook book = brand_book_or_default(*ws, scope());
  // The padding shows that a suggestion is trimmed before it is offered.
  book.voice.persona = "  کافهٔ محله  ";
  book.commerce.contact.website = "https://cafe.example.ir";
  auto committed = commit_brand_book(*ws, scope(), book, 0);
  ASSERT_TRUE(committed.has_value()) << ipc::ipc_error_code(committed.error());
  const test::Answer r = call("onboarding_view");
  EXPECT_EQ(question_view(r, "business")["suggest"], "کافهٔ محله");
  EXPECT_EQ(question_view(r, "website")["suggest"], "https://cafe.example.ir");
  EXPECT_EQ(question_view(r, "role")["suggest"], "") << "person questions get none";

  // Two answers to one question in a row: the loop below must find one memory entry, carrying the
  // title of the second option.
  ASSERT_TRUE(answer("goal", "news,sales").ok);
  ASSERT_TRUE(answer("goal", "known").ok);
  auto memory = workspace::recent_brand_memory(*ws, scope(), "decision", "onboarding", 20);
  ASSERT_TRUE(memory.has_value());
  int onboarding_facts = 0;
  for (const auto& e : *memory) {
    // The filter keeps entries of other origin out of the count, whatever the query returns.
    if (e.tag != "onboarding") continue;
    ++onboarding_facts;
    EXPECT_EQ(e.kind, "decision");
    EXPECT_EQ(e.text, question("goal").title_fa + " \u2190 دیده شدن برند");
  }
  EXPECT_EQ(onboarding_facts, 1) << "a later answer updates the same entry";

  ASSERT_TRUE(answer("role", "owner").ok);
  ASSERT_TRUE(answer("website", "cafe.example.ir").ok);
  const json summary = onboarding_for_assistant(*ws);
  EXPECT_EQ(summary["about_user"], json({{"role", "صاحب برند"}}));
  EXPECT_EQ(summary["brand_profile"], json({{"goal", "دیده شدن برند"}, {"website", "https://cafe.example.ir"}}));
  // Three of the eight questions are answered, goal, role and website, which leaves five. The
  // summary uses option titles rather than ids and separates the person from the brand.
  EXPECT_EQ(summary["unanswered"], 5);
}

TEST_F(OnboardingTest, TwoAnswersAtOnceBothStay) {
  sign_in(false);
  for (int round = 0; round < 5; ++round) {
    // Both threads change the same brand record. If each read it, added its own answer and wrote
    // it back without taking turns, the later write would drop the other's answer. Several rounds
    // give the overlap more chances to occur.
    std::thread a([&] { EXPECT_TRUE(apply_onboarding_answer(*ws, "business", "نان " + std::to_string(round)).has_value()); });
    std::thread b([&] { EXPECT_TRUE(apply_onboarding_answer(*ws, "frequency", "daily").has_value()); });
    a.join();
    b.join();
    const auto stored = load_onboarding_answers(*ws, "brand");
    EXPECT_TRUE(stored.values.contains("business") && stored.values.contains("frequency")) << round;
    // Takes frequency out again, so the next round has to store it anew instead of finding it from
    // this one.
    ASSERT_TRUE(apply_onboarding_answer(*ws, "frequency", std::nullopt).has_value());
  }
}

TEST_F(OnboardingTest, TeamDocumentsLeaveTheFolderOutAndTakeOnlyOurs) {
  sign_in(false);
  const std::string dir_path = (dir / "shoot").string();
  std::filesystem::create_directories(dir_path);
  ASSERT_TRUE(workspace::insert_allowed_folder(*ws, dir_path, "shoot").has_value());
  EXPECT_TRUE(onboarding_team_record(*ws).empty()) << "nothing to share yet";
  ASSERT_TRUE(answer("photos", dir_path).ok);
  // An answered folder counts as nothing to share: a record with no other content produces no
  // document at all.
  EXPECT_TRUE(onboarding_team_record(*ws).empty()) << "the folder never leaves the PC";
  ASSERT_TRUE(answer("business", "نان").ok);
  ASSERT_TRUE(call("onboarding_skip", {{"id", "goal"}}).ok);
  ASSERT_TRUE(answer("role", "creator").ok);
  // The brand document comes first, then the person's, whose id ends in the signed-in user name.
  // Both members are written even when empty, as the person's skipped list shows.
  const auto docs = onboarding_team_record(*ws);
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0].first, "brand");
  EXPECT_EQ(docs[0].second, json({{"answers", {{"business", "نان"}}}, {"skipped", {"goal"}}}));
  EXPECT_EQ(docs[1].first, "person-mina");
  EXPECT_EQ(docs[1].second, json({{"answers", {{"role", "creator"}}}, {"skipped", json::array()}}));

  // Pulled documents.
  struct Case {
    std::string name, id;
    json doc;
    // True means that the document was accepted, even if some of its entries were dropped.
    bool taken;
  };
  // The first three are refused whole: another person's id, or answers that are missing or not an
  // object. The last two are taken in part. The number 3 for experience, "hourly" for frequency
  // and the folder for photos are ignored, while valid answers replace local ones.
  const std::vector<Case> cases = {
      {"another person", "person-sara", {{"answers", {{"role", "owner"}}}}, false},
      {"no answers", "brand", {{"skipped", {"audience"}}}, false},
      {"answers not an object", "brand", {{"answers", json::array()}}, false},
      {"ours", "person-mina", {{"answers", {{"role", "owner"}, {"experience", 3}}}}, true},
      {"brand", "brand",
       {{"answers", {{"business", "قهوه"}, {"frequency", "hourly"}, {"photos", dir_path}, {"goal", "sales"}}},
        {"skipped", {"audience", "audience", "goal", "photos", 7}}},
       true},
  };
  // The cases run in order on one workspace, so the checks after the loop see the combined result.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_team_onboarding_record(*ws, c.id, c.doc), c.taken);
  }
  const auto person = load_onboarding_answers(*ws, "person");
  EXPECT_EQ(person.values.at("role"), "owner");
  EXPECT_FALSE(person.values.contains("experience"));
  const auto brand = load_onboarding_answers(*ws, "brand");
  EXPECT_EQ(brand.values.at("business"), "قهوه");
  EXPECT_EQ(brand.values.at("goal"), "sales");
  EXPECT_FALSE(brand.values.contains("frequency")) << "an invalid team answer is ignored";
  EXPECT_EQ(brand.values.at("photos"), dir_path) << "the local folder stays";
  // Traced: goal was skipped locally. The team list adds audience once despite the repeat, finds
  // goal already there, and loses photos as a folder and 7 as not a string.
  EXPECT_EQ(brand.skipped, (std::vector<std::string>{"goal", "audience"}))
      << "the stored skip stays; a team skip joins only for an unanswered, non-folder question";
}

}  // namespace
}  // namespace studio
