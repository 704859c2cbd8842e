#pragma once
// Fixing a marked photo attempt: the built-in playbook of known flaws, the request's limits and free
// texts, the share of each mark that lies on the product, the texts sent to the vision and the
// diagnosis models with the check and correction of the answer, the planner itself (also the
// assistant's step that keeps a ready plan as the session's proposal), and what is learned from the
// person's verdict on a remade attempt.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/localai/image_engines.hpp"
#include "core/result.hpp"
#include "imageai/profiles.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "media/image.hpp"
#include "models/host.hpp"
#include "records/photo.hpp"
#include "workspace/photo.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// In this order in prompts, checks and error texts.
inline constexpr std::array<std::string_view, 6> kFixCauses{"product_cutout", "backdrop_content", "backdrop_light",
                                                            "backdrop_colour", "placement",    "image_fault"};
inline constexpr std::array<std::string_view, 5> kFixActions{"edit", "regenerate", "recut", "recompose", "color"};
bool is_fix_cause(std::string_view text) noexcept;
bool is_fix_action(std::string_view text) noexcept;

// The compiled-in playbook, read on first use; a broken build stops the program there.
std::string_view image_fix_playbook_text();
const Playbook& image_fix_playbook();

// ---- the request ----

inline constexpr std::size_t kMaxFixMarks = 12;
inline constexpr std::size_t kMaxFixAnswers = 3;
inline constexpr std::size_t kMaxFixTextChars = 1200;
// Answers, marks and the note within their limits, and at least one mark or a non-blank note.
bool validate_fix_request(const FixRequest& request);

// The marks' notes, trimmed, blank ones left out, in mark order.
std::vector<std::string> mark_notes(const std::vector<media::Mark>& marks);
// Every answer's `answer`, as given.
std::vector<std::string> answer_texts(const std::vector<PromptAnswerPair>& answers);
// Of the model's first three questions those with a text and at least two options, numbered by
// their place there.
std::vector<FixQuestion> fix_questions(const std::vector<RawQuestion>& questions);
// The mark notes and the request's note joined by "؛ ", at most 1200 characters.
std::string fix_flaw_text(const FixRequest& request);

// The prompt profile of the model that drew the attempt's backdrop; its id is the model family.
const imageai::ModelProfile& attempt_prompt_profile(const workspace::PhotoAttempt& attempt);

// ---- where the marks lie ----

// 255 where the attempt's placed cut-out covers its format's canvas, else 0.
core::Result<media::Image, CommandError> product_coverage_mask(const workspace::Workspace& ws,
                                                               const workspace::PhotoSession& session,
                                                               const workspace::PhotoAttempt& attempt);
// Of the pixels a mark covers, the share on the product; 0 when it covers none.
float mark_coverage_share(const std::vector<media::Mark>& marks, const media::Image& mask);

// ---- the texts of the exchange ----

// The picture with the marks drawn, fitted into 1024 × 1024, as base64 of a JPEG.
core::Result<std::string, CommandError> marked_picture_data(const std::filesystem::path& picture,
                                                            const std::vector<media::Mark>& marks);
// The vision model's two messages for the marked picture.
nlohmann::json box_description_messages(const std::vector<media::Mark>& marks, std::string_view picture_base64);

std::string fix_system_prompt(const imageai::ModelProfile& profile, imageai::EditKind edit,
                              const std::vector<std::string>& banned, bool questions_allowed);

// What the diagnosis is given of the session and the request.
struct FixPromptFacts {
  const workspace::PhotoSession& session;
  const std::vector<workspace::PhotoAttempt>& attempts;
  const workspace::PhotoAttempt& looked_at;
  const FixRequest& request;
  const std::vector<float>& shares;
  const Seen* seen = nullptr;
  const std::vector<FixMemoryEntry>& past;
};
std::string fix_user_prompt(const FixPromptFacts& facts);

// The cause and action exactly as listed, or the problems to send back.
struct FixAnswerCheck {
  std::string cause;
  std::string action;
  std::vector<std::string> problems;
};
FixAnswerCheck check_fix_answer(const Answered& answer, std::uint64_t max_chars, const std::vector<std::string>& banned);

// The final action and, when it was changed, the Persian reason.
struct CorrectedAction {
  std::string action;
  std::string reason;
};
CorrectedAction correct_fix_action(std::string_view cause, std::string_view action, float on_product,
                                   imageai::EditKind edit);

std::string fix_cost_note(const workspace::Workspace& ws, std::string_view action, const imageai::ImageTarget& target,
                          std::string_view recut_engine);
std::string playbook_note_fa(std::string_view cause, std::string_view family);

// ---- planning ----

struct FixServices {
  const workspace::Workspace& ws;
  const Secrets& secrets;
  models::RoutingHost& host;
  const ImageEngines& engines;
};

// The plan for the request: questions first, or the diagnosis and its remake. Stores nothing.
core::Result<FixPlan, CommandError> plan_photo_fix(const FixRequest& request, const FixServices& services);

// "photo_fix_proposal:" + scope key + ":" + session id.
std::string fix_proposal_key(std::string_view scope_key, std::string_view session_id);
// The assistant's fix: the plan without consent; a ready plan is also kept as the session's
// proposal (replacing an earlier one).
core::Result<FixPlan, CommandError> propose_photo_fix(FixRequest request, const FixServices& services);

// ---- learning from verdicts ----

// One fix-memory row for an attempt made by a fix plan; nothing for any other attempt.
core::Result<void, CommandError> learn_fix_outcome(const workspace::Workspace& ws, std::string_view scope_key,
                                                   std::string_view session_id, std::uint32_t attempt);
// The verdict on a generated backdrop's prompt as a brand-memory fact of the scope; never fails.
void record_backdrop_verdict(const workspace::Workspace& ws, std::string_view scope_key, std::string_view prompt,
                             std::string_view outcome, std::string_view feedback);
inline void learn_backdrop_verdict(const workspace::Workspace& ws, std::string_view scope_key,
                                   std::string_view prompt, std::string_view outcome, std::string_view feedback) {
  record_backdrop_verdict(ws, scope_key, prompt, outcome, feedback);
}

}  // namespace studio
