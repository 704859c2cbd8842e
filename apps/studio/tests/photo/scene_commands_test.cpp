// The home scene and desk companion commands against the fake cloud's scene side: the bodies sent,
// the checks that keep a request unsent, the lenient reading of the answers, and the companion
// change record's refusals.
#include <gtest/gtest.h>

#include "commands/photo/scene_commands.hpp"
#include "records/scene_records.hpp"
#include "testing/fake_scene.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;

// Each test builds its own fixture, so the fake scene, the command table and the request journal
// start fresh. The scene hangs on the cloud that the sign-in fixture owns, and a command called by
// name can be checked from three sides: its answer, the requests in the journal and the state the
// scene holds afterwards.
class SceneCommands : public test::SignInFixture {
 protected:
  SceneCommands() {
    table.begin_module("scene");
    register_scene_commands(table);
  }
  // The scene requests after the last clear.
  std::vector<testing_support::CloudRequest> sent() {
    std::vector<testing_support::CloudRequest> out;
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. Requests to other paths are left out and do not disturb the counts in the tests.
    for (auto& r : cloud.journal())
      if (r.path.rfind("/api/me/", 0) == 0) out.push_back(std::move(r));
    return out;
  }
  testing_support::FakeScene scene{cloud};
};

// The rows run in order against one scene, so later rows build on earlier ones and the checks
// after the loop see the sum of all of them. Moving or adding a pet_set row can change what those
// last checks must expect.
TEST_F(SceneCommands, ChangesAreSentWithOnlyTheirMembersInOrder) {
  sign_in_and_select();
  struct Row {
    std::string command;
    json args;
    std::string method, path, body;
  } rows[] = {
      {"pet_set", {{"change", {{"name", "  Mina \t  Fox  "}}}}, "PUT", "/api/me/care/pet", R"({"name":"Mina Fox"})"},
      {"pet_set", {{"change", {{"collapsed", true}}}}, "PUT", "/api/me/care/pet", R"({"collapsed":true})"},
      {"pet_set", {{"change", {{"collapsed", false}, {"on", nullptr}}}}, "PUT", "/api/me/care/pet", R"({"collapsed":false})"},
      {"pet_set",
       {{"change", {{"corner", "top-end"}, {"collapsed", false}, {"name", "روباه"}, {"look", "fox"}, {"on", false}}}},
       "PUT", "/api/me/care/pet", R"({"on":false,"look":"fox","name":"روباه","corner":"top-end","collapsed":false})"},
      {"pet_set", {{"change", json::array({true, nullptr, nullptr, "bottom-end", nullptr})}}, "PUT", "/api/me/care/pet",
       R"({"on":true,"corner":"bottom-end"})"},
      {"scene_set_choice", {{"scene", "never"}}, "PUT", "/api/me/care/scene", R"({"scene":"never"})"},
      {"scene_mark", {{"id", "m-1:a_b.c"}, {"action", "acted"}}, "POST", "/api/me/care/m-1:a_b.c/acted", "{}"},
      {"pet_get", json::object(), "GET", "/api/me/care/pet", ""},
      {"scene_choice", json::object(), "GET", "/api/me/care/scene", ""},
      {"scene_today", json::object(), "GET", "/api/me/secretary/today", ""},
  };
  for (const Row& r : rows) {
    // Cleared for each row, so that the count of one below means this command alone and not the
    // sign-in or the row before.
    cloud.clear_journal();
    const auto answer = call(r.command, r.args);
    EXPECT_TRUE(answer.ok) << r.command << " " << answer.value;
    const auto requests = sent();
    // Stops the test here on a wrong count, because the next lines index the first request.
    ASSERT_EQ(requests.size(), 1u) << r.command << " " << r.args;
    EXPECT_EQ(requests[0].method, r.method) << r.args;
    EXPECT_EQ(requests[0].path, r.path) << r.args;
    // Compared as text, so member order counts. The json argument keeps its keys sorted
    // (collapsed, corner, look, name, on), yet the body must read on, look, name, corner,
    // collapsed; passing the argument straight through would fail. A null member must be absent
    // from the body, not written as null.
    EXPECT_EQ(requests[0].body, r.body) << r.args;
    if (!r.body.empty()) {
      EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    }
  }
  // The name still comes from the fourth row, since the fifth sends only on and corner. The corner
  // moved from top-end to bottom-end. A change therefore leaves the members it does not carry as
  // they were.
  EXPECT_EQ(scene.pet()["name"], "روباه");
  EXPECT_EQ(scene.pet()["corner"], "bottom-end");
  EXPECT_EQ(scene.scene(), "never");
  ASSERT_EQ(scene.marks().size(), 1u);
  EXPECT_EQ(scene.marks()[0], (std::pair<std::string, std::string>{"m-1:a_b.c", "acted"}));
}

