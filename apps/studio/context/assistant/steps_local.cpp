// The steps on this PC's own records and helpers: onboarding answers, the catalogue, the tutorial
// and the ComfyUI the studio uses.
#include "context/assistant/step_groups.hpp"
#include "context/localai/comfy_choice.hpp"
#include "context/signin/onboarding.hpp"
#include "context/signin/tutorial.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/catalog.hpp"
#include "core/text.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using agent::call_index;

StepOutcome tutorial_open(StepFrame& f, const agent::LessonArgs& a) {
  auto lesson = PELMORA_TRY(tutorial_lesson(f.ctx.ws, a.lesson));
  return make_result<ResultKind::Lesson>(LessonResult{pjson::to_value(lesson)});
}

StepOutcome comfy_start(StepFrame& f) {
  auto view = start_comfy_and_view(f.ctx.ws);
  // The host is told before the result is looked at, so it hears about a start that failed as well
  // as one that worked.
  f.ctx.host.image_engine_changed();
  if (!view) return core::unexpected(view.error());
  return make_result<ResultKind::Comfy>(StatusResult{pjson::to_value(*view)});
}

// Only an install that the detection recognises is adopted: a named folder must itself be found
// as one, so that a confirmed step cannot point the studio at any other program.
StepOutcome comfy_adopt(StepFrame& f, const agent::ComfyAdoptArgs& a) {
  // A folder of nothing but white space counts as not named, and the detection then gets a.folder
  // instead.
  const std::string_view named = core::trim_white_space(a.comfy_dir);
  auto found = PELMORA_TRY(comfy_detect(named.empty() ? a.folder : std::string(named)));
  const std::vector<ComfyCandidate>& installs = found;
  std::optional<std::string> chosen;
  if (!named.empty()) {
    // The texts are compared exactly, so the trimmed name must be spelled as the detection reports
    // it. With "D:/Comfy" and "D:/Other" found, naming "D:/Comfy" picks the first, and naming
    // "D:/Comfy/" picks neither and is refused.
    for (const auto& install : installs)
      if (install.comfy_dir == named) chosen = std::string(named);
    if (!chosen) return refusal(CommandError::ComfyNotFound);
  } else if (installs.size() == 1) {
    // A single install leaves nothing to choose, so it is taken without asking back.
    chosen = installs[0].comfy_dir;
  } else if (installs.empty()) {
    return refusal(CommandError::ComfyNotFound);
  }
  // Reached without a choice only when no folder was named and two or more installs were found.
  // The step then succeeds with the list of them and adopts nothing; a later call can name one.
  if (!chosen) {
    f.ctx.host.image_engine_changed();
    return make_result<ResultKind::ComfyChoices>(ComfyChoicesResult{pjson::to_value(installs)});
  }
  auto view = adopt_comfy(f.ctx.ws, *chosen);
  // As in comfy_start, the host is told before a failure is returned.
  f.ctx.host.image_engine_changed();
  if (!view) return core::unexpected(view.error());
  return make_result<ResultKind::Comfy>(StatusResult{pjson::to_value(*view)});
}

StepOutcome onboarding_answer(StepFrame& f, const agent::OnboardingAnswerArgs& a) {
  // Kept in a named local because the iterator found below points into it and is used again after
  // the search.
  const auto questions = onboarding_questions();
  const auto question = std::ranges::find_if(questions, [&](const onboarding::Question& q) { return q.id == a.id; });
  // A folder is chosen by the person in the folder dialog, never named by the assistant.
  if (question != questions.end() && question->kind == "folder") return refusal(CommandError::OnboardingInvalid);
  // An id that matches no question is not refused above; it goes on to this call, whose error ends
  // the step.
  auto applied = PELMORA_TRY(apply_onboarding_answer(f.ctx.ws, a.id, a.value));
  // The host is told of a changed brand book only if the answer was applied. The profile below is
  // read afresh in both cases, so it reflects the state after this call.
  if (applied) f.ctx.host.brand_book_changed();
  return make_result<ResultKind::Profile>(ProfileResult{onboarding_for_assistant(f.ctx.ws)});
}

StepOutcome catalog_read(StepFrame& f, const agent::ProductArgs& a) {
  auto product = workspace::get_product(f.ctx.ws, f.scope.scope_key, a.product_id);
  if (!product) return core::unexpected(workspace_error_to_ipc(product.error()));
  if (!*product) return refusal(CommandError::CatalogNotFound);
  // The same lookup as the catalogue steps make, but answered as Product, the kind for a plain
  // read, where a write answers ProductChanged.
  return make_result<ResultKind::Product>(ProductResult{std::move(**product)});
}

}  // namespace

// Returns nullopt for a tool outside this group. Reading the onboarding and answering a question
// end in the same Profile result, so both can be handled alike by whoever receives them.
std::optional<StepOutcome> local_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("tutorial.list"):
      return make_result<ResultKind::Tutorial>(ViewResult{pjson::to_value(tutorial_with_progress(f.ctx.ws))});
    case call_index("tutorial.open"):
      return tutorial_open(f, get<call_index("tutorial.open")>(call));
    case call_index("comfy.start"):
      return comfy_start(f);
    case call_index("comfy.adopt"):
      return comfy_adopt(f, get<call_index("comfy.adopt")>(call));
    case call_index("onboarding.read"):
      return make_result<ResultKind::Profile>(ProfileResult{onboarding_for_assistant(f.ctx.ws)});
    case call_index("onboarding.answer"):
      return onboarding_answer(f, get<call_index("onboarding.answer")>(call));
    case call_index("catalog.read"):
      return catalog_read(f, get<call_index("catalog.read")>(call));
    default:
      return std::nullopt;
  }
}

}  // namespace studio
