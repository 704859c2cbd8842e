#pragma once
// Plans for the assistant's tests: a step as a model writes it, and a kept run of checked steps.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "context/assistant/executor.hpp"
#include "context/assistant/plan_runs.hpp"
#include "context/common/cloud_context.hpp"

namespace studio::test {

inline nlohmann::json plan_step(const std::string& id, const std::string& tool, nlohmann::json args,
                                nlohmann::json after = nlohmann::json::array()) {
  return {{"id", id}, {"tool", tool}, {"args", std::move(args)}, {"after", std::move(after)}, {"runs_on", "local"},
          {"est_seconds", 1}, {"needs_confirmation", false}};
}

// The run of the checked plan with these steps; a plan that does not check fails the test with
// its problems and gives an empty run.
inline PlanRun plan_run(nlohmann::json steps, const std::string& scope_key = "scope",
                        std::vector<agent::Question> questions = {}) {
  const nlohmann::json plan = {{"schema", "pelmora.assistant-plan/1"}, {"intent", "x"},
                               {"assumptions", nlohmann::json::array()}, {"questions", nlohmann::json::array()},
                               {"steps", std::move(steps)}};
  auto valid = agent::validate_plan(plan);
  if (!valid) {
    std::string issues;
    for (const auto& i : valid.error()) issues += agent::issue_text(i) + "; ";
    ADD_FAILURE() << issues;
    return {};
  }
  valid->questions = std::move(questions);
  return new_plan_run(std::move(*valid), scope_key, {});
}

// The scope key of the brand selected now: the key a plan made now carries, which its steps check.
inline std::string selected_scope(const workspace::Workspace& ws) {
  return brand_scope_of(current_cloud_context(ws).value()).value().scope_key;
}

}  // namespace studio::test
