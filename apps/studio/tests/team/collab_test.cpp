// The collaboration commands, the activity log and the social accounts against the stateful
// collaboration side of the fake cloud.
#include <gtest/gtest.h>

#include "commands/team/activity_commands.hpp"
#include "commands/team/collab_commands.hpp"
#include "commands/team/inbox_commands.hpp"
#include "testing/fake_team.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::Answer;

// Builds text whose character and byte counts differ: the letter takes two bytes in UTF-8, so
// persian(60) is 60 characters but 120 bytes. This tells limits on characters from limits on
// bytes.
std::string persian(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "پ";
  return s;
}

// Adds the collaboration, activity and inbox commands to the sign-in fixture, along with a fake
// that remembers comments, tasks, locks and flows between calls. Tests can therefore write through
// one command and read the result through another.
class CollabTest : public test::SignInFixture {
 protected:
  CollabTest() {
    table.begin_module("collab");
    register_collab_commands(table);
    table.begin_module("activity");
    register_activity_commands(table);
    table.begin_module("inbox");
    register_inbox_commands(table);
  }
  void SetUp() override {
    sign_in_and_select();
    // Drops the requests of the sign-in itself, so that the first journal entry belongs to the
    // test. Should the sign-in fail fatally, googletest skips the test body.
    cloud.clear_journal();
  }
  // Leaves out the session checks that commands make before their own request, so at(0) is the
  // first request a command was called for.
  std::vector<testing_support::CloudRequest> after_session() {
    std::vector<testing_support::CloudRequest> out;
    for (const auto& r : cloud.journal())
      if (r.path != "/api/session") out.push_back(r);
    return out;
  }
  // Returns the first match since the journal was last cleared, so clear it before the call under
  // test or an older body comes back. With no match the text is empty, and json::parse would throw
  // on it.
  std::string body_of(const std::string& method) {
    for (const auto& r : after_session())
      if (r.method == method) return r.body;
    return "";
  }
  // Creates a task and returns the service's answer. Members of `extra` are merged last and so win
  // over the title given here.
  json task(const std::string& title, json extra = json::object()) {
    json request = {{"title", title}};
    request.update(extra);
    const Answer r = call("collab_task_create", {{"request", request}});
    EXPECT_TRUE(r.ok) << r.value;
    return r.value;
  }

  // Declared in the derived class, so the cloud it attaches to is already running.
  testing_support::FakeCollab collab{cloud};
};

const json kTaskRef = {{"object_type", "task"}, {"object_id", "task-1"}};