TEST_F(SceneCommands, ABrokenArgumentIsNotSent) {
  sign_in_and_select();
  // Thirty characters as typed: the outer blanks go, the inner run of three becomes one, and 12 +
  // 1 + 12 = 25 remains, one above the limit of 24. The length has to be taken after the blanks
  // are folded.
  const std::string name25 = "  " + std::string(12, 'a') + "   " + std::string(12, 'b') + " ";  // 25 once joined
  struct Row {
    std::string command;
    json args;
  } rows[] = {
      {"pet_set", {{"change", {{"name", name25}}}}},
      {"pet_set", {{"change", {{"name", std::string(25, 'x')}}}}},
      {"pet_set", {{"change", json::object()}}},
      {"pet_set", {{"change", {{"on", nullptr}, {"look", nullptr}}}}},
      {"pet_set", {{"change", {{"look", "cat"}}}}},
      {"pet_set", {{"change", {{"corner", "middle"}}}}},
      {"pet_set", {{"change", {{"corner", "Top-End"}}}}},
      {"scene_set_choice", {{"scene", "weekly"}}},
      {"scene_set_choice", {{"scene", ""}}},
      {"scene_mark", {{"id", ".."}, {"action", "acted"}}},
      {"scene_mark", {{"id", "m/1"}, {"action", "acted"}}},
      {"scene_mark", {{"id", ""}, {"action", "shown"}}},
      {"scene_mark", {{"id", std::string(101, 'm')}, {"action", "shown"}}},
      {"scene_mark", {{"id", "m-1"}, {"action", "seen"}}},
  };
  // Drops the sign-in traffic once before the loop; the single empty check after it then covers
  // all the rows together.
  cloud.clear_journal();
  // One code stands for each refused value here: a long name, a change with nothing in it, an
  // unknown word, wrong letter case, or an id that is empty, over 100 characters, or holds a slash
  // or just two dots.
  for (const Row& r : rows) EXPECT_EQ(code(call(r.command, r.args)), "server.invalid_origin") << r.command << " " << r.args;
  EXPECT_TRUE(sent().empty());
  // Exactly 24 characters once normalised is sent.
  EXPECT_TRUE(call("pet_set", {{"change", {{"name", std::string(24, 'n') + "   "}}}}).ok);
  // A record that does not read is the shell's argument error, also unsent.
  cloud.clear_journal();
  // The number 1 is not taken as a boolean, so the record fails to read before the command's own
  // checks run. Only the failure is asserted, not a code.
  EXPECT_FALSE(call("pet_set", {{"change", {{"on", 1}}}}).ok);
  EXPECT_TRUE(sent().empty());
}

