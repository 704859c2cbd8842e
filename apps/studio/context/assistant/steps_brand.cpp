// The brand book and memory steps, and the picture-engine reads.
#include "context/assistant/step_groups.hpp"
#include "context/common/cloud_context.hpp"
#include "context/localai/engine_page.hpp"
#include "context/localai/image_route.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/errors/workspace.hpp"
#include "records/photo.hpp"
#include "workspace/brand_memory.hpp"
#include "workspace/photo.hpp"

namespace studio {
namespace {

using agent::call_index;

// The photo sessions the step lists: the ones updated last.
constexpr std::uint32_t kListedSessions = 20;

StepOutcome book_read(StepFrame& f) {
  BrandBookResult r;
  // This call hands back a book directly, with no error to check, so a missing book does not end
  // the step here. It has to run before the gaps are worked out, since those are read from this
  // same book.
  r.book = brand_book_or_default(f.ctx.ws, f.scope.scope_key);
  r.gaps = brand_book_gaps(r.book);
  // With no policy selected, the answer carries a value-initialised BrandPolicy, so the result
  // holds a policy object in both cases.
  r.policy = selected_brand_policy(f.ctx.ws).value_or(brand::BrandPolicy{});
  // Of the four reads in this step, this is the one whose error ends it; the book, its gaps and
  // the policy have no error path here.
  r.proposals = PELMORA_TRY(load_rule_proposals(f.ctx.ws, f.scope.scope_key));
  return make_result<ResultKind::BrandBook>(std::move(r));
}

StepOutcome memory_search(StepFrame& f, const agent::MemorySearchArgs& a) {
  // Memory is looked up under the personal scope key, not the brand's f.scope.scope_key that the
  // book and the rule proposals use. memory_hide takes the same key, so an id found here is looked
  // for in the same place there.
  auto person = PELMORA_TRY(personal_scope_key(f.ctx.ws));
  constexpr std::uint32_t kLimit = 20;
  // Trimming only decides between listing and searching. A query of two spaces lists the memory,
  // while " red " is searched for with its spaces kept. An empty kind means no filter, which the
  // list takes as nullopt and the search as an empty vector. Both branches share the limit of 20.
  auto found = core::trim_white_space(a.query).empty()
                   ? workspace::list_brand_memory(f.ctx.ws, person,
                                                  a.kind.empty() ? std::nullopt : std::optional<std::string_view>(a.kind),
                                                  false, kLimit)
                   : workspace::search_brand_memory(f.ctx.ws, person, a.query,
                                                    a.kind.empty() ? std::vector<std::string>{}
                                                                   : std::vector<std::string>{a.kind},
                                                    "", kLimit);
  if (!found) return core::unexpected(workspace_error_to_ipc(found.error()));
  return make_result<ResultKind::BrandMemory>(ItemsResult{pjson::to_value(*found)});
}

StepOutcome memory_hide(StepFrame& f, const agent::MemoryHideArgs& a) {
  auto person = PELMORA_TRY(personal_scope_key(f.ctx.ws));
  auto changed = workspace::set_brand_memory_hidden(f.ctx.ws, person, a.id, a.hidden);
  if (!changed) return core::unexpected(workspace_error_to_ipc(changed.error()));
  // Two answers are unpacked here: a failed call was reported above, while a call that worked but
  // gave false means that no entry has this id, and is refused as unknown.
  if (!*changed) return refusal(CommandError::BrandMemoryUnknown);
  return make_result<ResultKind::MemoryHidden>(MemoryHiddenResult{a.id, a.hidden});
}

StepOutcome rule_propose(StepFrame& f, const agent::RuleProposeArgs& a) {
  // The proposal goes under the brand's scope key. The last two arguments are fixed here, so
  // nothing in the tool call can set them.
  auto proposal = PELMORA_TRY(add_rule_proposal(f.ctx.ws, f.scope.scope_key, a.scope, a.text, "agent", ""));
  return make_result<ResultKind::RuleProposed>(RuleProposedResult{std::move(proposal)});
}

StepOutcome photo_sessions(StepFrame& f) {
  auto listed = workspace::list_photo_sessions(f.ctx.ws, f.scope.scope_key, kListedSessions);
  if (!listed) return core::unexpected(workspace_error_to_ipc(std::move(listed).error()));
  return make_result<ResultKind::PhotoSessions>(ItemsResult{pjson::to_value(*listed)});
}

// The engines' view, and the engine each picture task runs on as the stored choice routes it.
StepOutcome image_engines(StepFrame& f) {
  auto view = PELMORA_TRY(image_engines_page(f.ctx.ws));
  return make_result<ResultKind::ImageEngines>(
      ImageEnginesResult{pjson::to_value(view), pjson::to_value(current_image_routes(f.ctx.ws))});
}

StepOutcome comfy_updates(StepFrame& f) {
  // The whole engines overview is passed on as the updates answer, without picking members out of
  // it.
  auto updates = PELMORA_TRY(image_engines_overview(f.ctx.ws));
  return make_result<ResultKind::ComfyUpdates>(UpdatesResult{pjson::to_value(updates)});
}

}  // namespace

// Returns nullopt when the call is not one of this group's tools, which keeps "not mine" apart
// from a step that ran and was refused. The name inside get must match its case label, because
// reading an alternative the variant does not hold throws.
std::optional<StepOutcome> brand_photo_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("brand.book.read"):
      return book_read(f);
    case call_index("brand.memory.search"):
      return memory_search(f, get<call_index("brand.memory.search")>(call));
    case call_index("brand.memory.hide"):
      return memory_hide(f, get<call_index("brand.memory.hide")>(call));
    case call_index("brand.rule.propose"):
      return rule_propose(f, get<call_index("brand.rule.propose")>(call));
    case call_index("photo.sessions"):
      return photo_sessions(f);
    case call_index("image.engines"):
      return image_engines(f);
    case call_index("comfy.updates"):
      return comfy_updates(f);
    default:
      return std::nullopt;
  }
}

}  // namespace studio
