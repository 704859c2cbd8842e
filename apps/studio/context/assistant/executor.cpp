#include "context/assistant/executor.hpp"

#include <algorithm>
#include <array>

#include "agent/registry/permissions.hpp"
#include "context/common/cloud_context.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "template/manifest.hpp"

namespace studio {
namespace {

using agent::call_index;

void set_failed(PlanRun& run, std::size_t i, CommandError e) { run.states[i] = FailedStep{e}; }

core::Unexpected<CommandError> plan_invalid() { return refusal(CommandError::AssistantPlanInvalid); }

// The done result of the step named `id`, when it is of kind `kind`.
template <class R>
core::Result<const R*, CommandError> result_of(const PlanRun& run, std::string_view id, ResultKind kind) {
  for (std::size_t i = 0; i < run.steps.size() && i < run.states.size(); ++i) {
    if (run.steps[i].id != id) continue;
    const auto* done = std::get_if<DoneStep>(&run.states[i]);
    if (!done || result_kind(done->result) != kind) break;
    return &get<R>(done->result);
  }
  return plan_invalid();
}

// A caption with one of these issues may not be used as it is.
constexpr std::array<std::string_view, 4> kBlockingCaptionIssues = {
    "caption.too_long", "caption.not_allowed", "caption.blocked_term", "caption.too_many_hashtags"};

}  // namespace

core::Result<void, CommandError> StepHost::run_batch(const CloudContext&, const std::string&) {
  return refusal(CommandError::AssistantToolUnavailable);
}
core::Result<std::string, CommandError> StepHost::stage_library(StageRequest) {
  return refusal(CommandError::AssistantToolUnavailable);
}
core::Result<std::string, CommandError> StepHost::start_catalog_make(const CloudContext&, MakeRequest) {
  return refusal(CommandError::AssistantToolUnavailable);
}
core::Result<std::string, CommandError> StepHost::resume_production(const CloudContext&, const std::string&) {
  return refusal(CommandError::AssistantToolUnavailable);
}

core::Result<SearchResultsResult, CommandError> search_results_of_step(const PlanRun& run, std::string_view step) {
  return result_of<SearchResultsResult>(run, step, ResultKind::SearchResults).transform([](auto* r) { return *r; });
}

core::Result<PhotoResult, CommandError> photo_of_step(const PlanRun& run, std::string_view step) {
  return result_of<PhotoResult>(run, step, ResultKind::Photo).transform([](auto* r) { return *r; });
}

core::Result<std::vector<ReviewRow>, CommandError> contact_rows_of_step(const PlanRun& run, std::string_view step) {
  return result_of<SiteFactsResult>(run, step, ResultKind::SiteFacts).transform([](auto* r) { return r->view.rows; });
}

std::optional<std::string> contact_fact(const AppliedFacts& facts, std::string_view kind, bool persian_digits) {
  const auto nth = [](const std::vector<std::string>& list, std::size_t i) {
    return i < list.size() ? std::optional<std::string>(list[i]) : std::nullopt;
  };
  std::optional<std::string> value;
  if (kind == "name") value = facts.name;
  else if (kind == "description") value = facts.description;
  else if (kind == "phone") value = nth(facts.phones, 0);
  else if (kind == "phone_2") value = nth(facts.phones, 1);
  else if (kind == "email") value = nth(facts.emails, 0);
  else if (kind == "email_2") value = nth(facts.emails, 1);
  else if (kind == "address") value = facts.address;
  else if (kind == "hours") value = facts.hours;
  else if (kind == "website") value = facts.website;
  else
    for (const auto& [network, handle] : facts.socials)
      if (network == kind) value = handle;
  if (value && persian_digits && kind.starts_with("phone")) {
    std::string out;
    for (const char c : *value) {
      if (c >= '0' && c <= '9')
        core::append_utf8(out, U'\u06F0' + static_cast<char32_t>(c - '0'));
      else
        out += c;
    }
    value = std::move(out);
  }
  return value;
}

core::Result<std::string, CommandError> resolve_text_arg(const PlanRun& run, const agent::TextArg& arg) {
  if (const auto* text = std::get_if<std::string>(&arg)) return std::string(core::trim_white_space(*text));
  if (const auto* from = std::get_if<agent::FromStep>(&arg)) {
    auto caption = PELMORA_TRY(result_of<CaptionResult>(run, from->from_step, ResultKind::Caption));
    for (const auto& issue : caption->issues) {
      if (std::ranges::find(kBlockingCaptionIssues, issue.code) != kBlockingCaptionIssues.end())
        return refusal(CommandError::PostCaptionInvalid);
    }
    return (caption)->text;
  }
  const auto& fact = std::get<agent::FromFact>(arg);
  auto saved = PELMORA_TRY(result_of<ContactSavedResult>(run, fact.from_step, ResultKind::ContactSaved));
  auto value = contact_fact(saved->accepted, fact.fact, saved->persian_digits);
  if (!value) return refusal(CommandError::WebNoFacts);
  return std::move(*value);
}

core::Result<std::uint64_t, CommandError> check_project_revision(const PlanRun& run, std::string_view project_id,
                                                                 std::uint64_t revision) {
  const auto it = run.revisions.find(std::string(project_id));
  if (it != run.revisions.end() && it->second != revision) return refusal(CommandError::TemplateProjectChanged);
  return revision;
}

core::Result<tmpl::CacheScope, CommandError> brand_scope_of(const CloudContext& ctx) {
  auto scope = tmpl::build_cache_scope(ctx.origin, ctx.tenant_id, ctx.brand_id);
  if (!scope) return refusal(CommandError::BrandUnavailable);
  return std::move(*scope);
}

core::Result<std::vector<TemplateEntry>, CommandError> installed_template_list(const workspace::Workspace& ws,
                                                                               const CloudContext& ctx,
                                                                               const tmpl::CacheScope& scope,
                                                                               std::size_t limit) {
  auto cache = tmpl::open_template_cache(scope, ws);
  if (!cache) return refusal(CommandError::TemplateNotFound);
  const TemplateTitles titles(ws, ctx);
  auto heads = tmpl::list_cache_heads(*cache);
  if (!heads) return refusal(CommandError::TemplateNotFound);
  std::vector<TemplateEntry> out;
  for (const auto& head : *heads) {
    if (out.size() == limit) break;
    auto manifest = tmpl::load_cached_template(*cache, head.template_id);
    if (!manifest || !*manifest) continue;
    const tmpl::Manifest& m = **manifest;
    TemplateEntry& entry = out.emplace_back();
    entry.template_id = head.template_id;
    entry.title_fa = head.template_id;
    if (std::string named = titles.find(head.template_id); !named.empty())
      entry.title_fa = std::move(named);
    else if (m.title_fa && !m.title_fa->empty())
      entry.title_fa = *m.title_fa;
    for (const auto f : m.formats) entry.formats.emplace_back(tmpl::enum_text(f));
    for (const tmpl::Slot& slot : m.slots) {
      if (slot.kind == tmpl::SlotKind::Type && slot.max_chars)
        entry.places.emplace_back(std::string(tmpl::enum_text(slot.role)), *slot.max_chars);
      if (slot.role == tmpl::SlotRole::Photo && slot.kind != tmpl::SlotKind::Type) entry.has_photo_place = true;
    }
  }
  return out;
}

void execute_plan(PlanRun& run, StepContext& ctx, const std::optional<std::string>& confirm,
                  const std::optional<PageReport>& page, const StepRunner& runner) {
  if (!run.questions.empty()) return;
  if (run.states.size() != run.steps.size()) run.states.resize(run.steps.size(), pending_state());

  if (page) {
    for (std::size_t i = 0; i < run.steps.size(); ++i) {
      if (run.steps[i].id != page->step || state_kind(run.states[i]) != StateKind::Page) continue;
      if (page->outcome == PageOutcome::Done)
        run.states[i] = DoneStep{make_result<ResultKind::PageDone>()};
      else
        set_failed(run, i, CommandError::AssistantPageUnavailable);
      break;
    }
  }

  for (std::size_t i = 0; i < run.steps.size(); ++i) {
    const StateKind kind = state_kind(run.states[i]);
    if (kind == StateKind::Done) continue;
    if (kind == StateKind::Page || kind == StateKind::Failed) return;

    const agent::ValidStep& step = run.steps[i];
    agent::ToolCall call = step.call;
    const std::string_view tool = agent::tool_call_name(call);
    const auto permissions = ctx.access ? ctx.access() : std::nullopt;
    if (!agent::tool_allowed(tool, permissions)) {
      set_failed(run, i, permissions ? CommandError::AssistantNotAllowed : CommandError::AssistantAccessUnknown);
      return;
    }

    if (step.needs_confirmation && confirm != step.id) {
      if (call.index() == call_index("brand.contact.save")) {
        const auto& from = get<call_index("brand.contact.save")>(call);
        auto rows = contact_rows_of_step(run, from.from_step);
        if (rows)
          run.states[i] = AwaitingReview{std::move(*rows)};
        else
          set_failed(run, i, rows.error());
      } else {
        run.states[i] = awaiting_confirmation_state();
      }
      return;
    }

    if (call.index() == call_index("page.fill")) {
      const auto& fill = get<call_index("page.fill")>(call);
      auto value = resolve_text_arg(run, fill.value);
      if (value)
        run.states[i] = PageStep{PageFill{fill.field, std::move(*value)}};
      else
        set_failed(run, i, value.error());
      return;
    }
    if (call.index() == call_index("page.press")) {
      run.states[i] = PageStep{PagePress{get<call_index("page.press")>(call).action}};
      return;
    }

    auto result = runner ? runner(run, ctx, std::move(call)) : run_step(run, ctx, std::move(call));
    if (!result) {
      set_failed(run, i, result.error());
      return;
    }
    run.states[i] = DoneStep{std::move(*result)};
  }
}

}  // namespace studio