TEST_F(SceneCommands, AnswersAreReadLeniently) {
  sign_in_and_select();
  // An object without members is a valid answer, and each member then takes its default.
  cloud.answer("GET", "/api/me/care/pet", 200, "{}");
  const auto empty = call("pet_get");
  ASSERT_TRUE(empty.ok) << empty.value;
  EXPECT_EQ(empty.value, json::parse(R"({"on":true,"look":"fox","name":"","corner":"bottom-start","collapsed":false,
                                         "looks":[],"corners":[]})"));

  // Each member is judged alone, so a bad one falls back to its default without spoiling its
  // neighbours: the text "yes" gives on = true, "cat" gives "fox", "middle" gives "bottom-start",
  // while collapsed is kept. The two lists lose their unknown entries instead of being replaced.
  cloud.answer("PUT", "/api/me/care/pet", 200,
               R"({"on":"yes","look":"cat","name":"  a   b ","corner":"middle","collapsed":true,
                   "looks":["fox","cat"],"corners":["top-end","left"]})");
  const auto odd = call("pet_set", {{"change", {{"collapsed", true}}}});
  ASSERT_TRUE(odd.ok) << odd.value;
  EXPECT_EQ(odd.value, json::parse(R"({"on":true,"look":"fox","name":"a b","corner":"bottom-start","collapsed":true,
                                       "looks":["fox"],"corners":["top-end"]})"));

  // The unknown "weekly" becomes "daily" as the current choice and simply disappears from the list
  // of choices.
  cloud.answer("GET", "/api/me/care/scene", 200, R"({"scene":"weekly","choices":["never","weekly","daily"]})");
  const auto choice = call("scene_choice");
  ASSERT_TRUE(choice.ok) << choice.value;
  EXPECT_EQ(choice.value, json::parse(R"({"scene":"daily","choices":["never","daily"]})"));

  // Leniency ends at the outer shape: an array where an object belongs is an error for the whole
  // answer, even though an empty object would read as defaults.
  for (const std::string path : {"/api/me/care/pet", "/api/me/care/scene", "/api/me/secretary/today"})
    cloud.answer("GET", path, 200, "[]");
  for (const std::string command : {"pet_get", "scene_choice", "scene_today"})
    EXPECT_EQ(code(call(command)), "server.invalid_response") << command;
}

TEST_F(SceneCommands, TheDaysSceneKeepsItsLimits) {
  sign_in_and_select();
  json moments = json::array();
  for (int i = 0; i < 30; ++i) moments.push_back({{"id", "m-" + std::to_string(i)}, {"title", "لحظه"}});
  json notices = json::array();
  // The cap of ten is applied before entries without an id are dropped, which leaves n-8 and n-9.
  // Filtering first would let four through and fail the size check below.
  for (int i = 0; i < 12; ++i) {
    json n = {{"title", "پیام"}};
    if (i >= 8) n["id"] = "n-" + std::to_string(i);  // only 8..11 read; 10 and 11 lie beyond the first ten
    notices.push_back(n);
  }
  // Out-of-range values settle instead of failing. Unread -3 and 2.5 both give 0, so a fraction is
  // not rounded; "afternoon" becomes "day"; a "yes" for first counts as false; gone_days of -1
  // becomes null, and a waiting count of -4 becomes 0.
  struct Row {
    json unread, greeting, tickets;
    std::int64_t want_unread;
    json want_greeting;
    std::int64_t want_waiting;
  } rows[] = {
      {-3, {{"part", "afternoon"}, {"first", true}, {"gone_days", 7}}, {{"waiting_customer", 2}}, 0,
       {{"part", "day"}, {"first", true}, {"gone_days", 7}}, 2},
      {2.5, {{"part", "night"}, {"first", "yes"}, {"gone_days", -1}}, {{"waiting_customer", -4}}, 0,
       {{"part", "night"}, {"first", false}, {"gone_days", nullptr}}, 0},
      {4, nullptr, nullptr, 4, {{"part", "day"}, {"first", false}, {"gone_days", nullptr}}, 0},
  };
  for (const Row& r : rows) {
    // The second brand has no id and must vanish, and the first one's 130 percent must come back
    // as 100.
    json today = {{"moments", moments}, {"notices", notices}, {"unread", r.unread}, {"scene", "important"},
                  {"brands", json::array({{{"id", "b1"}, {"name", "کافه"}, {"used_pct", 130}}, {{"name", "بی‌شناسه"}}})}};
    // A null in the row means the member is left out of the answer altogether, so the last row
    // tests absence and not an explicit null.
    if (!r.greeting.is_null()) today["greeting"] = r.greeting;
    if (!r.tickets.is_null()) today["tickets"] = r.tickets;
    scene.set_today(today);
    const auto answer = call("scene_today");
    ASSERT_TRUE(answer.ok) << answer.value;
    const json& v = answer.value;
    // Thirty moments go in and the first twenty stay, so the last one kept is m-19.
    ASSERT_EQ(v["moments"].size(), 20u);
    EXPECT_EQ(v["moments"][19]["id"], "m-19");
    ASSERT_EQ(v["notices"].size(), 2u);
    EXPECT_EQ(v["notices"][1]["id"], "n-9");
    EXPECT_EQ(v["unread"], r.want_unread) << r.unread;
    EXPECT_EQ(v["greeting"], r.want_greeting) << r.greeting;
    EXPECT_EQ(v["waiting_customer"], r.want_waiting) << r.tickets;
    EXPECT_EQ(v["scene"], "important");
    ASSERT_EQ(v["brands"].size(), 1u);
    EXPECT_EQ(v["brands"][0]["used_pct"], 100);
  }
}

