#pragma once
// One output of a catalogue make job: the picture (a chosen template filled with the product's
// photos and texts, the product photo on a backdrop in the run's style or the brand colour, or a
// photo carousel), its caption, and, when the brand has a ready
// account, the post in the local queue with its planned time and its product link; or a site
// article with its cover, queued for the website whatever the accounts.
//
// Queueing, captions and article covers are the post services'; a job reaches them through the
// `MakePublisher` its registry gave it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/catalog/catalog_make_plan.hpp"
#include "context/brand/copy_texts.hpp"
#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "media/canvas.hpp"
#include "pelmora/calendar.hpp"
#include "records/copy_records.hpp"
#include "records/post_records.hpp"
#include "workspace/queue.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// Where a make job's runner and steps log.
inline constexpr std::string_view kCatalogMakeLogTarget = "studio_lib::commands::catalog_make";

// The texts already written for one product, shared by its steps.
struct ProductTexts {
  std::optional<std::uint64_t> series_base_time;
  bool written = false;                         // the writer's answer was read
  std::map<std::string, std::string> captions;  // by format: "post", "carousel"
  // The texts of the chosen template's text places, by picture kind ("post", "story"), with the
  // brand's blocked words found in them ("caption.blocked_term" issues only).
  std::map<std::string, PlaceTexts> places;
  std::map<std::string, std::string> place_templates;  // the template each kind's place texts are for
  std::uint32_t text_calls = 0;                 // model calls for this product
};

// The program's publisher (the program gives it to `MakeJobs`): the post queue (a carousel when
// there are slides), the caption writer over the program's model routing, and the article cover.
MakePublisher post_queue_publisher();

struct MakeStepInput {
  AppHandle& app;
  const MakeJob& job;
  const workspace::Product& product;
  const std::string& kind;
  ProductTexts& texts;
  std::uint32_t position = 0;           // the product's place in the run
  pelmora::SlotPlan* calendar = nullptr;  // the brand's free slots, when the run schedules
};

// The template chosen for the base kind of the product at `position` in the run: the kind's
// chosen templates taken in turn; none when the kind has none.
std::optional<std::string> chosen_template(const MakeJob& job, std::string_view base, std::uint32_t position);
// Whether the request names the templates of the kind (else the job takes them by itself).
bool template_chosen_by_person(const MakeJob& job, std::string_view base);
// The note of a template taken by itself that could not be used: this and its title (its id
// without one).
inline constexpr std::string_view kTemplatePassedNote = "template_passed:";

// Where the job's texts are written, for the stages that write them.
std::string text_route_label(AppHandle& app, const workspace::Workspace& ws);

// The day offset of a series step of this base kind in the scenario's series.
std::optional<std::uint16_t> series_step_offset(std::optional<std::string_view> step,
                                                const std::optional<ScenarioContext>& scenario,
                                                std::string_view base);

// "catalog.stopped" when the job's cancel flag is seen at a cancel point.
core::Result<MakeStepOutcome, CommandError> run_make_step(const MakeStepInput& in);

}  // namespace studio