// Refused arguments answer "server.invalid_origin" after the session check and send nothing more.
TEST_F(CollabTest, RefusedArgumentsSendNothing) {
  // One more than the 20 mentions that CommentBodiesAndMentions shows being accepted.
  json mentions21 = json::array();
  for (int i = 0; i < 21; ++i) mentions21.push_back("u" + std::to_string(i));
  // One more than the 12 steps that the workflow test saves.
  json steps13 = json::array();
  for (int i = 0; i < 13; ++i) steps13.push_back({{"title", "s"}, {"assignee_kind", "user"}, {"assignee", "u"}, {"approval", false}});
  const json step = {{"title", "s"}, {"assignee_kind", "user"}, {"assignee", "u"}, {"approval", false}};
  json ids201 = json::array();
  for (int i = 0; i < 201; ++i) ids201.push_back("n" + std::to_string(i));
  // Most rows break one rule and are otherwise well formed, so the refusal can be put down to that
  // rule. Lengths count before trimming: a body of a space, 1999 letters and a space is 2001
  // characters and is refused, though it would trim to 1999, while 2000 letters alone are accepted
  // in CommentBodiesAndMentions. The names "." and ".." are refused as ids, as are ids with a
  // slash or a space.
  const struct {
    const char* command;
    json args;
  } cases[] = {
      {"collab_lock_take", {{"request", {{"object_type", "Brand_book"}, {"object_id", "x"}}}}},
      {"collab_lock_take", {{"request", {{"object_type", "brand-book"}, {"object_id", "x"}}}}},
      {"collab_here", {{"request", {{"object_type", "task"}, {"object_id", std::string(101, 'a')}}}}},
      {"collab_leave", {{"request", {{"object_type", "task"}, {"object_id", ".."}}}}},
      {"collab_lock_of", {{"request", {{"object_type", "task"}, {"object_id", "."}}}}},
      {"collab_comments", {{"request", {{"object_type", "Task"}, {"object_id", "t"}}}}},
      {"collab_comment_add", {{"request", {{"object_type", "task"}, {"object_id", "t"}, {"body", " \n \n"}}}}},
      {"collab_comment_add",
       {{"request", {{"object_type", "task"}, {"object_id", "t"}, {"body", " " + persian(1999) + " "}}}}},
      {"collab_comment_add", {{"request", {{"object_type", "task"}, {"object_id", "t"}, {"body", "b"}, {"mentions", mentions21}}}}},
      {"collab_comment_add", {{"request", {{"object_type", "task"}, {"object_id", "t"}, {"body", "b"}, {"mentions", {"a/b"}}}}}},
      {"collab_comment_add", {{"request", {{"object_type", "task"}, {"object_id", "t"}, {"body", "b"}, {"kind", "Comment"}}}}},
      {"collab_comment_edit", {{"request", {{"object_type", "task"}, {"object_id", "t"}, {"id", "c1"}, {"body", ""}}}}},
      {"collab_comment_edit", {{"request", {{"object_type", "task"}, {"object_id", "t"}, {"id", ".."}}}}},
      {"collab_comment_edit", {{"request", {{"object_type", "Task"}, {"object_id", "t"}, {"id", "c1"}, {"body", nullptr}}}}},
      {"collab_notifications_read", {{"request", {{"ids", ids201}}}}},
      {"collab_notifications_read", {{"request", {{"ids", {"a b"}}}}}},
      {"collab_template_save", {{"request", {{"name", "n"}, {"steps", json::array()}}}}},
      {"collab_template_save", {{"request", {{"name", "n"}, {"steps", steps13}}}}},
      {"collab_template_save", {{"request", {{"name", "  "}, {"steps", {step}}}}}},
      {"collab_template_save", {{"request", {{"name", " " + std::string(200, 'n')}, {"steps", {step}}}}}},
      {"collab_template_save", {{"request", {{"id", ""}, {"name", "n"}, {"steps", {step}}}}}},
      {"collab_flow_start", {{"request", {{"template_id", "w1"}, {"subject_type", "Product"}, {"subject_id", "p"}}}}},
      {"collab_flow_start", {{"request", {{"template_id", "w1"}, {"subject_type", "product"}, {"subject_id", ""}}}}},
      {"collab_flow_cancel", {{"id", "a/b"}}},
      {"collab_task_list_create", {{"request", {{"title", "t"}, {"kind", ""}}}}},
      {"collab_task_list_create", {{"request", {{"title", "t"}, {"kind", "Board"}}}}},
      {"collab_task_list_create", {{"request", {{"title", " " + std::string(200, 't')}}}}},
      {"collab_tasks", {{"query", {{"assignee", persian(60)}}}}},
      {"collab_task_create", {{"request", {{"title", "   "}}}}},
      {"collab_task_create", {{"request", {{"title", "t"}, {"kind", "approval"}, {"assignee_kind", "assistant"}}}}},
      {"collab_task_create", {{"request", {{"title", "t"}, {"kind", "approval"}}}}},
      {"collab_task_create", {{"request", {{"title", "t"}, {"object_type", "product"}, {"object_id", ""}}}}},
      {"collab_task_change", {{"request", {{"id", "t1"}, {"change", {{"expected_revision", 0}}}}}}},
      {"collab_task_change", {{"request", {{"id", "t1"}, {"change", {{"expected_revision", 1}, {"status", "Done"}}}}}}},
      {"collab_task_change", {{"request", {{"id", "t1"}, {"change", {{"expected_revision", 1}, {"assignee_kind", "bot"}}}}}}},
      {"collab_task_lease", {{"id", "."}}},
      {"connection_begin", {{"request", {{"platform", "Instagram"}}}}},
      {"connection_begin", {{"request", {{"platform", "tiktok"}}}}},
      {"connection_begin", {{"request", {{"platform", "x"}, {"expected_username", std::string(101, 'u')}}}}},
      {"connection_begin", {{"request", {{"platform", "x"}, {"account_id", "a b"}}}}},
      {"connection_status", {{"attemptId", ".."}}},
      {"activity_list", {{"query", {{"action", std::string(101, 'a')}}}}},
  };
  for (const auto& c : cases) {
    // Each row starts with an empty journal, so a request sent by one row is not blamed on the
    // next.
    cloud.clear_journal();
    const Answer r = call(c.command, c.args);
    EXPECT_EQ(code(r), "server.invalid_origin") << c.command << " " << c.args.dump().substr(0, 200);
    // The streamed part runs only when the check fails, which is when the list has a front element
    // to name.
    EXPECT_TRUE(after_session().empty()) << c.command << " sent " << after_session().front().path;
  }
  // The refused connection_begin rows must not have reached the browser either.
  EXPECT_TRUE(opener->opened.empty());
}

// The collaboration table differs from the base table in two rows.
TEST_F(CollabTest, CollaborationKindTable) {
  // The same status can mean different things by command and by the code in the body. A 409 is
  // "collab.locked" with locked_by_other but "collab.changed" with revision_conflict, and a 404 is
  // "collab.changed" for comments but "server.failed" for the inbox.
  const struct {
    const char* command;
    json args;
    std::string path;
    int status;
    std::optional<std::string> code;
    const char* expected;
  } cases[] = {
      {"collab_comments", {{"request", kTaskRef}}, "/api/t/t1/businesses/b1/comments", 404, "not_found", "collab.changed"},
      {"collab_comments", {{"request", kTaskRef}}, "/api/t/t1/businesses/b1/comments", 422, std::nullopt, "collab.refused"},
      {"collab_lock_take", {{"request", kTaskRef}}, "/api/t/t1/businesses/b1/locks", 409, "locked_by_other", "collab.locked"},
      {"collab_task_lists", json::object(), "/api/t/t1/businesses/b1/task-lists", 410, std::nullopt, "team.not_found"},
      {"collab_task_change", {{"request", {{"id", "t9"}, {"change", {{"expected_revision", 1}}}}}},
       "/api/t/t1/businesses/b1/tasks/t9", 409, "revision_conflict", "collab.changed"},
      // The other cloud commands keep the base table.
      {"inbox_list", json::object(), "/api/t/t1/marketing/v1/inbox", 404, "not_found", "server.failed"},
      {"activity_verify", json::object(), "/api/t/t1/audit/verify", 422, std::nullopt, "server.failed"},
      {"activity_list", {{"query", json::object()}}, "/api/t/t1/audit", 403, std::nullopt, "server.forbidden"},
  };
  for (const auto& c : cases) {
    // The first two rows put faults on the same path, so the 404 has to be removed before the 422
    // can be seen.
    cloud.clear_faults();
    testing_support::CloudFault f = status_fault(c.status);
    // An absent code leaves the status alone to decide the result.
    f.code = c.code;
    cloud.add_fault(c.path, f);
    EXPECT_EQ(code(call(c.command, c.args)), c.expected) << c.command << " " << c.status;
  }
}

