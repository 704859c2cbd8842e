#pragma once
// The planner conversation of a scope as the planner sees it: a rolling summary of older requests
// and the latest turns, oldest first; the rules that clip and fold them; and the text that gives
// the language model a short account of them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "json/engine.hpp"

namespace workspace {

inline constexpr std::size_t kTurnTextMaxChars = 200;
inline constexpr std::size_t kPlanSummaryMaxChars = 600;
inline constexpr std::size_t kPlanTurnsMax = 12;
inline constexpr std::size_t kPlanTurnsKept = 6;
inline constexpr std::int64_t kPlanStaleSeconds = 21600;

// One request and the intent of the plan that answered it.
struct Turn {
  std::string request{};
  std::string intent{};
  friend bool operator==(const Turn&, const Turn&) = default;
};

struct PlanConversation {
  std::string summary{};
  std::vector<Turn> turns{};  // oldest first
};

// The text with white space runs collapsed to single spaces (none at either end), cut to `max`
// characters.
std::string clip_conversation_text(std::string_view text, std::size_t max);

// The previous summary (trimmed, when not blank) and one "«request» ← intent" part per turn,
// joined by " | "; when longer than `max` characters, the last `max` characters, starting after
// the first " | " in them when there is one.
std::string fold_turns(std::string_view summary, const std::vector<Turn>& turns, std::size_t max);

// The planner's account of the conversation: the summary and the newest turns (at most 6, and
// at most 1500 characters after the newest), oldest first. Empty when there is nothing to tell.
std::string plan_conversation_text(const PlanConversation& conversation);

}  // namespace workspace

template <>
struct pjson::Describe<workspace::Turn> {
  using T = workspace::Turn;
  static constexpr auto desc = pjson::record<T>("Turn", pjson::Unknown::Skip, pjson::fld<&T::request>("request"),
                                                pjson::fld<&T::intent>("intent"));
};
