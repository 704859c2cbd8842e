// Every per-area call against the fake cloud's canned answers: each reads, and a client opened for
// the assistant carries its via value on every request; the template store's media API never does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "call_fixture.hpp"
#include "pelmora/account_calls.hpp"
#include "pelmora/brain_calls.hpp"
#include "pelmora/calendar.hpp"
#include "pelmora/collab_calls.hpp"
#include "pelmora/document_calls.hpp"
#include "pelmora/scenario_calls.hpp"
#include "pelmora/team_calls.hpp"
#include "pelmora/template_publish.hpp"
#include "testing/fake_areas.hpp"
#include "testing/fake_documents.hpp"

namespace {

using nlohmann::json;

class AreaCalls : public pelmora_test::CallTest {
 protected:
  AreaCalls() { testing_support::install_area_answers(cloud); }
  testing_support::FakeDocuments documents{cloud};
};

TEST_F(AreaCalls, EveryCallCarriesIt) {
  client.via = "assistant";
  pelmora::NewTask task;
  task.title = "t";
  const std::vector<std::pair<std::string, std::function<bool()>>> calls = {
      {"post_comment", [&] { return pelmora::post_comment(client, "task", "t1", "hi", "comment", {}).has_value(); }},
      {"create_task", [&] { return pelmora::create_task(client, task).has_value(); }},
      {"fetch_tasks", [&] { return pelmora::fetch_tasks(client, {}).has_value(); }},
      {"fetch_task_lists", [&] { return pelmora::fetch_task_lists(client).has_value(); }},
      {"fetch_collab_notifications", [&] { return pelmora::fetch_collab_notifications(client, true).has_value(); }},
      {"fetch_workflow_templates", [&] { return pelmora::fetch_workflow_templates(client).has_value(); }},
      {"fetch_workflow_flows", [&] { return pelmora::fetch_workflow_flows(client).has_value(); }},
      {"fetch_comments", [&] { return pelmora::fetch_comments(client, "task", "t1").has_value(); }},
      {"fetch_lock", [&] { return pelmora::fetch_lock(client, "task", "t1").has_value(); }},
      {"fetch_mfa_state", [&] { return pelmora::fetch_mfa_state(client).has_value(); }},
      {"fetch_invitations", [&] { return pelmora::fetch_invitations(client).has_value(); }},
      {"fetch_team_members", [&] { return pelmora::fetch_team_members(client).has_value(); }},
      {"fetch_sessions", [&] { return pelmora::fetch_sessions(client).has_value(); }},
      {"fetch_documents_page", [&] { return pelmora::fetch_documents_page(client, "recipe", 0).has_value(); }},
      {"push_document", [&] { return pelmora::push_document(client, "recipe", "r1", 0, json{{"a", 1}}).has_value(); }},
      {"delete_document", [&] { return pelmora::delete_document(client, "recipe", "r1", 1).has_value(); }},
      {"fetch_brain_status", [&] { return pelmora::fetch_brain_status(client).has_value(); }},
      {"fetch_contact_policy", [&] { return pelmora::fetch_contact_policy(client).has_value(); }},
      {"fetch_brain_notes", [&] { return pelmora::fetch_brain_notes(client, 5, true).has_value(); }},
      {"fetch_brain_approvals", [&] { return pelmora::fetch_brain_approvals(client, 5, false).has_value(); }},
      {"fetch_brain_decisions", [&] { return pelmora::fetch_brain_decisions(client, 5, true).has_value(); }},
      {"fetch_brain_actions", [&] { return pelmora::fetch_brain_actions(client, "all", 5).has_value(); }},
      {"fetch_brain_playbooks", [&] { return pelmora::fetch_brain_playbooks(client).has_value(); }},
      {"fetch_research", [&] { return pelmora::fetch_research(client).has_value(); }},
      {"fetch_knowledge", [&] { return pelmora::fetch_knowledge(client, "all", "search me", 5).has_value(); }},
      {"fetch_wallet", [&] { return pelmora::fetch_wallet(client).has_value(); }},
      {"fetch_allowance_summary", [&] { return pelmora::fetch_allowance_summary(client, "t1", "b1").has_value(); }},
      {"fetch_brand_storage", [&] { return pelmora::fetch_brand_storage(client, "t1", "b1").has_value(); }},
      {"fetch_ai_catalog", [&] { return pelmora::fetch_ai_catalog(client, "b1").has_value(); }},
      {"fetch_order", [&] { return pelmora::fetch_order(client, "o1").has_value(); }},
      {"fetch_my_tickets", [&] { return pelmora::fetch_my_tickets(client).has_value(); }},
      {"fetch_notice_settings", [&] { return pelmora::fetch_notice_settings(client).has_value(); }},
      {"search_help", [&] { return pelmora::search_help(client, "help me").has_value(); }},
      {"fetch_secretary_summary", [&] { return pelmora::fetch_secretary_summary(client).has_value(); }},
      {"fetch_usage_status", [&] { return pelmora::fetch_usage_status(client).has_value(); }},
      {"fetch_usage_summary", [&] { return pelmora::fetch_usage_summary(client, {}).has_value(); }},
      {"fetch_audit_log", [&] { return pelmora::fetch_audit_log(client, {}).has_value(); }},
      {"fetch_phone_hub", [&] { return pelmora::fetch_phone_hub(client).has_value(); }},
      {"fetch_node_authority", [&] { return pelmora::fetch_node_authority(client).has_value(); }},
      {"timeline", [&] {
         auto answer = pelmora::send_and_read_json(client, pelmora::HttpRequest("GET", pelmora::workspace_api_url(client, "timeline")));
         return answer && pelmora::read_timeline(*answer).has_value();
       }},
      {"fetch_brand_profile", [&] { return pelmora::fetch_brand_profile(client).has_value(); }},
      {"fetch_scenario_readiness", [&] { return pelmora::fetch_scenario_readiness(client, "hello").has_value(); }},
  };
  const std::map<std::string, std::size_t> requests_of = {
      {"fetch_knowledge", 3}, {"fetch_phone_hub", 2}, {"fetch_scenario_readiness", 2}};
  for (const auto& [name, call] : calls) {
    cloud.clear_journal();
    EXPECT_TRUE(call()) << name;
    const auto j = cloud.journal();
    const auto want = requests_of.count(name) ? requests_of.at(name) : 1u;
    EXPECT_EQ(j.size(), want) << name;
    for (const auto& r : j) EXPECT_EQ(r.header("X-Pelmora-Via"), "assistant") << name << " " << r.path;
  }

  // The media API does not carry it.
  cloud.clear_journal();
  (void)pelmora::fetch_managed_templates(client);
  ASSERT_EQ(cloud.journal_size(), 1u);
  EXPECT_FALSE(last().header("X-Pelmora-Via"));
}

}  // namespace