// Follows comments from creation through edit to deletion, checking both what is sent and the list
// that comes back. The steps build on each other, since the edit and the delete use the first
// comment made here.
TEST_F(CollabTest, CommentBodiesAndMentions) {
  // Exactly 2000 letters pass although they take 4000 bytes, so the limit counts characters. In
  // the second row the outer blanks and the last line break go, while the line break between the
  // words stays.
  const struct {
    json request;
    std::string body;  // the body sent
  } cases[] = {
      {{{"object_type", "task"}, {"object_id", "t"}, {"body", persian(2000)}}, persian(2000)},
      {{{"object_type", "task"}, {"object_id", "t"}, {"body", "  سلام\nدنیا \n"}}, "سلام\nدنیا"},
  };
  for (const auto& c : cases) {
    cloud.clear_journal();
    const Answer r = call("collab_comment_add", {{"request", c.request}});
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(json::parse(body_of("POST"))["body"], c.body);
  }
  // Twenty mentions are accepted and must arrive complete and in the order given.
  json mentions = json::array();
  for (int i = 0; i < 20; ++i) mentions.push_back("u-" + std::to_string(i));
  cloud.clear_journal();
  ASSERT_TRUE(call("collab_comment_add", {{"request", {{"object_type", "brand_book"}, {"object_id", "b1"}, {"body", "x"}, {"mentions", mentions}}}}).ok);
  EXPECT_EQ(json::parse(body_of("POST"))["mentions"], mentions);
  // The request named no kind, so the command filled in "comment".
  EXPECT_EQ(json::parse(body_of("POST"))["kind"], "comment");
  // The answer is the object's list, read again.
  const Answer list = call("collab_comments", {{"request", {{"object_type", "task"}, {"object_id", "t"}}}});
  // Three comments were added, but the third belongs to the brand book, so the task's own list has
  // two.
  ASSERT_EQ(list.value["items"].size(), 2u);
  EXPECT_TRUE(list.value["can_note"].get<bool>());
  // An unedited comment has null here, not zero or a missing member.
  EXPECT_TRUE(list.value["items"][0]["edited"].is_null());

  // An edit sends the trimmed body; a null body deletes without a body.
  const std::string id = list.value["items"][0]["id"];
  cloud.clear_journal();
  const Answer edited = call("collab_comment_edit", {{"request", {{"object_type", "task"}, {"object_id", "t"}, {"id", id}, {"body", " نو "}}}});
  ASSERT_TRUE(edited.ok) << edited.value;
  // Compared as text, which also shows that nothing besides the body is sent.
  EXPECT_EQ(body_of("PATCH"), R"({"body":"نو"})");
  EXPECT_EQ(edited.value["items"][0]["body"], "نو");
  cloud.clear_journal();
  const Answer deleted = call("collab_comment_edit", {{"request", {{"object_type", "task"}, {"object_id", "t"}, {"id", id}, {"body", nullptr}}}});
  ASSERT_TRUE(deleted.ok) << deleted.value;
  // The delete is the first request; reading the list again comes after it, which is why the
  // position is checked and not just the presence.
  ASSERT_EQ(after_session().at(0).method, "DELETE");
  EXPECT_TRUE(after_session().at(0).body.empty());
  // Two comments less the deleted one.
  EXPECT_EQ(deleted.value["items"].size(), 1u);
}

// Starts with two unread notifications and marks them in two steps, so the count goes from 2 to 1
// to 0.
TEST_F(CollabTest, NotificationsAreReadAndTheCountEmitted) {
  const std::string first = collab.add_notification("کار تازه");
  collab.add_notification("نظر تازه");
  const Answer unread = call("collab_notifications", {{"unreadOnly", true}});
  ASSERT_TRUE(unread.ok) << unread.value;
  EXPECT_EQ(unread.value["unread"], 2);
  const Answer after = call("collab_notifications_read", {{"request", {{"ids", {first}}}}});
  ASSERT_TRUE(after.ok) << after.value;
  EXPECT_EQ(after.value["items"].size(), 2u) << "the list after a mark holds read ones too";
  EXPECT_EQ(after.value["unread"], 1);
  // The request left out `all`, and the body still carries it as false. The id is the one the fake
  // gave its first notification.
  EXPECT_EQ(body_of("POST"), R"({"ids":["note-1"],"all":false})");
  ASSERT_TRUE(call("collab_notifications_read", {{"request", {{"all", true}}}}).ok);
  // Collects the payloads in the order they were emitted. The plain listing above saw 2 unread,
  // and no 2 is expected here, so reading the list emits nothing; the two marks emit 1 and then 0.
  std::vector<json> counts;
  for (const auto& [event, payload] : app.events_snapshot())
    if (event == "collab-notifications") counts.push_back(payload);
  EXPECT_EQ(counts, (std::vector<json>{1, 0}));
  // An empty mark is sent all the same.
  cloud.clear_journal();
  ASSERT_TRUE(call("collab_notifications_read", {{"request", json::object()}}).ok);
  EXPECT_EQ(body_of("POST"), R"({"ids":[],"all":false})");
}

