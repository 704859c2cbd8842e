// Reading a model's plan: one JSON value, the plan records, the form rules, then the steps.

#include "agent/plan/plan.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <type_traits>
#include <utility>

#include "core/text.hpp"

namespace agent {

namespace {

using Issues = std::vector<PlanIssue>;

// Failure with exactly one issue, for faults that end the reading at once. Issues tied to single
// steps are gathered in validate_read instead, so one answer can report several.
PlanResult single(IssueKind kind, std::string subject = {}) {
  return core::unexpected(Issues{make_issue(kind, std::move(subject))});
}

std::size_t chars(std::string_view s) { return core::scalar_count(s); }
bool blank(std::string_view s) { return core::trim_white_space(s).empty(); }

// The id is "q" with one or two digits, and there must be two to four options, none of them blank.
// Lengths count characters of the untrimmed text.
bool question_ok(const Question& q) {
  if (!check_step_id(q.id, 'q', 2) || blank(q.text) || chars(q.text) > 300) return false;
  if (q.options.size() < 2 || q.options.size() > 4) return false;
  return std::all_of(q.options.begin(), q.options.end(), [](const auto& o) { return !blank(o) && chars(o) <= 120; });
}

// Checks only what the raw step shows by itself. Whether the tool exists, its arguments fit and
// `after` names earlier steps is decided later in validate_read, where the other steps are known.
bool step_form_ok(const RawStep& s) {
  static constexpr std::string_view kRunsOn[] = {"local", "comfy", "cloud", "server"};
  if (!check_step_id(s.id, 's', 3) || !check_tool_name(s.tool)) return false;
  if (std::find(std::begin(kRunsOn), std::end(kRunsOn), s.runs_on) == std::end(kRunsOn)) return false;
  // Written as the negation of the accepted range, so a value that compares false with both bounds
  // is refused as well.
  if (!(s.est_seconds >= 0 && s.est_seconds <= 86400)) return false;
  if (s.label_fa && chars(*s.label_fa) > 120) return false;
  if (!std::all_of(s.after.begin(), s.after.end(), [](const auto& a) { return check_step_id(a, 's', 3); })) return false;
  if (s.for_each && chars(*s.for_each) > 100) return false;
  // A set drops repeats, so a smaller set means an id was listed twice: s1, s2, s1 gives 2 against
  // 3 and fails.
  return std::set<std::string_view>(s.after.begin(), s.after.end()).size() == s.after.size();
}

// The first form rule that fails names its member.
const char* form_failure(const RawPlan& p) {
  // The order decides which member is reported when several are wrong, since only the first
  // failure is returned.
  if (p.schema != kPlanSchema) return "schema";
  if (blank(p.intent) || chars(p.intent) > 500) return "intent";
  if (p.assumptions.size() > 10 ||
      !std::all_of(p.assumptions.begin(), p.assumptions.end(), [](const auto& a) { return chars(a) <= 300; }))
    return "assumptions";
  if (p.questions.size() > 3 || !std::all_of(p.questions.begin(), p.questions.end(), question_ok)) return "questions";
  // This is the form limit, not the plan limit. A plan of 13 to 60 steps passes here and is then
  // refused by validate_read as TooManySteps; one of 61 is reported as a broken rule of "steps".
  if (p.steps.size() > 60 || !std::all_of(p.steps.begin(), p.steps.end(), step_form_ok)) return "steps";
  return nullptr;
}

// Whether each reference names a step listed in `after` that became valid and calls one of its producers.
bool references_ok(const ToolCall& call, const RawStep& step, const std::vector<ValidStep>& made) {
  // A call without references passes. `made` lacks steps whose tool or arguments failed, so a step
  // that refers to one of those gets a BadReference of its own.
  for (const auto& ref : step_references(call)) {
    if (std::find(step.after.begin(), step.after.end(), ref.step) == step.after.end()) return false;
    // The id and the tool must match on the same step. If s1 is a web.search, a caption taken from
    // s1 fails although s1 exists, because only post.caption.generate produces captions.
    const auto producer = std::find_if(made.begin(), made.end(), [&](const ValidStep& v) {
      if (v.id != ref.step) return false;
      const auto name = tool_call_name(v.call);
      return std::find(ref.producers.begin(), ref.producers.end(), name) != ref.producers.end();
    });
    if (producer == made.end()) return false;
  }
  return true;
}

// Declared ahead because parse_plan and validate_plan both end in it, while its body stands in the
// second unnamed namespace below, which is the same namespace within this file.
PlanResult validate_read(RawPlan plan);

}  // namespace

// Alternatives are chosen by index because many of them hold the same IssueStep payload, so the
// type alone could not tell them apart. Each index must equal the numeric value of its IssueKind,
// since issue_kind casts the index straight back. The subject is dropped for Shape, TooManySteps
// and TooLong, which concern the plan as a whole.
PlanIssue make_issue(IssueKind kind, std::string subject) {
  switch (kind) {
    case IssueKind::Shape: return PlanIssue(std::in_place_index<0>);
    case IssueKind::Rule: return PlanIssue(std::in_place_index<1>, IssueField{std::move(subject)});
    case IssueKind::UnknownTool: return PlanIssue(std::in_place_index<2>, IssueStep{std::move(subject)});
    case IssueKind::BadArgs: return PlanIssue(std::in_place_index<3>, IssueStep{std::move(subject)});
    case IssueKind::DuplicateStep: return PlanIssue(std::in_place_index<4>, IssueStep{std::move(subject)});
    case IssueKind::BadAfter: return PlanIssue(std::in_place_index<5>, IssueStep{std::move(subject)});
    case IssueKind::BadReference: return PlanIssue(std::in_place_index<6>, IssueStep{std::move(subject)});
    case IssueKind::ForEach: return PlanIssue(std::in_place_index<7>, IssueStep{std::move(subject)});
    case IssueKind::TooManySteps: return PlanIssue(std::in_place_index<8>);
    case IssueKind::TooLong: return PlanIssue(std::in_place_index<9>);
    case IssueKind::UnknownFormat: break;
  }
  // UnknownFormat is built after the switch so that every path returns a value, while the switch
  // itself still names each kind.
  return PlanIssue(std::in_place_index<10>, IssueStep{std::move(subject)});
}

// Relies on the variant's alternatives standing in the order of the enumerators. Reordering either
// one alone would give issues the wrong kind and the wrong text.
IssueKind issue_kind(const PlanIssue& issue) noexcept { return static_cast<IssueKind>(issue.index()); }

std::string issue_text(const PlanIssue& issue) {
  // Takes the step id from whichever alternative carries one. The others yield an empty text,
  // which their messages below do not use.
  const std::string step = std::visit(
      [](const auto& payload) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(payload)>, IssueStep>) return payload.step;
        return {};
      },
      issue);
  switch (issue_kind(issue)) {
    case IssueKind::Shape: return "the answer is not a JSON object with exactly the plan fields";
    case IssueKind::Rule: return "field `" + std::get<IssueField>(issue).field + "` breaks a rule of the schema";
    case IssueKind::UnknownTool: return step + ": the tool is not in the registry";
    case IssueKind::BadArgs: return step + ": the args do not match the tool's parameters";
    case IssueKind::DuplicateStep: return step + ": the step id is used twice";
    case IssueKind::BadAfter: return step + ": `after` must name earlier steps";
    case IssueKind::BadReference:
      return step +
             ": `from_step` must name an earlier step listed in `after` that gives it (post.caption.generate for a text, "
             "web.brand_facts for brand.contact.save, brand.contact.save for a fact)";
    case IssueKind::ForEach: return step + ": `for_each` is not supported";
    case IssueKind::TooManySteps: return "a plan has at most 12 steps";
    case IssueKind::TooLong: return "the plan takes too long; split the request";
    case IssueKind::UnknownFormat: break;
  }
  return step + ": network and format must be one pair from a project's formats in DATA, like instagram/post";
}

