#pragma once
// The plan as a language model writes it, before the plan model's checks, and the answers a photo
// tool's questions get back.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/engine.hpp"

namespace agent {

// A question of a plan (or of a photo-fix plan or a prompt refinement) for the person.
struct Question {
  std::string id;
  std::string text;
  std::vector<std::string> options;
  friend bool operator==(const Question&, const Question&) = default;
};

struct RawStep {
  std::string id;
  std::string tool;
  nlohmann::json args;  // as written, null included
  std::vector<std::string> after;
  std::optional<std::string> for_each;
  std::string runs_on;
  double est_seconds = 0;
  bool needs_confirmation = false;
  std::optional<std::string> label_fa;
  friend bool operator==(const RawStep&, const RawStep&) = default;
};

struct RawPlan {
  std::string schema;
  std::string intent;
  std::vector<std::string> assumptions;
  std::vector<Question> questions;
  std::vector<RawStep> steps;
  friend bool operator==(const RawPlan&, const RawPlan&) = default;
};

// One answer to a question that a photo tool asked.
struct AnswerArg {
  std::string question;
  std::string answer;
  friend bool operator==(const AnswerArg&, const AnswerArg&) = default;
};

}  // namespace agent

template <>
struct pjson::Describe<agent::Question> {
  using T = agent::Question;
  static constexpr auto desc = pjson::record<T>("Question", pjson::Unknown::Deny, pjson::fld<&T::id>("id"),
                                                pjson::fld<&T::text>("text"), pjson::fld<&T::options>("options"));
};
template <>
struct pjson::Describe<agent::RawStep> {
  using T = agent::RawStep;
  static constexpr auto desc = pjson::record<T>(
      "RawStep", pjson::Unknown::Deny, pjson::fld<&T::id>("id"), pjson::fld<&T::tool>("tool"), pjson::fld<&T::args>("args"),
      pjson::fld<&T::after>("after", pjson::defaulted), pjson::fld<&T::for_each>("for_each"),
      pjson::fld<&T::runs_on>("runs_on"), pjson::fld<&T::est_seconds>("est_seconds"),
      pjson::fld<&T::needs_confirmation>("needs_confirmation"),
      pjson::fld<&T::label_fa>("label_fa", pjson::optional_default));
};
template <>
struct pjson::Describe<agent::RawPlan> {
  using T = agent::RawPlan;
  static constexpr auto desc = pjson::record<T>(
      "RawPlan", pjson::Unknown::Deny, pjson::fld<&T::schema>("schema"), pjson::fld<&T::intent>("intent"),
      pjson::fld<&T::assumptions>("assumptions"), pjson::fld<&T::questions>("questions"), pjson::fld<&T::steps>("steps"));
};
template <>
struct pjson::Describe<agent::AnswerArg> {
  using T = agent::AnswerArg;
  static constexpr auto desc = pjson::record<T>("AnswerArg", pjson::Unknown::Deny, pjson::fld<&T::question>("question"),
                                                pjson::fld<&T::answer>("answer"));
};
