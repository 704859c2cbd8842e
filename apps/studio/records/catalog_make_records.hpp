#pragma once
// Records of catalogue making: the request of a run (also the stored plan of its production job),
// the scenario chosen for it, the live progress the page polls and receives as
// "catalog-make-progress", one item's result, what a make step returns, and the backdrop estimate
// shown before a run.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/args/refs.hpp"
#include "ipc/ipc_error.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/engine.hpp"
#include "production/recipes.hpp"

namespace studio {

inline constexpr std::string_view kMakeLastKeyPrefix = "catalog_make_last:";

// The ad scenario a run asks for, with the person's answers to its needs.
struct ScenarioChoice {
  std::string id;
  std::map<std::string, std::string> answers;
  friend bool operator==(const ScenarioChoice&, const ScenarioChoice&) = default;
};

// One catalogue-making run: which products, which kinds of output, the templates per kind (one id
// or a list), notes, the two switches, the scenario, the backdrop plan, planned times by key, and
// where the run was started.
struct MakeRequest {
  std::vector<std::string> product_ids;
  std::vector<std::string> kinds;
  agent::TemplateChoices templates;
  std::string notes;
  bool schedule = false;
  bool consent = false;
  std::optional<ScenarioChoice> scenario;
  std::optional<production::BackdropPlan> backdrop;
  std::map<std::string, std::uint64_t> times;
  std::optional<std::string> origin;
  friend bool operator==(const MakeRequest&, const MakeRequest&) = default;
};

// The stage of an item or of the job.
struct MakeStep {
  std::string code;
  std::string service;  // the model, engine or template in use, or empty
  std::uint64_t n = 0;
  std::uint64_t of = 0;
  std::uint64_t since = 0;  // Unix seconds
  friend bool operator==(const MakeStep&, const MakeStep&) = default;
};

// Where a failed output stopped: the stage it was in (a stage code: "template", "photo",
// "carousel", "article", ...) and the template it was being made with, when one was chosen, and
// whether the person chose the kind's templates (else the job took them by itself).
struct MakeFailure {
  std::string step;
  std::optional<std::string> template_id;
  std::optional<std::string> template_title;
  bool chosen = false;
  friend bool operator==(const MakeFailure&, const MakeFailure&) = default;
};

// One recorded output: "made" (a picture, not queued), "queued" or "failed".
struct MakeItemResult {
  std::string product_id;
  std::string kind;
  std::string state;
  std::optional<std::string> post_id;
  std::optional<std::string> picture;
  std::optional<std::int64_t> scheduled_at;
  std::optional<ipc::IpcError> error;
  std::vector<std::string> notes;
  std::optional<std::string> session_id;
  std::optional<MakeFailure> failure;  // only on a failed output the job made (not on a resumed one's)
  friend bool operator==(const MakeItemResult&, const MakeItemResult&) = default;
};

// What the page sees of a job.
struct MakeProgress {
  std::string job_id;
  std::string state = "running";  // running, canceled, done
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::optional<std::string> current;
  std::vector<MakeItemResult> results;
  std::string calendar = "off";  // off, used, unavailable
  std::optional<MakeStep> step;
  std::uint64_t started_at = 0;
  bool stopping = false;
  std::uint32_t text_calls = 0;
  friend bool operator==(const MakeProgress&, const MakeProgress&) = default;
};

// What a successful make step gives back.
struct MakeStepOutcome {
  std::optional<std::int64_t> scheduled_at;
  std::optional<std::string> picture;
  std::vector<std::string> notes;
  std::optional<std::string> post_id;
  std::optional<std::string> session_id;
  friend bool operator==(const MakeStepOutcome&, const MakeStepOutcome&) = default;
};

// A backdrop style offered for a run.
struct StyleOption {
  std::string id;
  std::string title_fa;
  bool liked = false;
  friend bool operator==(const StyleOption&, const StyleOption&) = default;
};

// How many backdrops a run would generate and how long they would take.
struct BackdropEstimate {
  std::vector<StyleOption> styles;
  std::optional<std::string> style_id;
  std::uint64_t backdrops = 0;
  std::optional<std::uint32_t> seconds_each;
  std::optional<std::uint32_t> seconds;
  friend bool operator==(const BackdropEstimate&, const BackdropEstimate&) = default;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::ScenarioChoice> {
  using R = studio::ScenarioChoice;
  static constexpr auto desc = pjson::record<R>("Choice", pjson::Unknown::Skip, pjson::fld<&R::id>("id"),
                                                pjson::fld<&R::answers>("answers", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::MakeRequest> {
  using R = studio::MakeRequest;
  static constexpr auto desc = pjson::record<R>(
      "MakeRequest", pjson::Unknown::Skip, pjson::fld<&R::product_ids>("product_ids"), pjson::fld<&R::kinds>("kinds"),
      pjson::fld<&R::templates>("templates", pjson::defaulted), pjson::fld<&R::notes>("notes", pjson::defaulted),
      pjson::fld<&R::schedule>("schedule", pjson::defaulted), pjson::fld<&R::consent>("consent", pjson::defaulted),
      pjson::fld<&R::scenario>("scenario", pjson::optional_default),
      pjson::fld<&R::backdrop>("backdrop", pjson::optional_default), pjson::fld<&R::times>("times", pjson::defaulted),
      pjson::fld<&R::origin>("origin", pjson::optional_default));
};

template <>
struct pjson::Describe<studio::MakeStep> {
  using R = studio::MakeStep;
  static constexpr auto desc =
      pjson::record<R>("MakeStep", pjson::Unknown::Skip, pjson::fld<&R::code>("code"), pjson::fld<&R::service>("service"),
                       pjson::fld<&R::n>("n"), pjson::fld<&R::of>("of"), pjson::fld<&R::since>("since"));
};

template <>
struct pjson::Describe<studio::MakeFailure> {
  using R = studio::MakeFailure;
  static constexpr auto desc = pjson::record<R>(
      "MakeFailure", pjson::Unknown::Skip, pjson::fld<&R::step>("step"),
      pjson::fld<&R::template_id>("template_id", pjson::optional_default),
      pjson::fld<&R::template_title>("template_title", pjson::optional_default),
      pjson::fld<&R::chosen>("chosen", pjson::defaulted));
};

template <>
struct pjson::Describe<studio::MakeItemResult> {
  using R = studio::MakeItemResult;
  static constexpr auto desc = pjson::record<R>(
      "MakeItemResult", pjson::Unknown::Skip, pjson::fld<&R::product_id>("product_id"), pjson::fld<&R::kind>("kind"),
      pjson::fld<&R::state>("state"), pjson::fld<&R::post_id>("post_id"), pjson::fld<&R::picture>("picture"),
      pjson::fld<&R::scheduled_at>("scheduled_at"), pjson::fld<&R::error>("error"),
      pjson::fld<&R::notes>("notes", pjson::defaulted), pjson::fld<&R::session_id>("session_id"),
      pjson::fld<&R::failure>("failure", pjson::optional_default, pjson::skip_if_none));
};

template <>
struct pjson::Describe<studio::MakeProgress> {
  using R = studio::MakeProgress;
  static constexpr auto desc = pjson::record<R>(
      "MakeProgress", pjson::Unknown::Skip, pjson::fld<&R::job_id>("job_id"), pjson::fld<&R::state>("state"),
      pjson::fld<&R::done>("done"), pjson::fld<&R::total>("total"), pjson::fld<&R::current>("current"),
      pjson::fld<&R::results>("results"), pjson::fld<&R::calendar>("calendar"), pjson::fld<&R::step>("step"),
      pjson::fld<&R::started_at>("started_at"), pjson::fld<&R::stopping>("stopping"),
      pjson::fld<&R::text_calls>("text_calls"));
};

template <>
struct pjson::Describe<studio::StyleOption> {
  using R = studio::StyleOption;
  static constexpr auto desc = pjson::record<R>("StyleOption", pjson::Unknown::Skip, pjson::fld<&R::id>("id"),
                                                pjson::fld<&R::title_fa>("title_fa"), pjson::fld<&R::liked>("liked"));
};

template <>
struct pjson::Describe<studio::BackdropEstimate> {
  using R = studio::BackdropEstimate;
  static constexpr auto desc = pjson::record<R>(
      "BackdropPlan", pjson::Unknown::Skip, pjson::fld<&R::styles>("styles"), pjson::fld<&R::style_id>("style_id"),
      pjson::fld<&R::backdrops>("backdrops"), pjson::fld<&R::seconds_each>("seconds_each"),
      pjson::fld<&R::seconds>("seconds"));
};
