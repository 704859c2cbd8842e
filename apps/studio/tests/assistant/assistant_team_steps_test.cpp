// The team, activity, phone and support steps on the fake cloud: what each sends, what it keeps of
// the answer, how the service's refusals read, and the assistant's mark on every request.
#include <gtest/gtest.h>

#include "context/common/access.hpp"
#include "context/assistant/desktop_host.hpp"
#include "context/common/cloud_context.hpp"
#include "tests/support/assistant_plans.hpp"
#include "tests/support/signin_fixture.hpp"

namespace studio {
namespace {

using nlohmann::json;
using test::plan_step;

// Runs assistant steps one at a time against a fake cloud and compares three things with what is
// expected: the step's outcome, the requests it sent and the mark those requests carry. The
// fixture signs in, then builds one StepContext that the test's steps share. outcome_of turns a
// step into a one-step plan, executes it and reduces its end state to JSON; step_requests then
// reads the cloud's journal. The journal has to be cleared before each run, or earlier requests
// would be counted again. The second test covers what must stop a write: no confirmation, an ended
// session, or a comment that is too long.
const std::string kBrand = "/api/t/t1/businesses/b1/";

struct Canned {
  std::string method, path;
  int status;
  json body;
};

// The rows of the table fill these members by position, so a member added in the middle shifts the
// later values of each row.
struct Case {
  const char* name;
  json step;
  std::vector<Canned> answers;
  std::vector<std::string> sent;     // "METHOD path" of every request, in order
  // An empty string is not the same as nullopt: "" asserts that the request carried no query at
  // all, while nullopt skips the check.
  std::optional<std::string> query;  // the first request's raw query, when it matters
  json body;                         // the first request's JSON body (null: none looked at)
  // A result is a JSON object and an error code a JSON string, so one comparison also tells
  // success from failure.
  json outcome;                      // the result as written, or the error code
};

class AssistantTeamSteps : public test::SignInFixture {
 protected:
  void SetUp() override {
    // The sign-in comes first because the context below takes value() of the current cloud context
    // without checking that there is one.
    sign_in_and_select();
    context.emplace(StepContext{*ws, secrets, current_cloud_context(*ws).value(), host, [] {
                                  // The permissions the steps run with. They cover the team and
                                  // activity steps of the table, so a refusal expected there comes
                                  // from the cloud's answer and not from this list.
                                  return std::optional<std::vector<std::string>>(
                                      {{"assistant.use", "brand.read", "tasks.read", "tasks.create",
                                        "comments.write", "audit.read_brand"}});
                                }});
  }

  // The one step run, confirmed when `confirm`: its result as written, or its error code.
  json outcome_of(const json& step, bool confirm = true) {
    // The run is a member that each call replaces, so no state carries over from one step to the
    // next.
    run = test::plan_run(json::array({step}), test::selected_scope(*ws));
    // The confirmation names the step by id, so a step passed to this helper must be called "s1"
    // for it to count. Steps that only read are given it too.
    execute_plan(run, *context, confirm ? std::optional<std::string>("s1") : std::nullopt, std::nullopt);
    if (const auto* done = std::get_if<DoneStep>(&run.states[0])) return pjson::to_value(done->result);
    if (const auto* failed = std::get_if<FailedStep>(&run.states[0])) return std::string(ipc::ipc_error_code(failed->error));
    // An end state that is neither done nor failed is told by its index in the variant. The
    // confirmation test compares this text with the number of a StateKind, so that enum and the
    // variant's alternatives must keep the same order.
    return "state " + std::to_string(run.states[0].index());
  }

  // The requests of the steps, without the check of the session that opens the client.
  std::vector<testing_support::CloudRequest> step_requests() {
    std::vector<testing_support::CloudRequest> out;
    // Only the exact session path is dropped. Any other request stays in, so an unexpected call
    // shows up as a difference in the list of sent requests.
    for (auto& r : cloud.journal())
      if (r.path != "/api/session") out.push_back(std::move(r));
    return out;
  }

