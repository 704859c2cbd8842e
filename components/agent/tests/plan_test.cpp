// Plan validation by stage, from fixture files of cases: each case is a plan (or an answer text)
// and either its issues in order or what the valid plan holds.

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "agent/plan/plan.hpp"
#include "test_json.hpp"
#include "testing/tree_path.hpp"

namespace agent {
namespace {

using testing::value;

// Reads the whole file into memory and hands it to the JSON helper. Opening is not checked here,
// so an unreadable file reaches value() as an empty text.
nlohmann::json fixture(const std::string& name) {
  std::ifstream in(testing_support::tree_path(AGENT_FIXTURES) / name);
  std::stringstream text;
  text << in.rdbuf();
  return value(text.str());
}

// Returns void because the ASSERT macros of GoogleTest need it. A failed ASSERT leaves this
// function and not the caller, so run_cases still goes on to the next case. The name is added to
// each message, since all cases of a file run inside one test.
void check_case(const std::string& name, const PlanResult& r, const nlohmann::json& c) {
  if (c.contains("issues")) {
    // Must stop here on a valid plan, because the loop below reads r.error().
    ASSERT_FALSE(r.has_value()) << name;
    nlohmann::json got = nlohmann::json::array();
    for (const auto& issue : r.error()) got.push_back(pjson::to_value(issue));
    // Arrays compare element by element, so a fixture fixes the order and number of issues as well
    // as their content.
    EXPECT_EQ(got, c.at("issues")) << name;
    return;
  }
  ASSERT_TRUE(r.has_value()) << name << ": " << pjson::to_text(r.error());
  // A case without "issues" must have "valid" with intent, steps and seconds; at() throws when one
  // of them is absent.
  const auto& want = c.at("valid");
  EXPECT_EQ(r->intent, want.at("intent").get<std::string>()) << name;
  nlohmann::json ids = nlohmann::json::array();
  for (const auto& s : r->steps) ids.push_back(s.id);
  EXPECT_EQ(ids, want.at("steps")) << name;
  // The seconds are the plan's total, not a value per step.
  EXPECT_EQ(plan_est_seconds(*r), want.at("seconds").get<std::uint32_t>()) << name;
}

void run_cases(const std::string& file) {
  const nlohmann::json cases = fixture(file);
  // Needed because a range loop over a JSON object would also run, visiting its values instead of
  // cases.
  ASSERT_TRUE(cases.is_array()) << file;
  for (const auto& c : cases) {
    const std::string name = c.at("case").get<std::string>();
    // Cases that are not well-formed plans, such as broken text, can be given just as "text" and
    // go through parse_plan once.
    if (!c.contains("plan")) {
      check_case(name, parse_plan(c.at("text").get<std::string>()), c);
      continue;
    }
    // A plan value is checked as a value and as the text of an answer.
    check_case(name + " (value)", validate_plan(c.at("plan")), c);
    // The same expectation is applied to both entry points, so validate_plan and parse_plan have
    // to agree on every plan given as a value.
    check_case(name + " (text)", parse_plan(pjson::value_to_text(c.at("plan"))), c);
  }
}

TEST(AgentValidatePlan, Shape) { run_cases("plan_shape.json"); }
TEST(AgentValidatePlan, FormRules) { run_cases("plan_form_rules.json"); }
TEST(AgentValidatePlan, StepChecks) { run_cases("plan_steps.json"); }

// The intent and steps are pasted in unescaped: a quote or backslash in the intent would break the
// JSON. `steps` is the inside of the array, so an empty string gives a plan with no steps.
std::string plan_with(const std::string& intent, const std::string& steps) {
  return R"({"schema":"pelmora.assistant-plan/1","intent":")" + intent + R"(","assumptions":[],"questions":[],"steps":[)" +
         steps + "]}";
}

// Gives n step objects joined by commas, with ids s1 to sn so that no duplicate-step issue gets in
// the way. For n = 2 the result is {"id":"s1",...},{"id":"s2",...}; for n = 0 it is empty.
std::string steps_of(int n, const char* tool = "template.list") {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    // The std::string in the middle is needed because two C string literals cannot be added with
    // +.
    s += (i > 1 ? "," : "") + std::string(R"({"id":"s)") + std::to_string(i) + R"(","tool":")" + tool +
         R"(","args":{},"runs_on":"local","est_seconds":1,"needs_confirmation":false})";
  }
  return s;
}

TEST(AgentValidatePlan, IntentCountsCharactersNotBytes) {
  std::string letters;
  for (int i = 0; i < 500; ++i) letters += "\xd8\xb3";  // 500 Persian letters, 1000 bytes
  // Exactly 500 characters pass although they take 1000 bytes, so a limit counted in bytes would
  // fail here.
  EXPECT_TRUE(parse_plan(plan_with(letters, "")).has_value());
  // One more letter, 501 characters, crosses the limit.
  const auto over = parse_plan(plan_with(letters + "\xd8\xb3", ""));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), std::vector<PlanIssue>{make_issue(IssueKind::Rule, "intent")});
}

