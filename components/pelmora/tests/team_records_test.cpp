// The collaboration and team answers: tasks, steps, presence, list entries and team answers.

#include <gtest/gtest.h>

#include "json/engine.hpp"
#include "answer_fixture.hpp"
#include "pelmora/team_records.hpp"

namespace {

using nlohmann::json;
using answer_fixture::as_text;
using answer_fixture::tree;

TEST(CollabTaskAnswer, IdRevisionAndMemberDefaults) {
  struct Row {
    std::string answer;
    bool reads;
  } rows[] = {
      {R"({"id":"t1","revision":1})", true},
      {R"({"id":"t1","revision":0})", false},
      {R"({"id":"t1","revision":-3})", false},
      {R"({"id":"t1","revision":2.0})", false},
      {R"({"id":"t1"})", false},
      {R"({"id":".","revision":1})", false},
      {R"({"id":"a b","revision":1})", false},
      {R"({"id":7,"revision":1})", false},
      {R"({"id":")" + std::string(100, 'a') + R"(","revision":1})", true},
      // Cleaned to 100 and then a valid id: 150 id characters are refused, never cut to 100.
      {R"({"id":")" + std::string(150, 'a') + R"(","revision":1})", false},
  };
  for (const auto& r : rows) EXPECT_EQ(pelmora::read_collab_task(tree(r.answer)).has_value(), r.reads) << r.answer;

  for (const auto& [priority, want] : {std::pair{"9", 3}, std::pair{"-1", 0}, std::pair{"2.5", 1}, std::pair{"null", 1}})
    EXPECT_EQ(pelmora::read_collab_task(tree(std::string(R"({"id":"t","revision":1,"priority":)") + priority + "}"))->priority,
              want)
        << priority;
  EXPECT_EQ(as_text<pelmora::CollabTask>(
                R"({"id":"t","revision":1,"step":-4,"list_id":"a b","title":"a\tb\nc","due":1700000000,"done_at":"x"})"),
            R"({"id":"t","kind":"","title":"ab\nc","detail":"","status":"","priority":1,"list_id":null,"assignee_kind":"",)"
            R"("assignee":"","assignee_name":"","created_by":"","created_name":"","created_via":"","run_as":"","due":1700000000.0,)"
            R"("object_type":"","object_id":"","run_id":"","step":-4,"lease_by":"","lease_until":null,"revision":1,"created":0.0,"updated":0.0,"done_at":null})");
  EXPECT_EQ(pelmora::read_collab_task(tree(R"({"id":"t","revision":1,"step":1.5})"))->step, 0);
}

TEST(WorkflowSteps, NeverRefusedAndBounded) {
  EXPECT_EQ(pjson::to_text(pelmora::read_workflow_steps(nullptr)), "[]");
  const json steps = tree(
      R"([{"title":"a","assignee":{"kind":"user","id":"u1"},"due_days":400,"approval":true},{"assignee":"sara","due_days":-1},7,{"due_days":3.5},{"due_days":18446744073709551615}])");
  EXPECT_EQ(pjson::to_text(pelmora::read_workflow_steps(&steps)),
            R"([{"title":"a","assignee_kind":"user","assignee":"u1","due_days":365,"approval":true},)"
            R"({"title":"","assignee_kind":"","assignee":"","due_days":null,"approval":false},)"
            R"({"title":"","assignee_kind":"","assignee":"","due_days":null,"approval":false},)"
            R"({"title":"","assignee_kind":"","assignee":"","due_days":null,"approval":false},)"
            R"({"title":"","assignee_kind":"","assignee":"","due_days":365,"approval":false}])")
      << "every whole number from 0 up is capped, the largest included";
  json twenty = json::array();
  for (int i = 0; i < 20; ++i) twenty.push_back(json{{"title", std::to_string(i)}});
  EXPECT_EQ(pelmora::read_workflow_steps(&twenty).size(), 12u);
  EXPECT_EQ(pjson::from_answer<pelmora::WorkflowTemplate>(json{{"id", "w"}, {"steps", twenty}})->version, 1);
}

TEST(PresenceAnswer, BoundsAndSkips) {
  const auto entries = [](int n) {
    json here = json::array();
    for (int i = 0; i < n; ++i) here.push_back(json{{"user_id", "u" + std::to_string(i)}});
    return json{{"here", here}};
  };
  EXPECT_EQ(pelmora::read_presence_list(entries(600))->size(), 200u);
  EXPECT_FALSE(pelmora::read_presence_list(entries(601)));
  EXPECT_FALSE(pelmora::read_presence_list(json::object()));
  const auto list = pelmora::read_presence_list(tree(R"({"here":[{"user_id":"a"},{"user_id":42},{"user_id":"b"}]})"));
  ASSERT_TRUE(list);
  EXPECT_EQ(pjson::to_text(*list),
            R"([{"user_id":"a","username":"","object_type":"","object_id":""},{"user_id":"b","username":"","object_type":"","object_id":""}])");
}

TEST(CollabEntries, EachReader) {
  struct Row {
    std::string (*read)(std::string_view);
    const char* entry;
    const char* want;
  } rows[] = {
      {&as_text<pelmora::TaskListItem>, R"({"id":"a/b"})", "refused"},
      {&as_text<pelmora::CollabNotification>, R"({"id":"n","read":false})",
       R"({"id":"n","kind":"","title":"","business_id":"","object_type":"","object_id":"","created":0.0,"read":false})"},
      {&as_text<pelmora::CollabNotification>, R"({"id":"n","read":0})",
       R"({"id":"n","kind":"","title":"","business_id":"","object_type":"","object_id":"","created":0.0,"read":true})"},
      {&as_text<pelmora::CollabNotification>, R"({"id":"n","read":null})",
       R"({"id":"n","kind":"","title":"","business_id":"","object_type":"","object_id":"","created":0.0,"read":false})"},
      {&as_text<pelmora::WorkflowFlow>, R"({"id":"f","current":-2,"finished":5})",
       R"({"id":"f","template_name":"","template_version":1,"subject_type":"","subject_id":"","status":"","current":-2,"steps":[],"started":0.0,"finished":5.0})"},
      {&as_text<pelmora::WorkflowFlow>, R"({"id":"f","current":2.5})",
       R"({"id":"f","template_name":"","template_version":1,"subject_type":"","subject_id":"","status":"","current":0,"steps":[],"started":0.0,"finished":null})"},
      {&as_text<pelmora::CollabChange>, R"({"seq":1.0})", "refused"},
      {&as_text<pelmora::CollabChange>, R"({"type":"x"})", "refused"},
      {&as_text<pelmora::CollabChange>, R"({"seq":-5,"type":"task"})",
       R"({"seq":-5,"business_id":"","kind":"task","object_id":"","action":"","actor_id":""})"},
      {&as_text<pelmora::CollabComment>, R"({"id":"c","mentions":["u1",7,"a b","u2"]})",
       R"({"id":"c","kind":"","body":"","author":"","author_name":"","author_via":"","mentions":["u1","u2"],"created":0.0,"edited":null})"},
      {&as_text<pelmora::PermissionItem>, R"({"id":"\u0001"})", "refused"},
      {&as_text<pelmora::CustomRole>, R"({"id":"editor","in_use":-1,"role":"owner"})",
       R"({"id":"editor","role":"custom:editor","label":"","permissions":[],"in_use":0})"},
      {&as_text<pelmora::CustomRole>, R"({"id":"editor","retired":true})", "refused"},
      {&as_text<pelmora::SupportGrant>, R"({"id":"g","state":"Live"})",
       R"({"id":"g","username":"","note":"","created":0.0,"expires":0.0,"state":"expired"})"},
      {&as_text<pelmora::SupportGrant>, R"({"id":"g","state":"revoked"})",
       R"({"id":"g","username":"","note":"","created":0.0,"expires":0.0,"state":"revoked"})"},
      {&as_text<pelmora::MySupportGrant>, R"({"tenant_id":"","business_id":"b"})", "refused"},
  };
  for (const auto& r : rows) EXPECT_EQ(r.read(r.entry), r.want) << r.entry;

  json mentions = json::array();
  for (int i = 0; i < 25; ++i) mentions.push_back("u" + std::to_string(i));
  EXPECT_EQ(pjson::from_answer<pelmora::CollabComment>(json{{"id", "c"}, {"mentions", mentions}})->mentions.size(), 20u);
}

TEST(TeamAnswers, MembersMfaAndSecrets) {
  EXPECT_EQ(as_text<pelmora::TeamMembersView>(
                R"({"members":[{"user_id":"u1"}],"assignable_roles":[{"id":"editor","label_fa":"ویرایشگر"},{"label_fa":"x"}],"can_manage":1})"),
            R"({"members":[{"user_id":"u1","username":"","role":"","source":"","expires":null,"expired":false}],)"
            R"("assignable_roles":[{"id":"editor","label_fa":"ویرایشگر"}],"can_manage":false})");
  EXPECT_FALSE(pelmora::read_team_members_view(tree(R"({"members":[]})")));  // no assignable_roles
  EXPECT_FALSE(pelmora::read_team_members_view(tree(R"({"members":[{"user_id":".."}],"assignable_roles":[]})")));

  for (const auto& [left, want] : {std::pair{"5000", 1000u}, std::pair{"3.0", 0u}, std::pair{"-1", 0u}, std::pair{"7", 7u}})
    EXPECT_EQ(pjson::from_answer<pelmora::MfaStateView>(tree(std::string(R"({"recovery_left":)") + left + "}"))->recovery_left,
              want)
        << left;
  EXPECT_FALSE(pjson::from_answer<pelmora::MfaStateView>(tree(R"({"enabled":"yes"})"))->enabled);

  auto invite = pjson::from_answer<pelmora::InviteView>(tree(R"({"id":"i1","token":"secret-token","role":"editor","expires":5})"));
  ASSERT_TRUE(invite);
  EXPECT_EQ(pjson::to_text(*invite), R"({"id":"i1","token":"secret-token","role":"editor","expires":5.0})");
  std::string kept = "abc";
  pelmora::wipe_text(kept);
  EXPECT_TRUE(kept.empty());
  EXPECT_EQ(kept.data()[0], '\0');
}

}  // namespace
