#pragma once
// The onboarding questions: the compiled-in contract, the stored answers per scope (the person's
// within the selected brand, and the brand's), their checks and display texts, the progress the
// page shows, the summary the assistant reads, and the documents team sync carries to the brand's
// other members. No window code: the side programs call the same operations.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "records/onboarding_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The contract's questions, in document order (parsed anew on each call; the compiled-in text
// always reads).
std::vector<onboarding::Question> onboarding_questions();

// The pieces of an answer between commas, each trimmed of white space, empty ones skipped, one
// per call of `next`.
class AnswerItems {
 public:
  explicit AnswerItems(std::string_view answer) : rest_(answer) {}
  std::optional<std::string_view> next();

 private:
  std::string_view rest_;
  bool done_ = false;
};
std::optional<std::string_view> list_answer_items(AnswerItems& items);
std::vector<std::string> answer_pieces(std::string_view answer);
// The option ids among `pieces`, in option order and each once; none when there is no piece or
// one names no option.
std::optional<std::vector<std::string>> picked_option_ids(const std::vector<onboarding::Choice>& options,
                                                          const std::vector<std::string>& pieces);
// The title of the option each piece of the stored value names (split at ",", no trimming), in
// order; pieces that name none are left out.
std::vector<std::string> chosen_option_titles(const onboarding::Question& question, std::string_view value);
// The skipped ids that team sync carries: those of a question of `scope` that is not a folder.
std::vector<std::string> syncable_skipped(const std::vector<onboarding::Question>& questions, std::string_view scope,
                                          const std::vector<std::string>& skipped);

// "onboarding:person:" + the personal scope key, or "onboarding:brand:" + the brand scope.
core::Result<std::string, CommandError> onboarding_store_key(const workspace::Workspace& ws, std::string_view scope);
// The scope's answers; empty when the key cannot be formed, nothing is stored or it does not read.
onboarding::OnboardingAnswers load_onboarding_answers(const workspace::Workspace& ws, std::string_view scope);

std::optional<std::string> validate_onboarding_answer(const workspace::Workspace& ws, const onboarding::Question& question,
                                                      std::string_view answer);
std::string answer_display_text(const onboarding::Question& question, std::string_view answer);
std::string suggest_onboarding_answer(const workspace::Workspace& ws, const onboarding::Question& question);
// Stores (or, without an answer, skips) one answer; true when it also filled the brand book's
// empty audience summary.
core::Result<bool, CommandError> apply_onboarding_answer(const workspace::Workspace& ws, std::string_view id,
                                                         const std::optional<std::string>& answer);
core::Result<void, CommandError> remember_onboarding_fact(const workspace::Workspace& ws,
                                                          const onboarding::Question& question, std::string_view answer);
onboarding::OnboardingProgress onboarding_progress(const workspace::Workspace& ws);
// {about_user, brand_profile, unanswered}.
nlohmann::json onboarding_for_assistant(const workspace::Workspace& ws);
// "onboarding:offered:" + the personal scope key set to true; nothing without one.
core::Result<void, CommandError> mark_onboarding_offered(const workspace::Workspace& ws);

// The documents team sync pushes: ("brand", …) and ("person-" + account, …), each
// {answers, skipped} without the folder question; a scope with nothing to share is left out.
std::vector<std::pair<std::string, nlohmann::json>> onboarding_team_record(const workspace::Workspace& ws);
// Takes in a pulled document; true when the local answers were stored.
bool apply_team_onboarding_record(const workspace::Workspace& ws, std::string_view id, const nlohmann::json& document);

}  // namespace studio