// Takes tasks through creation, change, a stale change, a lease and a filtered listing. The tasks
// stay in the fake for the whole test, and the last count depends on how many were made.
TEST_F(CollabTest, TasksAreCreatedChangedAndLeased) {
  // Creation corrects values where it can: priority 7 becomes 3, -2 becomes 0, and a missing one
  // becomes 1. A list id with a space is dropped, not refused. An object id is sent unchecked as
  // long as the object type is empty; with a type given, RefusedArgumentsSendNothing shows an
  // empty id being refused.
  const struct {
    json extra;
    json sent;  // members of the body checked
  } creates[] = {
      {{{"priority", 7}}, {{"priority", 3}, {"kind", "task"}, {"assignee_kind", "none"}}},
      {{{"priority", -2}}, {{"priority", 0}}},
      {json::object(), {{"priority", 1}}},
      {{{"kind", "approval"}, {"assignee_kind", "role"}, {"assignee", "owner"}}, {{"kind", "approval"}}},
      {{{"list_id", "has space"}}, {{"title", "t"}}},
      {{{"object_id", "anything/at all"}}, {{"object_type", ""}, {"object_id", "anything/at all"}}},
  };
  for (const auto& c : creates) {
    cloud.clear_journal();
    // The blanks around the title are there for the row that expects "t" to be sent.
    task(" t ", c.extra);
    const json body = json::parse(body_of("POST"));
    // Just the members named in the row are compared, so each row can stay with the rule it is
    // about.
    for (const auto& [k, v] : c.sent.items()) EXPECT_EQ(body[k], v) << k << " " << c.extra;
    // True for the row with the bad list id as well as for those that gave none: the member is
    // left out, not sent as null or empty.
    EXPECT_FALSE(body.contains("list_id")) << c.extra;
    EXPECT_FALSE(body.contains("due"));
  }
  const json created = task("نوشتن متن", {{"due", 1742600000.5}});
  EXPECT_EQ(created["revision"], 1);
  // The half second survives the trip, so due times are not rounded to whole seconds.
  EXPECT_EQ(created["due"], 1742600000.5);

  // The change is sent with its members in order, only those given, clear_due always.
  cloud.clear_journal();
  // Unlike creation, a change sends priority 7 as it is. The members are given here in another
  // order than they are expected in below.
  const Answer changed = call("collab_task_change", {{"request", {{"id", created["id"]}, {"change", {{"expected_revision", 1}, {"assignee", "u-sara"}, {"priority", 7}, {"status", "doing"}, {"clear_due", true}}}}}});
  ASSERT_TRUE(changed.ok) << changed.value;
  // A text comparison, because comparing parsed JSON objects would not notice a different member
  // order.
  EXPECT_EQ(body_of("PATCH"), R"({"expected_revision":1,"status":"doing","priority":7,"clear_due":true,"assignee":"u-sara"})");
  // The accepted change moved the revision from 1 to 2, so the next change has to expect 2.
  EXPECT_EQ(changed.value["revision"], 2);
  EXPECT_TRUE(changed.value["due"].is_null());
  cloud.clear_journal();
  // The answer is not looked at; what counts is that a change with nothing to change is still
  // sent, with clear_due written out as false.
  call("collab_task_change", {{"request", {{"id", created["id"]}, {"change", {{"expected_revision", 2}}}}}});
  EXPECT_EQ(body_of("PATCH"), R"({"expected_revision":2,"clear_due":false})");
  // A stale revision.
  EXPECT_EQ(code(call("collab_task_change", {{"request", {{"id", created["id"]}, {"change", {{"expected_revision", 1}}}}}})),
            "collab.changed");
  // Fractions and a null clear_due are argument errors.
  EXPECT_FALSE(call("collab_task_change", {{"request", {{"id", "t"}, {"change", {{"expected_revision", 1.5}}}}}}).value.is_object());
  EXPECT_FALSE(call("collab_task_change", {{"request", {{"id", "t"}, {"change", {{"expected_revision", 1}, {"clear_due", nullptr}}}}}}).value.is_object());

  const Answer leased = call("collab_task_lease", {{"id", created["id"]}});
  ASSERT_TRUE(leased.ok) << leased.value;
  // The lease goes to the signed-in user without the request naming anyone.
  EXPECT_EQ(leased.value["lease_by"], "mina");
  EXPECT_TRUE(leased.value["lease_until"].is_number());

  // Filters: a 100-character filter is sent; the list keeps the service's order.
  cloud.clear_journal();
  const Answer open = call("collab_tasks", {{"query", {{"status", "open"}, {"object_id", std::string(100, 'o')}}}});
  ASSERT_TRUE(open.ok) << open.value;
  // A value of exactly 100 characters passes, and filters that were not given do not appear in the
  // query.
  EXPECT_EQ(after_session().at(0).query, "status=open&object_id=" + std::string(100, 'o'));
  const Answer all = call("collab_tasks", {{"query", json::object()}});
  // Six tasks from the table above plus the one with a due time.
  EXPECT_EQ(all.value.size(), 7u);
}

