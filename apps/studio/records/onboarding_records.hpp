/*
 * The fixed questions, the answers given so far and the page's merged view of both are kept as
 * separate records. A Question from the contract and its entry in OnboardingAnswers come together
 * in a QuestionView, and OnboardingProgress wraps those views with their counts. Contract and
 * answers mark some keys as optional on reading, while the views list all their fields plainly.
 */
#pragma once
// Records of the onboarding questions: the compiled-in contract ("pelmora.onboarding/1") with its
// questions and options, the stored answers of one scope, and the views the page gets.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/engine.hpp"

namespace studio::onboarding {

// A struct, unrelated to the enum studio::Choice; within this namespace the bare name means this
// one. Both are described under the name "Choice".
struct Choice {
  std::string id;
  std::string title_fa;
};

struct Question {
  std::string id;
  std::string scope;  // "person" or "brand"
  std::string kind;   // "url", "choice", "multi", "text" or "folder"
  std::string title_fa;
  std::string hint_fa;
  std::vector<Choice> options;
  std::optional<std::uint64_t> max;  // none or 0: the kind's default
};

// The document root.
struct OnboardingContract {
  std::uint32_t version = 0;
  std::vector<Question> questions;
};

// The stored answers of one scope.
struct OnboardingAnswers {
  // One text per key, so even the answer to a "multi" question has to fit into a single string.
  std::map<std::string, std::string> values;
  std::vector<std::string> skipped;
};

// The limit is a plain number here, so the "none or 0" of Question::max has to be resolved before
// the view is filled.
struct QuestionView {
  std::string id;
  std::string scope;
  std::string kind;
  std::string title_fa;
  std::string hint_fa;
  std::vector<Choice> options;
  std::uint64_t max = 0;
  std::string answer;
  std::string state;  // "open", "answered" or "skipped"
  std::string suggest;
};

// The answered, skipped and open counts mirror the three texts of QuestionView::state.
struct OnboardingProgress {
  std::uint64_t total = 0;
  std::uint64_t answered = 0;
  std::uint64_t skipped = 0;
  std::uint64_t open = 0;
  bool offer = false;
  std::vector<QuestionView> questions;
};

}  // namespace studio::onboarding

template <>
struct pjson::Describe<studio::onboarding::Choice> {
  using C = studio::onboarding::Choice;
  static constexpr auto desc =
      pjson::record<C>("Choice", pjson::Unknown::Skip, pjson::fld<&C::id>("id"), pjson::fld<&C::title_fa>("title_fa"));
};

template <>
struct pjson::Describe<studio::onboarding::Question> {
  using Q = studio::onboarding::Question;
  // Options may be left out, as a "text" or "url" question has none to list; the title and the
  // hint have no such default.
  static constexpr auto desc = pjson::record<Q>(
      "Question", pjson::Unknown::Skip, pjson::fld<&Q::id>("id"), pjson::fld<&Q::scope>("scope"),
      pjson::fld<&Q::kind>("kind"), pjson::fld<&Q::title_fa>("title_fa"), pjson::fld<&Q::hint_fa>("hint_fa"),
      pjson::fld<&Q::options>("options", pjson::defaulted), pjson::fld<&Q::max>("max", pjson::optional_default));
};

template <>
struct pjson::Describe<studio::onboarding::OnboardingContract> {
  using F = studio::onboarding::OnboardingContract;
  static constexpr auto desc = pjson::record<F>("File", pjson::Unknown::Skip, pjson::fld<&F::version>("version"),
                                                pjson::fld<&F::questions>("questions"));
};

template <>
struct pjson::Describe<studio::onboarding::OnboardingAnswers> {
  using S = studio::onboarding::OnboardingAnswers;
  // An empty object reads as nothing answered and nothing skipped, so a scope's first save needs
  // no special form.
  static constexpr auto desc = pjson::record<S>("Saved", pjson::Unknown::Skip,
                                                pjson::fld<&S::values>("values", pjson::defaulted),
                                                pjson::fld<&S::skipped>("skipped", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::onboarding::QuestionView> {
  using V = studio::onboarding::QuestionView;
  static constexpr auto desc = pjson::record<V>(
      "QuestionView", pjson::Unknown::Skip, pjson::fld<&V::id>("id"), pjson::fld<&V::scope>("scope"),
      pjson::fld<&V::kind>("kind"), pjson::fld<&V::title_fa>("title_fa"), pjson::fld<&V::hint_fa>("hint_fa"),
      pjson::fld<&V::options>("options"), pjson::fld<&V::max>("max"), pjson::fld<&V::answer>("answer"),
      pjson::fld<&V::state>("state"), pjson::fld<&V::suggest>("suggest"));
};

template <>
struct pjson::Describe<studio::onboarding::OnboardingProgress> {
  using P = studio::onboarding::OnboardingProgress;
  static constexpr auto desc = pjson::record<P>(
      "OnboardingProgress", pjson::Unknown::Skip, pjson::fld<&P::total>("total"), pjson::fld<&P::answered>("answered"),
      pjson::fld<&P::skipped>("skipped"), pjson::fld<&P::open>("open"), pjson::fld<&P::offer>("offer"),
      pjson::fld<&P::questions>("questions"));
};