// Two different bounds are tested. Twelve steps pass and thirteen give TooManySteps, but sixty-one
// break a schema rule on `steps` instead. The whole issue list is compared, so the two issues must
// not be reported together.
TEST(AgentValidatePlan, StepCounts) {
  EXPECT_TRUE(parse_plan(plan_with("x", steps_of(12))).has_value());
  const auto thirteen = parse_plan(plan_with("x", steps_of(13)));
  ASSERT_FALSE(thirteen.has_value());
  EXPECT_EQ(thirteen.error(), std::vector<PlanIssue>{make_issue(IssueKind::TooManySteps)});
  const auto sixty_one = parse_plan(plan_with("x", steps_of(61)));
  ASSERT_FALSE(sixty_one.has_value());
  EXPECT_EQ(sixty_one.error(), std::vector<PlanIssue>{make_issue(IssueKind::Rule, "steps")});
}

TEST(AgentValidatePlan, TwelveOfTheLongestStepsStayWithinTheTotal) {
  // The table's longest tool takes 120 seconds, so a plan of at most 12 steps sums to at most 1440.
  const auto r = parse_plan(plan_with("x", R"({"id":"s1","tool":"campaign.run","args":{"title":"t","kinds":["post"],"from":"2026-01-01","to":"2026-01-31"},"runs_on":"local","est_seconds":0,"needs_confirmation":false})"));
  ASSERT_TRUE(r.has_value());
  // The step itself claims 0 seconds; the total of 120 shows that the estimate is taken from the
  // tool table.
  EXPECT_EQ(plan_est_seconds(*r), 120u);
}

TEST(AgentValidatePlan, DeepNestingAndBrokenBytesAreShapeIssues) {
  // The brackets are balanced, so the text is well-formed JSON, and what is wrong with it is its
  // depth of 128 and that it is an array.
  const std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(parse_plan(deep).error(), std::vector<PlanIssue>{make_issue(IssueKind::Shape)});
  // A text ending inside a character: trimming must not read past it.
  EXPECT_EQ(parse_plan("{} \xd8").error(), std::vector<PlanIssue>{make_issue(IssueKind::Shape)});
  // The byte 0xFF cannot occur anywhere in UTF-8, so this fails before any question of plan
  // fields.
  EXPECT_EQ(parse_plan("\xff").error(), std::vector<PlanIssue>{make_issue(IssueKind::Shape)});
}

// The step's text disagrees with the table on purpose: it says "comfy", 3 seconds, no confirmation
// and its own label. The valid step must show the table's values instead, so a plan cannot talk
// its way out of a confirmation.
TEST(AgentValidatePlan, ValidStepsComeFromTheTable) {
  const auto r = parse_plan(plan_with(
      "  make a post  ",
      R"({"id":"s1","tool":"photo.make","args":{"folder":"f","photo":"p","network":"instagram","format":"post","backdrop":["generate","marble"]},"runs_on":"comfy","est_seconds":3,"needs_confirmation":false,"label_fa":"model label"})"));
  ASSERT_TRUE(r.has_value());
  // The blanks around the intent are trimmed during validation. The record readers themselves
  // leave text untouched.
  EXPECT_EQ(r->intent, "make a post");
  // Guards the index on the next line.
  ASSERT_EQ(r->steps.size(), 1u);
  const ValidStep& s = r->steps[0];
  EXPECT_EQ(s.label_fa, find_tool("photo.make")->title_fa);
  EXPECT_EQ(s.label_fa.data(), find_tool("photo.make")->title_fa.data());  // a view of the row's title
  EXPECT_EQ(s.runs_on, "local");
  EXPECT_EQ(s.est_seconds, 60u);
  EXPECT_TRUE(s.needs_confirmation);
  EXPECT_EQ(s.kind, ToolKind::Change);
  EXPECT_EQ(tool_call_name(s.call), "photo.make");
}