TEST_F(CollabTest, TaskListRules) {
  ASSERT_TRUE(call("collab_task_list_create", {{"request", {{"title", " کارهای هفته "}}}}).ok);
  const Answer boards = call("collab_task_list_create", {{"request", {{"title", "تابلو"}, {"kind", "board"}}}});
  ASSERT_TRUE(boards.ok) << boards.value;
  // Creating a list answers with the complete set, so the second call returns both. The first
  // request gave no kind and became "list"; titles are trimmed.
  EXPECT_EQ(boards.value, json::array({{{"id", "list-1"}, {"title", "کارهای هفته"}, {"kind", "list"}},
                                       {{"id", "list-2"}, {"title", "تابلو"}, {"kind", "board"}}}));
  // A bad list row is skipped; a bad task row fails the call.
  cloud.answer("GET", "/api/t/t1/businesses/b1/task-lists", 200, R"({"items":[{"id":".."},{"id":"l1"}]})");
  EXPECT_EQ(call("collab_task_lists").value.size(), 1u);
  cloud.answer("GET", "/api/t/t1/businesses/b1/tasks", 200, R"({"items":[{"id":"..","revision":1}]})");
  EXPECT_EQ(code(call("collab_tasks", {{"query", json::object()}})), "server.invalid_response");
  cloud.answer("GET", "/api/t/t1/businesses/b1/tasks", 200, R"({"items":[{"id":"t1","revision":1,"priority":2.5},{"id":"t2","revision":1,"priority":-4}]})");
  const Answer tasks = call("collab_tasks", {{"query", json::object()}});
  // A fraction is not taken as a priority and falls back to 1, while the whole number -4 is raised
  // to 0.
  EXPECT_EQ(tasks.value[0]["priority"], 1);
  EXPECT_EQ(tasks.value[1]["priority"], 0);
  // A long answer is cut to its first 200 rows and still succeeds.
  json many = json::array();
  for (int i = 0; i < 300; ++i) many.push_back({{"id", "l" + std::to_string(i)}});
  cloud.answer("GET", "/api/t/t1/businesses/b1/task-lists", 200, json({{"items", many}}).dump());
  EXPECT_EQ(call("collab_task_lists").value.size(), 200u);
  // Added to the 300 rows above, this makes 601, which is refused as a whole and not cut.
  for (int i = 0; i < 301; ++i) many.push_back({{"id", "m"}});
  cloud.answer("GET", "/api/t/t1/businesses/b1/task-lists", 200, json({{"items", many}}).dump());
  EXPECT_EQ(code(call("collab_task_lists")), "server.invalid_response");
}

// Saves a template, starts two flows from it and cancels both, the second while the flow list
// cannot be read. The flows are found by position, so their order of creation matters.
TEST_F(CollabTest, WorkflowsAreSavedStartedAndCancelled) {
  // Twelve steps is the most the commands are shown to accept. The first asks for 400 days to test
  // the upper bound, the others have a null due time, and the last one alone needs approval.
  json steps = json::array();
  for (int i = 0; i < 12; ++i)
    steps.push_back({{"title", " گام " + std::to_string(i) + " "}, {"assignee_kind", "mystery"}, {"assignee", "u-sara"},
                     {"due_days", i == 0 ? json(400) : json(nullptr)}, {"approval", i == 11}});
  cloud.clear_journal();
  const Answer saved = call("collab_template_save", {{"request", {{"name", " تأیید پست "}, {"steps", steps}}}});
  ASSERT_TRUE(saved.ok) << saved.value;
  const json body = json::parse(body_of("POST"));
  EXPECT_EQ(body["name"], "تأیید پست");
  // The 400 days were lowered to 365, the title was trimmed, and the flat assignee fields became
  // one nested object. The unknown kind "mystery" is passed on as given.
  EXPECT_EQ(body["steps"][0], json({{"approval", false}, {"assignee", {{"id", "u-sara"}, {"kind", "mystery"}}}, {"due_days", 365}, {"title", "گام 0"}}));
  // A null due time is left out of the body altogether.
  EXPECT_FALSE(body["steps"][1].contains("due_days"));
  ASSERT_EQ(saved.value.size(), 1u);
  const std::string id = saved.value[0]["id"];
  // The lowered value is also what the service stored and gave back.
  EXPECT_EQ(saved.value[0]["steps"][0]["due_days"], 365);

  const Answer started = call("collab_flow_start", {{"request", {{"template_id", id}, {"subject_type", "product"}, {"subject_id", "p1"}}}});
  ASSERT_TRUE(started.ok) << started.value;
  EXPECT_EQ(started.value[0]["status"], "running");
  // An empty subject type is sent unchecked.
  ASSERT_TRUE(call("collab_flow_start", {{"request", {{"template_id", id}, {"subject_id", "any thing"}}}}).ok);
  const Answer cancelled = call("collab_flow_cancel", {{"id", started.value[0]["id"]}});
  ASSERT_TRUE(cancelled.ok) << cancelled.value;
  EXPECT_EQ(cancelled.value[0]["status"], "cancelled");

  const Answer both = call("collab_workflows");
  EXPECT_EQ(both.value["templates"].size(), 1u);
  EXPECT_EQ(both.value["flows"].size(), 2u);
  // From here reading the flows fails, and one failing half is enough to fail collab_workflows
  // even though the templates could still be read.
  cloud.add_fault("/api/t/t1/businesses/b1/workflows/flows", status_fault(500));
  EXPECT_EQ(code(call("collab_workflows")), "server.error");
  // The cancel is made although the list read after it fails.
  EXPECT_EQ(code(call("collab_flow_cancel", {{"id", collab.flows()[1]["id"]}})), "server.error");
  cloud.clear_faults();
  // Reads the fake's own record to show that the error came after the cancel had taken effect. A
  // caller that sees an error must not assume that nothing changed.
  EXPECT_EQ(collab.flows()[1]["status"], "cancelled");
  // A save answer without an id.
  cloud.answer("POST", "/api/t/t1/businesses/b1/workflows/templates", 200, R"({"id":".."})");
  EXPECT_EQ(code(call("collab_template_save", {{"request", {{"name", "n"}, {"steps", {steps[1]}}}}})), "server.invalid_response");
}