// The length test comes first, so id[0] is never read from an empty text. With 's' and 3 digits,
// "s7" and "s042" pass, while "s", "s1000" and "q1" fail. Ids are compared as text elsewhere, so
// "s1" and "s01" are two different steps.
bool check_step_id(std::string_view id, char letter, std::size_t max_digits) noexcept {
  if (id.size() < 2 || id.size() > max_digits + 1 || id[0] != letter) return false;
  return std::all_of(id.begin() + 1, id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Needs at least two parts separated by dots. The first part holds letters only, later ones may
// also hold underscores. "web.brand_facts" is cut at index 3 into "web" and "brand_facts" and
// passes; "web" has one part and fails; "web." and "a..b" fail on an empty part. This checks form
// only, the registry lookup comes later.
bool check_tool_name(std::string_view name) noexcept {
  std::size_t parts = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty()) return false;
    const bool first = parts == 0;
    for (const char c : part) {
      if (!((c >= 'a' && c <= 'z') || (!first && c == '_'))) return false;
    }
    ++parts;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts >= 2;
}

// Adds the estimates stored in the validated steps, which validate_read copies from the tool
// table, so the model's own numbers have no effect on the total.
std::uint32_t plan_est_seconds(const ValidPlan& plan) noexcept {
  std::uint32_t total = 0;
  for (const auto& s : plan.steps) total += s.est_seconds;
  return total;
}

// Lists the steps whose results a call needs, each with the tools able to supply them. The step
// names are views into `call`, so the call must outlive the list; the producer lists are static. A
// new tool that takes a reference has to be added here, or references_ok will not check it.
std::vector<StepReference> step_references(const ToolCall& call) {
  static constexpr std::string_view kCaption[] = {"post.caption.generate"};
  static constexpr std::string_view kPhoto[] = {"photo.make", "template.fill"};
  static constexpr std::string_view kFacts[] = {"web.brand_facts"};
  static constexpr std::string_view kSearch[] = {"web.search"};
  static constexpr std::string_view kContact[] = {"brand.contact.save"};
  const auto group = [](std::string_view step, std::span<const std::string_view> producers) {
    return StepReference{step, producers};
  };

  // Stays null for tools without a text argument. For the four tools below it points into the
  // call, and the argument may still turn out to be literal text, which adds no reference.
  const TextArg* text = nullptr;
  switch (call.index()) {
    case call_index("template.project.set_text"): text = &get<call_index("template.project.set_text")>(call).text; break;
    case call_index("post.queue.add"): text = &get<call_index("post.queue.add")>(call).caption; break;
    case call_index("photo.queue.add"): text = &get<call_index("photo.queue.add")>(call).caption; break;
    case call_index("page.fill"): text = &get<call_index("page.fill")>(call).value; break;
    default: break;
  }
  std::vector<StepReference> refs;
  if (text) {
    if (const auto* s = std::get_if<FromStep>(text)) refs.push_back(group(s->from_step, kCaption));
  }
  // This tool can yield two references: the photo step in any case, and the caption's step when
  // the caption is not literal text.
  if (call.index() == call_index("photo.queue.add")) {
    refs.push_back(group(get<call_index("photo.queue.add")>(call).photo_step, kPhoto));
  }
  if (call.index() == call_index("brand.contact.save")) {
    refs.push_back(group(get<call_index("brand.contact.save")>(call).from_step, kFacts));
  }
  if (call.index() == call_index("web.read_results")) {
    refs.push_back(group(get<call_index("web.read_results")>(call).from_step, kSearch));
  }
  if (text) {
    if (const auto* f = std::get_if<FromFact>(text)) refs.push_back(group(f->from_step, kContact));
  }
  return refs;
}

PlanResult parse_plan(std::string_view text) {
  // Trimming walks characters, so bytes that are not UTF-8 (which no JSON text holds) stop here.
  if (!core::is_valid_utf8(text)) return single(IssueKind::Shape);
  const std::string_view trimmed = core::trim_white_space(text);
  // One pass over the text reads the plan without building the value tree first. The text reader
  // refuses a member written twice, where a plan keeps its last value: any text it refuses is read
  // again by way of the value tree, which decides.
  if (auto read = pjson::from_text<RawPlan>(trimmed)) return validate_read(std::move(*read));
  auto value = pjson::parse_value(trimmed);
  if (!value) return single(IssueKind::Shape);
  return validate_plan(*value);
}

// Entry for a value that is already parsed, and the second path of parse_plan. A record that
// cannot be read is reported as Shape, without saying which member failed.
PlanResult validate_plan(const nlohmann::json& value) {
  auto read = pjson::from_value<RawPlan>(value);
  if (!read) return single(IssueKind::Shape);
  return validate_read(std::move(*read));
}

namespace {

// Works in stages. A form failure or too many steps ends at once with one issue; then every step
// is examined and its issues are gathered; the time limit is tested only when no issue was found.
// A plan without steps passes with an empty list and a total of 0.
PlanResult validate_read(RawPlan plan) {
  if (const char* field = form_failure(plan)) return single(IssueKind::Rule, field);
  if (plan.steps.size() > 12) return single(IssueKind::TooManySteps);

  Issues issues;
  std::vector<ValidStep> made;
  made.reserve(plan.steps.size());
  // Holds views into the ids of `plan.steps`, so those strings must stay unmoved until the loop is
  // done.
  std::vector<std::string_view> seen;  // at most 12 ids
  seen.reserve(plan.steps.size());
  const auto was_seen = [&](std::string_view id) { return std::find(seen.begin(), seen.end(), id) != seen.end(); };
  for (RawStep& step : plan.steps) {
    // Runs before the step's own id is recorded, so a step naming itself fails like one naming a
    // later step. Accepted dependencies therefore point backwards only and cannot form a cycle.
    const bool after_ok =
        std::all_of(step.after.begin(), step.after.end(), [&](const auto& a) { return was_seen(a); });
    if (!after_ok) issues.push_back(make_issue(IssueKind::BadAfter, step.id));
    // The first step with an id keeps it. The repeat is not examined further, though its `after`
    // was already checked and may have added an issue of its own.
    if (was_seen(step.id)) {
      issues.push_back(make_issue(IssueKind::DuplicateStep, step.id));
      continue;
    }
    // Recorded before the tool and arguments are checked, so a step that fails there does not also
    // cause BadAfter issues in the steps that list it.
    seen.push_back(step.id);
    // Reported without leaving the loop body, so faults in the tool or arguments of the same step
    // show up in the same answer.
    if (step.for_each) issues.push_back(make_issue(IssueKind::ForEach, step.id));
    const ToolDef* row = find_tool(step.tool);
    if (!row) {
      issues.push_back(make_issue(IssueKind::UnknownTool, step.id));
      continue;
    }
    auto call = parse_tool_args(row->name, step.args);
    if (!call) {
      issues.push_back(make_issue(IssueKind::BadArgs, step.id));
      continue;
    }
    // Must run before the push below, which moves both `step.after` and the call away.
    if (!references_ok(*call, step, made)) issues.push_back(make_issue(IssueKind::BadReference, step.id));
    // The id is copied, not moved, because `seen` still views it. Title, time, confirmation and
    // kind come from the tool table and the place is fixed to "local"; the label, place and
    // estimate written by the model are not carried over.
    made.push_back(ValidStep{step.id, std::move(step.after), std::move(*call), row->title_fa, "local", row->est_seconds,
                             row->needs_confirmation != 0, row->kind});
  }
  if (!issues.empty()) return core::unexpected(std::move(issues));

  ValidPlan out;
  out.intent = std::string(core::trim_white_space(plan.intent));
  out.assumptions = std::move(plan.assumptions);
  out.questions = std::move(plan.questions);
  out.steps = std::move(made);
  // The sum may reach 1800 seconds: two steps of 900 pass, and one more second fails the plan.
  if (plan_est_seconds(out) > 1800) return single(IssueKind::TooLong);
  return out;
}

}  // namespace

}  // namespace agent
