// The collaboration and team calls against the fake cloud: local refusals, the bytes sent, the
// list bounds and the answers' edge cases.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "call_fixture.hpp"
#include "pelmora/collab_calls.hpp"
#include "pelmora/team_calls.hpp"

namespace {

using nlohmann::json;
using pelmora::ClientErrorKind;

constexpr const char* kBiz = "/api/t/t1/businesses/b1/";

json entries(int n, const std::function<json(int)>& make) {
  json items = json::array();
  for (int i = 0; i < n; ++i) items.push_back(make(i));
  return items;
}

json task_json(int i) { return {{"id", "task-" + std::to_string(i)}, {"title", "کار"}, {"revision", 1}}; }

class Collab : public pelmora_test::CallTest {};

TEST_F(Collab, LocalRefusalsSendNothing) {
  const std::vector<std::string> mentions20(20, "u1");
  const std::vector<std::string> mentions21(21, "u1");
  const auto comment = [&](std::string type, std::string id, std::string body, std::string kind,
                           std::vector<std::string> mentions) {
    return [=, this] { return pelmora::post_comment(client, type, id, body, kind, mentions).error(); };
  };
  const auto task = [&](std::function<void(pelmora::NewTask&)> change) {
    return [=, this] {
      pelmora::NewTask t;
      t.title = "بررسی";
      change(t);
      return pelmora::create_task(client, t).error();
    };
  };
  struct Case {
    std::string name;
    std::function<ClientErrorKind()> call;
  } cases[] = {
      {"comment of 2001", comment("task", "t1", std::string(2001, 'x'), "comment", {})},
      {"comment of spaces", comment("task", "t1", " \t\u00a0", "comment", {})},
      {"comment kind", comment("task", "t1", "hi", "note", {})},
      {"comment kind empty", comment("task", "t1", "hi", "", {})},
      {"21 mentions", comment("task", "t1", "hi", "comment", mentions21)},
      {"mention a/b", comment("task", "t1", "hi", "comment", {"a/b"})},
      {"object type", comment("page", "t1", "hi", "comment", {})},
      {"object id", comment("task", "..", "hi", "comment", {})},
      {"task title empty", task([](auto& t) { t.title = "  "; })},
      {"task title of 201", task([](auto& t) { t.title = std::string(201, 'x'); })},
      {"task kind", task([](auto& t) { t.kind = "chore"; })},
      {"assignee kind", task([](auto& t) { t.assignee_kind = "team"; })},
      {"approval by the assistant", task([](auto& t) { t.kind = "approval"; t.assignee_kind = "assistant"; })},
      {"approval by nobody", task([](auto& t) { t.kind = "approval"; })},
      {"task object", task([](auto& t) { t.object_type = "draft"; t.object_id = "a b"; })},
      {"task filter of 101", [this] { pelmora::TaskFilters f; f.status = std::string(101, 's'); return pelmora::fetch_tasks(client, f).error(); }},
      {"comments of a bad type", [this] { return pelmora::fetch_comments(client, "Task", "t1").error(); }},
      {"lock of a bad id", [this] { return pelmora::fetch_lock(client, "task", "").error(); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.call(), ClientErrorKind::InvalidOrigin) << c.name;
  EXPECT_EQ(cloud.journal_size(), 0u);
}

TEST_F(Collab, CommentBytes) {
  cloud.answer("POST", std::string(kBiz) + "comments", 201, R"({"comment":{}})");
  std::vector<std::string> mentions(20, "u:2");
  mentions[0] = "u1";
  // 2000 characters before trimming.
  const std::string body = std::string(1997, 'x') + "\u0628";
  ASSERT_TRUE(pelmora::post_comment(client, "brand_book", "bb-1", " " + body + "\n", "management_note", mentions));
  const auto r = last();
  std::string want = R"({"object_type":"brand_book","object_id":"bb-1","body":")" + body +
                     R"(","kind":"management_note","mentions":["u1")";
  for (int i = 1; i < 20; ++i) want += R"(,"u:2")";
  EXPECT_EQ(r.body, want + "]}");
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  EXPECT_TRUE(r.header("idempotency-key"));
  // The answer must be JSON, whatever it holds.
  cloud.answer("POST", std::string(kBiz) + "comments", 200, "ok");
  EXPECT_EQ(pelmora::post_comment(client, "task", "t1", "hi", "comment", {}).error(), ClientErrorKind::InvalidResponse);
}

TEST_F(Collab, TaskBytesAndAnswers) {
  cloud.answer("POST", std::string(kBiz) + "tasks", 200, json{{"task", task_json(1)}}.dump());
  struct Case {
    std::function<void(pelmora::NewTask&)> change;
    std::string body;
  } cases[] = {
      {[](auto&) {},
       R"({"title":"t","detail":"","kind":"task","assignee_kind":"none","assignee":"","object_type":"","object_id":"","priority":1})"},
      {[](auto& t) { t.priority = 7; t.list_id = "a/b"; t.due = std::numeric_limits<double>::infinity(); },
       R"({"title":"t","detail":"","kind":"task","assignee_kind":"none","assignee":"","object_type":"","object_id":"","priority":3})"},
      {[](auto& t) {
         t.priority = -2;
         t.kind = "approval";
         t.assignee_kind = "role";
         t.assignee = "approver";
         t.object_type = "draft";
         t.object_id = "d-1";
         t.detail = " keep ";
         t.list_id = "list-1";
         t.due = 1700000000.5;
       },
       R"({"title":"t","detail":" keep ","kind":"approval","assignee_kind":"role","assignee":"approver","object_type":"draft","object_id":"d-1","priority":0,"list_id":"list-1","due":1700000000.5})"},
  };
  for (const auto& c : cases) {
    pelmora::NewTask t;
    t.title = " t ";
    c.change(t);
    auto created = pelmora::create_task(client, t);
    ASSERT_TRUE(created) << c.body;
    EXPECT_EQ(created->id, "task-1");
    EXPECT_EQ(last().body, c.body);
  }
  pelmora::NewTask t;
  t.title = "t";
  cloud.answer("POST", std::string(kBiz) + "tasks", 200, R"({"id":"task-1","revision":1})");
  EXPECT_EQ(pelmora::create_task(client, t).error(), ClientErrorKind::InvalidResponse);
  cloud.answer("POST", std::string(kBiz) + "tasks", 200, R"({"task":{"id":"task-1"}})");
  EXPECT_EQ(pelmora::create_task(client, t).error(), ClientErrorKind::InvalidResponse);
  cloud.answer("POST", std::string(kBiz) + "tasks", 409, R"({"code":"locked_by_other"})");
  EXPECT_EQ(pelmora::create_task(client, t).error(), ClientErrorKind::Locked);
}

TEST_F(Collab, TaskListQueryAndBounds) {
  const std::string path = std::string(kBiz) + "tasks";
  cloud.answer("GET", path, 200, json{{"items", entries(600, task_json)}}.dump());
  auto tasks = pelmora::fetch_tasks(client, {});
  ASSERT_TRUE(tasks);
  EXPECT_EQ(tasks->size(), 200u);
  EXPECT_EQ(last().query, "");
  pelmora::TaskFilters f{"open", "u:1", "task", "", "draft", "d 1"};
  ASSERT_TRUE(pelmora::fetch_tasks(client, f));
  EXPECT_EQ(last().query, "status=open&assignee=u%3A1&kind=task&object_type=draft&object_id=d+1");

  cloud.answer("GET", path, 200, json{{"items", entries(601, task_json)}}.dump());
  EXPECT_EQ(pelmora::fetch_tasks(client, {}).error(), ClientErrorKind::InvalidResponse);
  json third_bad = entries(5, task_json);
  third_bad[2].erase("revision");
  cloud.answer("GET", path, 200, json{{"items", third_bad}}.dump());
  EXPECT_EQ(pelmora::fetch_tasks(client, {}).error(), ClientErrorKind::InvalidResponse);
  // Only the first 200 entries are read: a bad one after them is not looked at.
  json late_bad = entries(300, task_json);
  late_bad[250].erase("revision");
  cloud.answer("GET", path, 200, json{{"items", late_bad}}.dump());
  EXPECT_EQ(pelmora::fetch_tasks(client, {})->size(), 200u);
  cloud.answer("GET", path, 200, R"({"items":{}})");
  EXPECT_EQ(pelmora::fetch_tasks(client, {}).error(), ClientErrorKind::InvalidResponse);
}

TEST_F(Collab, SkippingLists) {
  const auto entry = [](int i) { return json{{"id", "e-" + std::to_string(i)}, {"title", "t"}, {"name", "n"}}; };
  json with_bad = entries(4, entry);
  with_bad[1]["id"] = "a/b";
  struct Case {
    std::string path;
    std::function<pelmora::ClientResult<std::size_t>()> call;
  } cases[] = {
      {std::string(kBiz) + "task-lists", [this] { return pelmora::fetch_task_lists(client).transform([](const auto& v) { return v.size(); }); }},
      {std::string(kBiz) + "workflows/templates", [this] { return pelmora::fetch_workflow_templates(client).transform([](const auto& v) { return v.size(); }); }},
      {std::string(kBiz) + "workflows/flows", [this] { return pelmora::fetch_workflow_flows(client).transform([](const auto& v) { return v.size(); }); }},
      {"/api/t/t1/notifications", [this] { return pelmora::fetch_collab_notifications(client, false).transform([](const auto& v) { return v.items.size(); }); }},
      {std::string(kBiz) + "comments", [this] { return pelmora::fetch_comments(client, "task", "t1").transform([](const auto& v) { return v.items.size(); }); }},
  };
  for (const auto& c : cases) {
    cloud.answer("GET", c.path, 200, json{{"items", entries(600, entry)}}.dump());
    EXPECT_EQ(c.call().value_or(0), 200u) << c.path;
    cloud.answer("GET", c.path, 200, json{{"items", entries(601, entry)}}.dump());
    EXPECT_EQ(c.call().error(), ClientErrorKind::InvalidResponse) << c.path;
    cloud.answer("GET", c.path, 200, json{{"items", with_bad}}.dump());
    EXPECT_EQ(c.call().value_or(0), 3u) << c.path;
    cloud.answer("GET", c.path, 200, R"({})");
    EXPECT_EQ(c.call().error(), ClientErrorKind::InvalidResponse) << c.path;
  }
}

TEST_F(Collab, NotificationsAndComments) {
  const std::string notes = "/api/t/t1/notifications";
  struct Case {
    std::string unread;
    std::int64_t count;
  } cases[] = {{"7", 7}, {"-4", 0}, {"2.5", 0}, {"\"3\"", 0}, {"0", 0}};
  for (const auto& c : cases) {
    cloud.answer("GET", notes, 200, R"({"items":[],"unread":)" + c.unread + "}");
    auto view = pelmora::fetch_collab_notifications(client, true);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->unread, c.count) << c.unread;
  }
  EXPECT_EQ(last().query, "unread=true");
  ASSERT_TRUE(pelmora::fetch_collab_notifications(client, false));
  EXPECT_EQ(last().query, "unread=false");

  const std::string comments = std::string(kBiz) + "comments";
  for (const auto& [member, can_note] : std::vector<std::pair<std::string, bool>>{
           {R"("can_note":true)", true}, {R"("can_note":"true")", false}, {R"("can_note":1)", false}, {R"("x":1)", false}}) {
    cloud.answer("GET", comments, 200, R"({"items":[{"id":"c1","body":"hi","mentions":["u1","..",3]}],)" + member + "}");
    auto view = pelmora::fetch_comments(client, "draft", "d:1");
    ASSERT_TRUE(view);
    EXPECT_EQ(view->can_note, can_note) << member;
    EXPECT_EQ(view->items[0].mentions, std::vector<std::string>{"u1"});
  }
  EXPECT_EQ(last().query, "object_type=draft&object_id=d%3A1");
}

TEST_F(Collab, Locks) {
  const std::string path = std::string(kBiz) + "locks";
  struct Case {
    std::string body;
    std::optional<std::string> written;  // none: nobody holds it
  } cases[] = {
      {R"({"lock":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"lock":"u1"})", std::nullopt},
      {R"({"lock":{"holder":"u2","username":"سارا\u0007","expires":1700000100.5,"x":1}})",
       R"({"holder":"u2","username":"سارا","expires":1700000100.5})"},
      {R"({"lock":{"expires":"soon"}})", R"({"holder":"","username":"","expires":0.0})"},
  };
  for (const auto& c : cases) {
    cloud.answer("GET", path, 200, c.body);
    auto lock = pelmora::fetch_lock(client, "campaign", "c-1");
    ASSERT_TRUE(lock) << c.body;
    ASSERT_EQ(lock->has_value(), c.written.has_value()) << c.body;
    if (*lock) {
      EXPECT_EQ(pjson::to_text(**lock), *c.written);
    }
  }
  EXPECT_EQ(last().query, "object_type=campaign&object_id=c-1");
}

class Team : public pelmora_test::CallTest {};

TEST_F(Team, MfaState) {
  struct Case {
    std::string body;
    pelmora::MfaStateView view;
  } cases[] = {
      {R"({"enabled":true,"pending":false,"recovery_left":8})", {true, false, 8}},
      {R"({"recovery_left":5000})", {false, false, 1000}},
      {R"({"recovery_left":3.0})", {false, false, 0}},
      {R"({"recovery_left":-1,"enabled":"yes","pending":1})", {false, false, 0}},
      {R"([1,2])", {false, false, 0}},
  };
  for (const auto& c : cases) {
    cloud.answer("GET", "/api/me/mfa", 200, c.body);
    auto state = pelmora::fetch_mfa_state(client);
    ASSERT_TRUE(state) << c.body;
    EXPECT_EQ(*state, c.view) << c.body;
  }
  EXPECT_EQ(last().query, "");
}

TEST_F(Team, Invitations) {
  const std::string path = std::string(kBiz) + "invitations";
  const auto invite = [](int i) { return json{{"id", "inv-" + std::to_string(i)}, {"role", "editor"}}; };
  cloud.answer("GET", path, 200,
               R"({"items":[{"id":"inv\u0001-1","role":"editor","note":"خوش آمدید","created":1.5,"expires":"later","state":"open"}]})");
  auto list = pelmora::fetch_invitations(client);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(pjson::to_text((*list)[0]),
            R"({"id":"inv-1","role":"editor","note":"خوش آمدید","created":1.5,"expires":0.0,"state":"open"})");
  struct Case {
    std::string name;
    json items;
    bool ok;
  } cases[] = {
      {"500", entries(500, invite), true},
      {"501", entries(501, invite), false},
      {"empty", json::array(), true},
      {"id a b", json::array({invite(0), {{"id", "a b"}}}), false},
      {"id ..", json::array({{{"id", ".."}}}), false},
      {"id of 100", json::array({{{"id", std::string(100, 'i')}}}), true},
      {"id of 101", json::array({{{"id", std::string(101, 'i')}}}), false},
      {"not an object", json::array({"inv-1"}), false},
  };
  for (const auto& c : cases) {
    cloud.answer("GET", path, 200, json{{"items", c.items}}.dump());
    EXPECT_EQ(pelmora::fetch_invitations(client).has_value(), c.ok) << c.name;
  }
}

TEST_F(Team, Sessions) {
  const std::string id16 = "0123456789abcdef";
  cloud.answer("GET", "/api/me/sessions", 200,
               json{{"items",
                     {{{"id", id16}, {"kind", "desktop"}, {"client", "studio"}, {"ip", "10.0.0.1"}, {"agent", "x"},
                       {"created", 1.5}, {"last_seen", "now"}, {"current", true}},
                      {{"id", "0123\u0001456789abcdef"}, {"current", 1}}}}}
                   .dump());
  auto sessions = pelmora::fetch_sessions(client);
  ASSERT_TRUE(sessions);
  ASSERT_EQ(sessions->size(), 2u);
  EXPECT_EQ(pjson::to_text((*sessions)[0]),
            R"({"id":"0123456789abcdef","kind":"desktop","client":"studio","ip":"10.0.0.1","agent":"x","created":1.5,"last_seen":null,"expires":0.0,"current":true})");
  EXPECT_EQ((*sessions)[1].id, id16);
  EXPECT_FALSE((*sessions)[1].current);
  EXPECT_FALSE((*sessions)[1].created);
  for (const std::string& id : {std::string(15, 'a'), std::string(17, 'a'), std::string(20, 'a'), std::string("")}) {
    cloud.answer("GET", "/api/me/sessions", 200, json{{"items", {{{"id", id16}}, {{"id", id}}}}}.dump());
    EXPECT_EQ(pelmora::fetch_sessions(client).error(), ClientErrorKind::InvalidResponse) << id.size();
  }
  // The rule counts bytes: eight Persian letters make 16.
  cloud.answer("GET", "/api/me/sessions", 200, json{{"items", {{{"id", "سلامسلام"}}}}}.dump());
  EXPECT_TRUE(pelmora::fetch_sessions(client));
  cloud.answer("GET", "/api/me/sessions", 200, R"({"item":[]})");
  EXPECT_EQ(pelmora::fetch_sessions(client).error(), ClientErrorKind::InvalidResponse);
}

TEST_F(Team, Members) {
  const std::string path = std::string(kBiz) + "members";
  const json member = {{"user_id", "u1"}, {"username", "sara"}, {"role", "owner"}};
  cloud.answer("GET", path, 200,
               json{{"members", {member}},
                    {"assignable_roles", {{{"id", "editor"}, {"label_fa", "ویرایشگر"}}, {{"label_fa", "بی‌نام"}}, {{"id", "viewer"}}}},
                    {"can_manage", true}}
                   .dump());
  auto view = pelmora::fetch_team_members(client);
  ASSERT_TRUE(view) << pelmora::kind_text(view.error());
  EXPECT_EQ(view->members.size(), 1u);
  ASSERT_EQ(view->assignable_roles.size(), 2u);
  EXPECT_EQ(view->assignable_roles[0].id, "editor");
  EXPECT_EQ(view->assignable_roles[1].id, "viewer");
  EXPECT_TRUE(view->can_manage);
  cloud.answer("GET", path, 200, json{{"members", {member}}, {"can_manage", true}}.dump());
  EXPECT_EQ(pelmora::fetch_team_members(client).error(), ClientErrorKind::InvalidResponse);
  cloud.answer("GET", path, 200, json{{"members", {member, {{"user_id", "a/b"}}}}, {"assignable_roles", json::array()}}.dump());
  EXPECT_EQ(pelmora::fetch_team_members(client).error(), ClientErrorKind::InvalidResponse);
  cloud.answer("GET", path, 200, json{{"members", json::array()}, {"assignable_roles", entries(501, [](int) { return json{{"id", "r"}}; })}}.dump());
  EXPECT_EQ(pelmora::fetch_team_members(client).error(), ClientErrorKind::InvalidResponse);
  EXPECT_EQ(pelmora::read_assignable_role(json{{"id", "\u0001"}}), std::nullopt);
  EXPECT_EQ(pelmora::read_assignable_role(json{{"id", std::string(45, 'r')}})->id, std::string(40, 'r'));
}

}  // namespace