// First runs presence and locks against the stateful fake, then swaps in fixed answers to show how
// odd rows, missing members and oversized lists are treated.
TEST_F(CollabTest, PresenceLocksAndAuthors) {
  const Answer here = call("collab_here", {{"request", kTaskRef}});
  ASSERT_TRUE(here.ok) << here.value;
  EXPECT_EQ(here.value[0]["username"], "mina");
  EXPECT_TRUE(call("collab_leave", {{"request", kTaskRef}}).value.is_null());
  // Leaving names the object in the query, and it is the last request made.
  EXPECT_EQ(after_session().back().query, "object_type=task&object_id=task-1");

  // A free object answers null, which is a success and not an error.
  EXPECT_TRUE(call("collab_lock_of", {{"request", kTaskRef}}).value.is_null());
  const Answer mine = call("collab_lock_take", {{"request", kTaskRef}});
  ASSERT_TRUE(mine.ok) << mine.value;
  EXPECT_EQ(mine.value["holder"], "mina");
  EXPECT_TRUE(call("collab_lock_release", {{"request", kTaskRef}}).value.is_null());
  // The tab in the holder's id is there to be removed: "u\tsara" comes back as "usara" below.
  collab.lock_by_other("brand_book", "b1", "u\tsara", "سارا");
  EXPECT_EQ(code(call("collab_lock_take", {{"request", {{"object_type", "brand_book"}, {"object_id", "b1"}}}})), "collab.locked");
  EXPECT_EQ(call("collab_lock_of", {{"request", {{"object_type", "brand_book"}, {"object_id", "b1"}}}}).value["holder"], "usara");

  // Three ways of saying that there is no lock: a null, a missing member and a value that is not
  // an object.
  for (const char* answer : {R"({"lock":null})", "{}", R"({"lock":"x"})"}) {
    cloud.answer("GET", "/api/t/t1/businesses/b1/locks", 200, answer);
    EXPECT_TRUE(call("collab_lock_of", {{"request", kTaskRef}}).value.is_null()) << answer;
  }
  cloud.answer("GET", "/api/t/t1/businesses/b1/locks", 200, R"({"lock":{"holder":"h"}})");
  // Missing members are filled with an empty name and 0, so the caller gets the same shape each
  // time.
  EXPECT_EQ(call("collab_lock_of", {{"request", kTaskRef}}).value, json({{"holder", "h"}, {"username", ""}, {"expires", 0}}));

  // The first three entries have ids that are empty, hold a space or are "..". They are skipped
  // before the cut to 200: cutting first would leave 197 people, not 200.
  json here_list = json::array({{{"user_id", ""}}, {{"user_id", "a b"}}, {{"user_id", ".."}}});
  for (int i = 0; i < 250; ++i) here_list.push_back({{"user_id", "u" + std::to_string(i)}});
  cloud.answer("PUT", "/api/t/t1/businesses/b1/presence", 200, json({{"here", here_list}}).dump());
  const Answer many = call("collab_here", {{"request", kTaskRef}});
  ASSERT_EQ(many.value.size(), 200u);
  EXPECT_EQ(many.value[0]["user_id"], "u0");
  // A missing `here` list is an error, unlike a missing lock, which simply means that the object
  // is free.
  cloud.answer("PUT", "/api/t/t1/businesses/b1/presence", 200, "{}");
  EXPECT_EQ(code(call("collab_here", {{"request", kTaskRef}})), "server.invalid_response");

  // With the 1997 added below, this makes exactly 2000 entries. The two keys with a slash or a
  // space are dropped, which leaves 1998; "t1" has a good key but a number as its value, so it
  // stays with empty defaults.
  json authors = json::object({{"a/b", json::object()}, {"has space", json::object()}, {"t1", 5}});
  for (int i = 0; i < 1997; ++i) authors["k" + std::to_string(i)] = {{"created_name", "x"}};
  cloud.answer("GET", "/api/t/t1/businesses/b1/authors", 200, json({{"items", authors}}).dump());
  const Answer read = call("collab_authors");
  ASSERT_TRUE(read.ok) << read.value;
  EXPECT_EQ(read.value.size(), 1998u);
  EXPECT_EQ(read.value["t1"], json({{"created_name", ""}, {"updated_name", ""}, {"created", 0}, {"updated", 0}}));
  // This is entry 2001, and the whole answer is refused. The limit counts entries before bad keys
  // are dropped, since just 1999 of them would be kept.
  authors["one-more"] = json::object();
  cloud.answer("GET", "/api/t/t1/businesses/b1/authors", 200, json({{"items", authors}}).dump());
  EXPECT_EQ(code(call("collab_authors")), "server.invalid_response");
}