namespace {

// The canned answers carry data through the readers, for the command tests that build on them.
TEST_F(AreaCalls, CannedAnswersCarryData) {
  EXPECT_EQ(pelmora::fetch_tasks(client, {})->size(), 1u);
  EXPECT_EQ(pelmora::fetch_task_lists(client)->size(), 2u);
  EXPECT_EQ(pelmora::fetch_collab_notifications(client, true)->unread, 1);
  EXPECT_EQ(pelmora::fetch_workflow_templates(client)->at(0).steps.size(), 1u);
  EXPECT_TRUE(pelmora::fetch_comments(client, "draft", "d-1")->can_note);
  EXPECT_EQ(pelmora::fetch_lock(client, "draft", "d-1")->value().username, "علی");
  EXPECT_EQ(pelmora::fetch_team_members(client)->members.size(), 2u);
  EXPECT_EQ(pelmora::fetch_sessions(client)->at(0).id, "8f14e45fceea167a");
  EXPECT_EQ(pelmora::fetch_invitations(client)->size(), 1u);
  EXPECT_EQ(pelmora::fetch_brain_notes(client, 10, false)->notes.size(), 1u);
  EXPECT_EQ(pelmora::fetch_research(client)->evidence.size(), 1u);
  EXPECT_EQ(pelmora::fetch_knowledge(client, "all", "ساعت", 5)->items.size(), 1u);
  EXPECT_EQ(pelmora::fetch_usage_status(client)->size(), 1u);
  EXPECT_EQ(pelmora::fetch_audit_log(client, {})->items.size(), 1u);
  EXPECT_EQ(pelmora::fetch_brand_profile(client)->name, "کافه نارنج");
  auto check = pelmora::fetch_scenario_readiness(client, "سفارشم کجاست؟");
  ASSERT_TRUE(check);
  EXPECT_EQ(check->readiness.missing, std::vector<std::string>{"hours.set"});
  EXPECT_EQ(check->simulation->scenario->key, "order.late");
}

}  // namespace
