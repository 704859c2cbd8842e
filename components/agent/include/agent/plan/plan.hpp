#pragma once
// The assistant's plan: reading a model's answer into a valid plan or a short list of problems.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "agent/args/plan_records.hpp"
#include "agent/plan/tool_call.hpp"
#include "agent/registry/tools.hpp"
#include "core/result.hpp"
#include "json/engine.hpp"

namespace agent {

inline constexpr std::string_view kPlanSchema = "pelmora.assistant-plan/1";

struct IssueField {
  std::string field;
  friend bool operator==(const IssueField&, const IssueField&) = default;
};
struct IssueStep {
  std::string step;
  friend bool operator==(const IssueStep&, const IssueStep&) = default;
};
struct ShapeTag;
struct TooManyStepsTag;
struct TooLongTag;

// The kinds of problem, in their declared order (the alternative numbers of PlanIssue).
enum class IssueKind : std::uint8_t {
  Shape, Rule, UnknownTool, BadArgs, DuplicateStep, BadAfter, BadReference, ForEach, TooManySteps, TooLong, UnknownFormat,
};

// One problem of a plan: nothing, the plan member (rule) or the step id (the step kinds).
using PlanIssue = std::variant<pjson::Unit<ShapeTag>, IssueField, IssueStep, IssueStep, IssueStep, IssueStep, IssueStep,
                               IssueStep, pjson::Unit<TooManyStepsTag>, pjson::Unit<TooLongTag>, IssueStep>;

PlanIssue make_issue(IssueKind kind, std::string subject = {});
IssueKind issue_kind(const PlanIssue& issue) noexcept;
// The English text the model reads: "s3: `after` must name earlier steps".
std::string issue_text(const PlanIssue& issue);

struct ValidStep {
  std::string id;
  std::vector<std::string> after;
  ToolCall call;
  std::string_view label_fa;  // the tool row's title
  std::string_view runs_on = "local";
  std::uint32_t est_seconds = 0;
  bool needs_confirmation = false;
  ToolKind kind = ToolKind::Read;
};

struct ValidPlan {
  std::string intent;  // trimmed
  std::vector<std::string> assumptions;
  std::vector<Question> questions;
  std::vector<ValidStep> steps;
};

using PlanResult = core::Result<ValidPlan, std::vector<PlanIssue>>;

// The model's answer text (or the object cut out of it): exactly one JSON value, then validate_plan.
PlanResult parse_plan(std::string_view text);
// A plan document as a value; the value is only read.
PlanResult validate_plan(const nlohmann::json& value);

// `letter` followed by 1 to `max_digits` ASCII digits.
bool check_step_id(std::string_view id, char letter, std::size_t max_digits) noexcept;
// Two or more "."-separated parts: the first of a-z, the others of a-z and "_", none empty.
bool check_tool_name(std::string_view name) noexcept;
std::uint32_t plan_est_seconds(const ValidPlan& plan) noexcept;

// The step ids a call refers to, in five groups, each with the tools the named step may call. The
// ids are views into the call.
struct StepReference {
  std::string_view step;
  std::span<const std::string_view> producers;
};
std::vector<StepReference> step_references(const ToolCall& call);

}  // namespace agent

template <>
struct pjson::Describe<agent::IssueField> {
  using T = agent::IssueField;
  static constexpr auto desc = pjson::record<T>("IssueField", pjson::Unknown::Deny, pjson::fld<&T::field>("field"));
};
template <>
struct pjson::Describe<agent::IssueStep> {
  using T = agent::IssueStep;
  static constexpr auto desc = pjson::record<T>("IssueStep", pjson::Unknown::Deny, pjson::fld<&T::step>("step"));
};
template <>
struct pjson::DescribeVariant<agent::PlanIssue> {
  static constexpr auto desc = pjson::variants<agent::PlanIssue>(
      "PlanIssue", pjson::internally("issue"), pjson::alt<pjson::Unit<agent::ShapeTag>>("shape"),
      pjson::alt<agent::IssueField>("rule"), pjson::alt<agent::IssueStep>("unknown_tool"),
      pjson::alt<agent::IssueStep>("bad_args"), pjson::alt<agent::IssueStep>("duplicate_step"),
      pjson::alt<agent::IssueStep>("bad_after"), pjson::alt<agent::IssueStep>("bad_reference"),
      pjson::alt<agent::IssueStep>("for_each"), pjson::alt<pjson::Unit<agent::TooManyStepsTag>>("too_many_steps"),
      pjson::alt<pjson::Unit<agent::TooLongTag>>("too_long"), pjson::alt<agent::IssueStep>("unknown_format"));
};