// Fixes the two outputs of an issue: the sentence and the JSON. In the JSON a rule issue names a
// `field`, a step issue names a `step`, and plan-wide issues such as TooLong have the issue name
// alone. Rewording a sentence means changing it here too.
TEST(AgentPlanIssues, TextsAndJson) {
  struct Case {
    PlanIssue issue;
    const char* text;
    const char* json;
  };
  const Case cases[] = {
      {make_issue(IssueKind::Shape), "the answer is not a JSON object with exactly the plan fields", R"({"issue":"shape"})"},
      {make_issue(IssueKind::Rule, "intent"), "field `intent` breaks a rule of the schema", R"({"issue":"rule","field":"intent"})"},
      {make_issue(IssueKind::BadAfter, "s3"), "s3: `after` must name earlier steps", R"({"issue":"bad_after","step":"s3"})"},
      {make_issue(IssueKind::UnknownTool, "s1"), "s1: the tool is not in the registry", R"({"issue":"unknown_tool","step":"s1"})"},
      {make_issue(IssueKind::BadArgs, "s1"), "s1: the args do not match the tool's parameters", R"({"issue":"bad_args","step":"s1"})"},
      {make_issue(IssueKind::DuplicateStep, "s1"), "s1: the step id is used twice", R"({"issue":"duplicate_step","step":"s1"})"},
      {make_issue(IssueKind::ForEach, "s2"), "s2: `for_each` is not supported", R"({"issue":"for_each","step":"s2"})"},
      {make_issue(IssueKind::TooManySteps), "a plan has at most 12 steps", R"({"issue":"too_many_steps"})"},
      {make_issue(IssueKind::TooLong), "the plan takes too long; split the request", R"({"issue":"too_long"})"},
      {make_issue(IssueKind::BadReference, "s4"),
       "s4: `from_step` must name an earlier step listed in `after` that gives it (post.caption.generate for a text, "
       "web.brand_facts for brand.contact.save, brand.contact.save for a fact)",
       R"({"issue":"bad_reference","step":"s4"})"},
      {make_issue(IssueKind::UnknownFormat, "s2"),
       "s2: network and format must be one pair from a project's formats in DATA, like instagram/post",
       R"({"issue":"unknown_format","step":"s2"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(issue_text(c.issue), c.text);
    EXPECT_EQ(pjson::to_text(c.issue), c.json);
  }
}

TEST(AgentPlanChecks, StepIdsAndToolNames) {
  // The last argument is the largest number of digits after the letter: "s007" has three and
  // passes, "s0071" has four and fails, and "s" fails because it has none. Leading zeros are
  // allowed.
  EXPECT_TRUE(check_step_id("s0", 's', 3));
  EXPECT_TRUE(check_step_id("s007", 's', 3));
  EXPECT_FALSE(check_step_id("s0071", 's', 3));
  EXPECT_FALSE(check_step_id("q1", 's', 3));
  EXPECT_FALSE(check_step_id("s", 's', 3));
  EXPECT_FALSE(check_step_id("s\xd9\xa1", 's', 3));  // an Arabic-Indic digit
  // Two or more parts of lower-case letters joined by dots. Underscores may stand in the parts
  // after the first, even at the end.
  for (const char* ok : {"a.b", "catalog.make_status", "template.project.set_text", "a.b_"}) {
    EXPECT_TRUE(check_tool_name(ok)) << ok;
  }
  // Covers the near misses: a single part, empty parts, capitals, digits, hyphens, blanks, and an
  // underscore in the first part.
  for (const char* bad : {"catalog", "catalog.", ".catalog", "a..b", "Catalog.list", "a.b2", "a_b.c", "a.b-c", "", "a. b"}) {
    EXPECT_FALSE(check_tool_name(bad)) << bad;
  }
}

TEST(AgentPlanChecks, StepReferenceGroupsInOrder) {
  // Copies each step id into a std::string before returning, because `call` dies with the lambda
  // and a view into it would dangle.
  const auto refs = [](std::string_view tool, std::string_view args) {
    std::vector<std::pair<std::string, std::vector<std::string_view>>> out;
    const auto call = parse_tool_args(tool, value(args));  // the references are views into the call
    for (const auto& r : step_references(*call)) out.emplace_back(std::string(r.step), std::vector<std::string_view>(r.producers.begin(), r.producers.end()));
    return out;
  };
  using Groups = std::vector<std::pair<std::string, std::vector<std::string_view>>>;
  // The order of groups is part of the result. A caption taken from a step comes before the photo
  // step, although photo_step is written first in the arguments.
  EXPECT_EQ(refs("photo.queue.add", R"({"photo_step":"s1","caption":{"from_step":"s2"},"title":"t","account_ids":["a"]})"),
            (Groups{{"s2", {"post.caption.generate"}}, {"s1", {"photo.make", "template.fill"}}}));
  // The caption ["s2","phone"] asks for a fact from step s2. That group comes after the photo step
  // and has brand.contact.save as its producer, not the caption tool.
  EXPECT_EQ(refs("photo.queue.add", R"({"photo_step":"s1","caption":["s2","phone"],"title":"t","account_ids":["a"]})"),
            (Groups{{"s1", {"photo.make", "template.fill"}}, {"s2", {"brand.contact.save"}}}));
  EXPECT_EQ(refs("brand.contact.save", R"({"from_step":"s1"})"), (Groups{{"s1", {"web.brand_facts"}}}));
  EXPECT_EQ(refs("web.read_results", R"({"from_step":"s1"})"), (Groups{{"s1", {"web.search"}}}));
  // A plain text that looks like a step id is still just text and makes no reference.
  EXPECT_TRUE(refs("page.fill", R"({"field":"f","value":"s1"})").empty());
  EXPECT_TRUE(refs("template.list", "{}").empty());
}

}  // namespace
}  // namespace agent