// Checks the exact query built from the caller's filters, then how the page and the chain verdict
// are read.
TEST_F(CollabTest, ActivityLogQueryAndVerdict) {
  // The limit is 50 when absent or null and is otherwise held between 1 and 100, so 0 becomes 1
  // and 500 becomes 100. An `after` of 0 or below is left out. Asking for all brands removes the
  // business filter. The filters may also come as an array of nine values by position, the last
  // being the limit.
  const struct {
    json query;
    std::string sent;
  } cases[] = {
      {json::object(), "business=b1&limit=50"},
      {{{"limit", nullptr}}, "business=b1&limit=50"},
      {json::array({"", "", "", "", "", nullptr, nullptr, nullptr, nullptr}), "business=b1&limit=50"},
      {json::array({"", "", "", "", "", nullptr, nullptr, nullptr, 20}), "business=b1&limit=20"},
      {{{"all_brands", true}, {"limit", 0}}, "limit=1"},
      {{{"limit", 500}, {"after", 0}}, "business=b1&limit=100"},
      {{{"after", -5}, {"since", 60}, {"until", 1.5}}, "business=b1&since=60&until=1.5&limit=50"},
      {{{"action", std::string(100, 'a')}, {"after", 7}}, "business=b1&action=" + std::string(100, 'a') + "&after=7&limit=50"},
  };
  for (const auto& c : cases) {
    cloud.clear_journal();
    const Answer r = call("activity_list", {{"query", c.query}});
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(after_session().at(0).query, c.sent) << c.query;
  }
  const Answer page = call("activity_list", {{"query", json::object()}});
  EXPECT_EQ(page.value["items"].size(), 2u);
  // Null tells the caller that there is no further page.
  EXPECT_TRUE(page.value["next"].is_null());
  EXPECT_EQ(call("activity_verify").value, json({{"ok", true}, {"checked", 2}, {"reason", nullptr}}));

  // One malformed row fails the whole page; it is not skipped the way a bad task list is.
  cloud.answer("GET", "/api/t/t1/audit", 200, R"({"items":[{"seq":1,"at":"now"}]})");
  EXPECT_EQ(code(call("activity_list", {{"query", json::object()}})), "server.invalid_response");
  // The verdict is read strictly: the number 1 does not count as true, 2.5 checked rows become 0,
  // and the reason "Chain-broken" becomes null while "hash_mismatch" is kept. An unclear answer
  // therefore reads as not verified.
  for (const auto& [answer, expected] : std::vector<std::pair<std::string, json>>{
           {R"({"ok":1,"checked":2.5,"reason":"Chain-broken"})", {{"ok", false}, {"checked", 0}, {"reason", nullptr}}},
           {R"({"ok":false,"checked":0,"reason":"hash_mismatch"})", {{"ok", false}, {"checked", 0}, {"reason", "hash_mismatch"}}}}) {
    cloud.answer("GET", "/api/t/t1/audit/verify", 200, answer);
    EXPECT_EQ(call("activity_verify").value, expected) << answer;
  }
}