TEST_F(SceneCommands, CloudFailuresKeepTheirKinds) {
  // No session at all, then the service's own failures.
  EXPECT_NE(code(call("pet_get")), "ok");
  // Without a session the command fails before any scene request leaves.
  EXPECT_TRUE(sent().empty());
  sign_in_and_select();
  // A 503 reads as a general server error, while the 403 below keeps its own kind.
  cloud.add_fault("/api/me/secretary/today", status_fault(503), 1);
  EXPECT_EQ(code(call("scene_today")), "server.error");
  cloud.add_fault("/api/me/care/pet", status_fault(403), 1);
  EXPECT_EQ(code(call("pet_set", {{"change", {{"on", false}}}})), "server.forbidden");
  // The refused write must not have reached the scene's state, so on still has its starting value.
  EXPECT_EQ(scene.pet()["on"], true);
}

// A change reads from an object or from an array of exactly five positions: on, look, name,
// corner, collapsed. Four or six elements are refused even when all are null. Unknown object
// members are skipped, nested values included, and null counts as absent.
TEST(PetChangeRecord, RefusesWhatIsNotAChange) {
  struct Row {
    std::string text;
    bool reads;
    studio::PetChange want;
  } rows[] = {
      {"{}", true, {}},
      {R"({"on":null})", true, {}},
      {R"({"on":1})", false, {}},
      {R"({"name":7})", false, {}},
      {"[null,null,null,null]", false, {}},
      {"[null,null,null,null,null]", true, {}},
      {"[null,null,null,null,null,null]", false, {}},
      {R"([false,"fox",null,null,true])", true, {false, "fox", std::nullopt, std::nullopt, true}},
      {R"({"corner":"top-start","extra":{"a":[1]},"more":[{}]})", true, {std::nullopt, std::nullopt, std::nullopt, "top-start", std::nullopt}},
      {"null", false, {}},
      {R"("on")", false, {}},
      {"true", false, {}},
  };
  for (const Row& r : rows) {
    const auto read = pjson::from_text<PetChange>(r.text);
    EXPECT_EQ(read.has_value(), r.reads) << r.text;
    // The wanted record means something only for rows that should read; a wrong outcome was
    // already reported on the line above.
    if (read && r.reads) {
      EXPECT_EQ(*read, r.want) << r.text;
    }
  }
  // Absent members are not written, not even as null. An empty change is a valid record, and it is
  // the pet_set command that declines to send it.
  EXPECT_EQ(pjson::to_text(PetChange{}), "{}");
}

}  // namespace
}  // namespace studio