  Secrets secrets{store};
  // The host is built from the secrets, and members are initialised in the order they are
  // declared, so secrets must stay above it.
  DesktopHost host{app, table, *ws, secrets};
  // Optional because it can't be built with the fixture: it needs the signed-in workspace that
  // SetUp prepares.
  std::optional<StepContext> context;
  PlanRun run;
};

// Builds a task as the service writes it, with the assignee cycling by i % 3: user u7, nobody,
// role editor. For example, task_answer(90) has id t90, revision 91 and user u7, since 90 % 3 is
// 0.
json task_answer(int i) {
  static const char* kinds[] = {"user", "none", "role"};
  static const char* who[] = {"u7", "", "editor"};
  return {{"id", "t" + std::to_string(i)}, {"kind", "task"},   {"title", "کار " + std::to_string(i)},
          {"status", "open"},              {"revision", i + 1}, {"assignee_kind", kinds[i % 3]},
          {"assignee", who[i % 3]},        {"priority", 1}};
}

TEST_F(AssistantTeamSteps, EachStepSendsItsCallAndKeepsItsPartOfTheAnswer) {
  json tasks = json::array(), briefs = json::array();
  // The assignee as the step reports it, in the same cycle as task_answer: a user by bare id,
  // nobody as an empty string, a role with a "role:" prefix. So t2 comes back as "role:editor".
  static const char* shown[] = {"u7", "", "role:editor"};
  for (int i = 0; i < 45; ++i) {
    tasks.push_back(task_answer(i));
    // The service answers with 45 tasks and the step keeps the first 30, t0 to t29. A brief joins
    // assignee_kind and assignee into one value and leaves out the priority.
    if (i < 30)
      briefs.push_back({{"id", "t" + std::to_string(i)}, {"title", "کار " + std::to_string(i)}, {"status", "open"},
                        {"kind", "task"}, {"assignee", shown[i % 3]}, {"revision", i + 1}});
  }
  json notices = json::array(), titles = json::array();
  for (int i = 0; i < 50; ++i) {
    notices.push_back({{"id", "n" + std::to_string(i)}, {"kind", "mention"}, {"title", "نام " + std::to_string(i)}});
    // Of 50 notices the first 20 are kept, without their ids. The unread count in the expected
    // result is 57, which matches neither length, so it has to come from the service's own field.
    if (i < 20) titles.push_back({{"kind", "mention"}, {"title", "نام " + std::to_string(i)}});
  }
  json log = json::array(), lines = json::array();
  for (int i = 0; i < 25; ++i) {
    // The fraction shows that the time is cut and not rounded: 1767225600.75 must come out as
    // 1767225600, where rounding would give 1767225601. The sequence number, actor id and address
    // must not reach the result.
    log.push_back({{"seq", i + 1}, {"at", 1767225600.75 + i}, {"username", "sara"}, {"actor_id", "u1"},
                   {"action", "brand.member_added"}, {"result", "ok"}, {"via", "panel"}, {"ip", "10.0.0.1"}});
    // The request asks for 20 entries but the answer holds 25, so the step has to apply the limit
    // itself as well.
    if (i < 20)
      lines.push_back({{"at", 1767225600 + i}, {"who", "sara"}, {"action", "brand.member_added"}, {"result", "ok"},
                       {"via", "panel"}});
  }
  // The created task's title and assignee differ from what the requests send. The id t90 in the
  // results can therefore only be read from the answer.
  const json created = {{"task", task_answer(90)}};
  // Exactly the longest body allowed; the test below shows that 1001 characters are refused.
  const std::string long_comment(1000, 'c');
  // The blanks and the newline around the body must be gone from the request, while the space
  // between its words stays.
  const json comment = {{"object_type", "draft"}, {"object_id", "d1"}, {"body", " رنگ عنوان \n"}};
  // Serves as a refusal without a code, where the status and the kind of step decide the error:
  // 422 reads as collab.refused for team.tasks but server.failed for activity.recent. It is also
  // the plain success answer to a comment, whose result takes its id from the step's object_id.
  const json no_problem = json::object();

  // Some rows turn on what the answer lacks. A phone line whose actions can't be fetched (500)
  // still succeeds with zero counts and empty lists, while a 403 on the line itself ends the step
  // before the second request. A ticket without kind or status is listed as "other" and
  // "waiting_support". Text is tidied by its use: a search query and a ticket subject have inner
  // runs of blanks reduced to one space, but a ticket body keeps its inner newline. The ticket
  // draft sends nothing, so its lists of answers and requests are empty.
  const std::vector<Case> cases = {
      {"team.tasks without filters",
       plan_step("s1", "team.tasks", json::object()),
       {{"GET", kBrand + "tasks", 200, {{"items", tasks}}}},
       {"GET " + kBrand + "tasks"},
       "",
       nullptr,
       {{"kind", "team_tasks"}, {"items", briefs}}},
      {"team.tasks filtered",
       plan_step("s1", "team.tasks", {{"status", "open"}, {"assignee", "me"}}),
       {{"GET", kBrand + "tasks", 200, {{"items", json::array()}}}},
       {"GET " + kBrand + "tasks"},
       "status=open&assignee=me",
       nullptr,
       {{"kind", "team_tasks"}, {"items", json::array()}}},
      {"team.tasks the service refuses",
       plan_step("s1", "team.tasks", json::object()),
       {{"GET", kBrand + "tasks", 422, no_problem}},
       {"GET " + kBrand + "tasks"},
       std::nullopt,
       nullptr,
       "collab.refused"},
      {"team.notifications",
       plan_step("s1", "team.notifications", json::object()),
       {{"GET", "/api/t/t1/notifications", 200, {{"items", notices}, {"unread", 57}}}},
       {"GET /api/t/t1/notifications"},
       "unread=true",
       nullptr,
       {{"kind", "team_notices"}, {"unread", 57}, {"items", titles}}},
      {"activity.recent",
       plan_step("s1", "activity.recent", json::object()),
       {{"GET", "/api/t/t1/audit", 200, {{"items", log}, {"next", 99}}}},
       {"GET /api/t/t1/audit"},
       "business=b1&limit=20",
       nullptr,
       {{"kind", "activity"}, {"items", lines}}},
      {"activity.recent keeps the plain table",
       plan_step("s1", "activity.recent", json::object()),
       {{"GET", "/api/t/t1/audit", 422, no_problem}},
       {"GET /api/t/t1/audit"},
       std::nullopt,
       nullptr,
       "server.failed"},
      {"team.task.create",
       plan_step("s1", "team.task.create",
                 {{"title", " بازبینی پست "}, {"detail", "جزئیات"}, {"assignee_kind", "role"}, {"assignee", "reviewer"}}),
       {{"POST", kBrand + "tasks", 200, created}},
       {"POST " + kBrand + "tasks"},
       std::nullopt,
       {{"title", "بازبینی پست"}, {"detail", "جزئیات"}, {"kind", "task"}, {"assignee_kind", "role"},
        {"assignee", "reviewer"}, {"object_type", ""}, {"object_id", ""}, {"priority", 1}},
       {{"kind", "team_written"}, {"what", "task"}, {"id", "t90"}}},
      {"team.task.create for nobody",
       plan_step("s1", "team.task.create", {{"title", "چیدن قفسه"}}),
       {{"POST", kBrand + "tasks", 200, created}},
       {"POST " + kBrand + "tasks"},
       std::nullopt,
       {{"title", "چیدن قفسه"}, {"detail", ""}, {"kind", "task"}, {"assignee_kind", "none"}, {"assignee", ""},
        {"object_type", ""}, {"object_id", ""}, {"priority", 1}},
       {{"kind", "team_written"}, {"what", "task"}, {"id", "t90"}}},
      {"team.task.create the service refuses",
       plan_step("s1", "team.task.create", {{"title", "x"}}),
       {{"POST", kBrand + "tasks", 422, no_problem}},
       {"POST " + kBrand + "tasks"},
       std::nullopt,
       nullptr,
       "collab.refused"},
      {"team.approval.request",
       plan_step("s1", "team.approval.request",
                 {{"title", "تأیید پست"}, {"object_type", "draft"}, {"object_id", "d1"}, {"assignee_kind", "user"},
                  {"assignee", "u7"}}),
       {{"POST", kBrand + "tasks", 200, created}},
       {"POST " + kBrand + "tasks"},
       std::nullopt,
       {{"title", "تأیید پست"}, {"detail", ""}, {"kind", "approval"}, {"assignee_kind", "user"}, {"assignee", "u7"},
        {"object_type", "draft"}, {"object_id", "d1"}, {"priority", 1}},
       {{"kind", "team_written"}, {"what", "approval_request"}, {"id", "t90"}}},
      {"team.comment.add",
       plan_step("s1", "team.comment.add", comment),
       {{"POST", kBrand + "comments", 200, no_problem}},
       {"POST " + kBrand + "comments"},
       std::nullopt,
       {{"object_type", "draft"}, {"object_id", "d1"}, {"body", "رنگ عنوان"}, {"kind", "comment"},
        {"mentions", json::array()}},
       {{"kind", "team_written"}, {"what", "comment"}, {"id", "d1"}}},
      {"team.comment.add of the longest body",
       plan_step("s1", "team.comment.add", {{"object_type", "task"}, {"object_id", "t3"}, {"body", long_comment}}),
       {{"POST", kBrand + "comments", 200, no_problem}},
       {"POST " + kBrand + "comments"},
       std::nullopt,
       {{"object_type", "task"}, {"object_id", "t3"}, {"body", long_comment}, {"kind", "comment"},
        {"mentions", json::array()}},
       {{"kind", "team_written"}, {"what", "comment"}, {"id", "t3"}}},
      {"team.comment.add on a changed object",
       plan_step("s1", "team.comment.add", comment),
       {{"POST", kBrand + "comments", 409, {{"code", "revision_conflict"}}}},
       {"POST " + kBrand + "comments"},
       std::nullopt,
       nullptr,
       "collab.changed"},
      {"phone.line without its held actions",
       plan_step("s1", "phone.line", json::object()),
       {{"GET", kBrand + "voice", 200, {{"hub_open", true}, {"connected", true}, {"account_features", true}}},
        {"GET", kBrand + "voice/actions", 500, no_problem}},
       {"GET " + kBrand + "voice", "GET " + kBrand + "voice/actions"},
       std::nullopt,
       nullptr,
       {{"kind", "phone_line"},
        {"line",
         {{"hub_open", true}, {"account_features", true}, {"connected", true}, {"holds", json::array()},
          {"voicemails", 0}, {"voicemails_waiting", 0}, {"actions_held", 0}, {"actions", json::array()}}}}},
      {"phone.line the service refuses",
       plan_step("s1", "phone.line", json::object()),
       {{"GET", kBrand + "voice", 403, no_problem}},
       {"GET " + kBrand + "voice"},
       std::nullopt,
       nullptr,
       "server.forbidden"},
      {"phone.team",
       plan_step("s1", "phone.team", json::object()),
       {{"GET", kBrand + "node-authority", 200,
         {{"document", nullptr},
          {"kinds", {{"refund", {{"label_fa", "بازپرداخت"}, {"unit_fa", "ریال"}}}}},
          {"snapshot", {{"key_ready", true}}}}}},
       {"GET " + kBrand + "node-authority"},
       std::nullopt,
       nullptr,
       {{"kind", "phone_team"},
        {"team",
         {{"members", json::array()},
          {"kinds", json::array({{{"key", "refund"}, {"label", "بازپرداخت"}, {"unit", "ریال"}, {"ceiling", 0},
                                  {"floor", nullptr}, {"positions", json::object()}, {"ai_secretary", nullptr},
                                  {"four_eyes_above", nullptr}}})},
          {"levels", json::array()},
          {"key_ready", true},
          {"signed_version", 0}}}}},
      {"support.tickets",
       plan_step("s1", "support.tickets", json::object()),
       {{"GET", "/api/me/tickets", 200,
         {{"items", json::array({{{"id", "k1"}, {"ref", "T-100"}, {"subject", "پرداخت"}, {"tenant_id", "t1"}}})},
          {"waiting_for_me", 1}}}},
       {"GET /api/me/tickets"},
       "limit=30",
       nullptr,
       {{"kind", "tickets"}, {"waiting_for_me", 1},
        {"items", json::array({json::array({"T-100", "پرداخت", "other", "waiting_support"})})}}},
      {"help.search",
       plan_step("s1", "help.search", {{"query", "  print \t  order  "}}),
       {{"GET", "/api/me/kb/search", 200,
         {{"items", json::array({{{"id", "h1"}, {"kind", "faq"}, {"title", "چاپ"}, {"snippet", "s"}}})},
          {"confident", true}}}},
       {"GET /api/me/kb/search"},
       "q=print+order&limit=6",
       nullptr,
       {{"kind", "help_hits"}, {"query", "print order"}, {"hits", json::array({json::array({"h1", "چاپ", "s"})})},
        {"confident", true}}},
      {"support.ticket_draft",
       plan_step("s1", "support.ticket_draft",
                 {{"subject", "  پرداخت   ناموفق "}, {"body", "\n سلام\nپول کم شد  \n"}, {"kind", "billing"}}),
       {},
       {},
       std::nullopt,
       nullptr,
       {{"kind", "ticket_draft"}, {"subject", "پرداخت ناموفق"}, {"body", "سلام\nپول کم شد"}, {"ticket_kind", "billing"}}},
  };
  for (const auto& c : cases) {
    // Rows share one cloud and often the same path: GET tasks is answered with 45 items, then with
    // none, then with 422. Each row relies on its own answers replacing those of earlier rows, so
    // they are set just before the step runs.
    for (const auto& a : c.answers) cloud.answer(a.method, a.path, a.status, a.body.dump());
    cloud.clear_journal();
    // Confirmed by default, so a write goes through in one call just as a read does.
    EXPECT_EQ(outcome_of(c.step), c.outcome) << c.name;
    const auto sent = step_requests();
    std::vector<std::string> seen;
    for (const auto& r : sent) {
      // The query is left out here because it is compared separately below, and only for rows that
      // give one.
      seen.push_back(r.method + " " + r.path);
      EXPECT_EQ(r.header("X-Pelmora-Via"), "assistant") << c.name << ": " << r.path;
    }
    EXPECT_EQ(seen, c.sent) << c.name;
    // Keeps sent[0] below from indexing an empty list. If a request was expected and is missing,
    // the comparison above has already failed.
    if (sent.empty()) continue;
    if (c.query) {
      EXPECT_EQ(sent[0].query, *c.query) << c.name;
    }
    if (!c.body.is_null()) {
      // With exceptions turned off, a body that isn't JSON parses to a discarded value. That
      // equals no expected body, so the row fails and the remaining rows still run. The order of
      // the keys doesn't matter to the comparison.
      EXPECT_EQ(json::parse(sent[0].body, nullptr, false), c.body) << c.name;
    }
  }
}

TEST_F(AssistantTeamSteps, WritesWaitForTheirConfirmationAndCommentsKeepTheCommandsLimit) {
  // The cloud is ready to accept these writes, so in the loop below only the missing confirmation
  // can hold them back.
  cloud.answer("POST", kBrand + "tasks", 200, json{{"task", task_answer(1)}}.dump());
  cloud.answer("POST", kBrand + "comments", 200, "{}");
  const std::vector<json> writes = {
      plan_step("s1", "team.task.create", {{"title", "x"}}),
      plan_step("s1", "team.approval.request",
                {{"title", "x"}, {"object_type", "draft"}, {"object_id", "d1"}, {"assignee_kind", "role"},
                 {"assignee", "approver"}}),
      plan_step("s1", "team.comment.add", {{"object_type", "draft"}, {"object_id", "d1"}, {"body", "b"}}),
  };
  for (const auto& step : writes) {
    cloud.clear_journal();
    // Passing false gives execute_plan no confirmed step, and the write must stop in the waiting
    // state, neither done nor failed.
    EXPECT_EQ(outcome_of(step, false), "state " + std::to_string(static_cast<int>(StateKind::AwaitingConfirmation)))
        << step["tool"];
    EXPECT_TRUE(step_requests().empty()) << step["tool"] << ": nothing is sent before the person confirms";
  }

  // A session the service no longer knows: the step ends with it and sends nothing of its own.
  cloud.set_session_answer(401, "{}");
  cloud.clear_journal();
  // The same write, now confirmed, and the cloud would still accept the task itself. The context
  // was built while the session was good, so the 401 is met only when the step runs.
  const json refused = outcome_of(writes[0]);
  EXPECT_EQ(refused, "auth.expired");
  // The session check itself may be in the journal; step_requests leaves it out.
  EXPECT_TRUE(step_requests().empty());

  // A plan whose comment is longer than the page's comment box allows never runs.
  const json plan = {{"schema", "pelmora.assistant-plan/1"},
                     {"intent", "x"},
                     {"assumptions", json::array()},
                     {"questions", json::array()},
                     {"steps", json::array({plan_step("s1", "team.comment.add", {{"object_type", "draft"},
                                                                                  {"object_id", "d1"},
                                                                                  {"body", std::string(1001, 'c')}})})}};
  // The plan is checked directly and not executed, as the length rule belongs to validation. One
  // character over the limit, 1001 against 1000, is enough.
  const auto checked = agent::validate_plan(plan);
  // An assertion and not an expectation, because error() may be read only when there is no value;
  // the size check below guards the index in the same way.
  ASSERT_FALSE(checked.has_value());
  ASSERT_EQ(checked.error().size(), 1u);
  // The issue names the step but not the argument at fault.
  EXPECT_EQ(pjson::to_text(checked.error()[0]), R"({"issue":"bad_args","step":"s1"})");
}

}  // namespace
}  // namespace studio