// Goes through one whole connection, then replaces the service's answers to test which addresses
// reach the opener and how attempt states are named.
TEST_F(CollabTest, ConnectionsOpenOnlyTheirOwnLaunchPage) {
  // Instagram goes to the broker with the trimmed expected user name; the page opens, the fake
  // reports the outcome.
  const Answer begun = call("connection_begin", {{"request", {{"platform", "instagram"}, {"expected_username", " @brand "}}}});
  ASSERT_TRUE(begun.ok) << begun.value;
  ASSERT_EQ(opener->opened.size(), 1u);
  // The answer of connection_begin is the attempt's id, and the opened address ends with that same
  // id.
  EXPECT_EQ(opener->opened[0], cloud.origin() + "/oauth/launch/" + begun.value.get<std::string>());
  EXPECT_EQ(body_of("POST"), R"({"business_id":"b1","return_to":"app","expected_username":"@brand"})");
  EXPECT_EQ(call("connection_status", {{"attemptId", begun.value}}).value, "pending");
  // Plays the person's browser: fetching the launch page makes the fake finish the attempt, which
  // moves the status from pending to succeeded. The client is given the origin, so the origin is
  // cut off the address to leave the path.
  httplib::Client browser(cloud.origin());
  ASSERT_TRUE(browser.Get(opener->opened[0].substr(cloud.origin().size())));
  EXPECT_EQ(call("connection_status", {{"attemptId", begun.value}}).value, "succeeded");
  const Answer list = call("connections_list");
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0]["capabilities"], json::array({"inbox", "publish"}));
  EXPECT_EQ(list.value[0]["broker"], "composio");

  cloud.clear_journal();
  // This platform uses another route from Instagram's, and its body carries the account id but
  // leaves out the expected user name.
  ASSERT_TRUE(call("connection_begin", {{"request", {{"platform", "x"}, {"expected_username", "me"}, {"account_id", "c1"}}}}).ok);
  EXPECT_EQ(after_session().at(0).path, "/api/t/t1/oauth/x");
  EXPECT_EQ(body_of("POST"), R"({"business_id":"b1","return_to":"app","account_id":"c1"})");

  // Launch pages that are not this service's own are never opened.
  const std::string origin = cloud.origin();
  // A launch address must begin with this service's origin followed at once by the launch path and
  // a plain id. The last address starts with the very same characters as the origin yet names
  // another host, so comparing the beginning alone would not be enough.
  for (const std::string& url : {std::string("https://evil.example/oauth/launch/a"), origin + "/login/a",
                                 origin + "/oauth/launch/a@b", origin + "/oauth/launch/a b",
                                 origin + "/oauth/launch/a\\b", origin + ".evil.example/oauth/launch/a"}) {
    // The earlier connections have left their addresses here, and each round needs an empty list
    // to show that nothing was added.
    opener->opened.clear();
    cloud.answer("POST", "/api/t/t1/oauth/youtube", 200, json({{"attempt_id", "att1"}, {"url", url}}).dump());
    EXPECT_EQ(code(call("connection_begin", {{"request", {{"platform", "youtube"}}}})), "server.invalid_response") << url;
    EXPECT_TRUE(opener->opened.empty()) << url;
  }
  // The address below is a proper one, so the failure can come only from the opener's answer.
  opener->works = false;
  cloud.answer("POST", "/api/t/t1/oauth/youtube", 200, json({{"attempt_id", "att1"}, {"url", origin + "/oauth/launch/att1"}}).dump());
  EXPECT_EQ(code(call("connection_begin", {{"request", {{"platform", "youtube"}}}})), "connection.browser_failed");

  // The spelling "cancelled" is turned into "canceled". A state that is missing or not recognised,
  // such as "FAILED" in capitals, reads as pending, so the caller keeps waiting and does not
  // report an end.
  for (const auto& [status, expected] : std::vector<std::pair<std::string, std::string>>{
           {R"({"status":"cancelled"})", "canceled"}, {R"({"status":"FAILED"})", "pending"}, {"{}", "pending"}, {R"({"status":"expired"})", "expired"}}) {
    cloud.answer("GET", "/api/t/t1/connection-attempts/att1", 200, status);
    EXPECT_EQ(call("connection_status", {{"attemptId", "att1"}}).value, expected) << status;
  }
}

// Checks how rows of the two lists are tidied: those without an id are skipped, and missing
// members get defaults.
TEST_F(CollabTest, ConnectionAndInboxLists) {
  cloud.answer("GET", "/api/t/t1/marketing/v1/connections", 200,
               R"({"items":[{"platform":"x"},{"id":"c1","platform":"in sta","capabilities":{"b":true,"a":"verified","c":false,"dddddddddddddddddddddddddddddddd":true}}]})");
  const Answer list = call("connections_list");
  ASSERT_EQ(list.value.size(), 1u);
  // The capabilities arrive as an object and leave as a list of names. Those marked true or
  // "verified" stay, while the false one and the one with the very long name are dropped. The
  // space inside the platform's name is removed as well.
  EXPECT_EQ(list.value[0], json({{"id", "c1"}, {"platform", "insta"}, {"label", ""}, {"status", ""}, {"broker", nullptr},
                                 {"capabilities", {"a", "b"}}}));
  // The importance is given as the number 2 to show that it is read as true, and the text has a
  // line break that must be kept.
  collab.add_inbox_message({{"id", "m1"}, {"text", "سلام\nخوبی؟"}, {"important", 2}, {"received", 5}});
  collab.add_inbox_message({{"id", "m2"}, {"important", true}});
  // Three messages are stored, but this one has no id, so the inbox shows two.
  collab.add_inbox_message({{"text", "no id"}});
  const Answer inbox = call("inbox_list");
  ASSERT_EQ(inbox.value.size(), 2u);
  EXPECT_EQ(inbox.value[0]["text"], "سلام\nخوبی؟");
  EXPECT_TRUE(inbox.value[0]["important"].get<bool>());
  json many = json::array();
  // The inbox refuses 201 rows outright, whereas the task lists cut 300 rows to 200 and succeed.
  for (int i = 0; i < 201; ++i) many.push_back({{"id", "m"}});
  cloud.answer("GET", "/api/t/t1/marketing/v1/inbox", 200, json({{"items", many}}).dump());
  EXPECT_EQ(code(call("inbox_list")), "server.invalid_response");
}

}  // namespace
}  // namespace studio
