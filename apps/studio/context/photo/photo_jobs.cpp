/*
 * Tracks a photo job from its production record to its closing event. A job is opened with one
 * item, and its typed outcome is later turned into JSON once, so that photos and carousels share
 * the same recording code. Failures to write the production record are dropped, so bookkeeping
 * never changes the job's own result. The slot's prompt step is swapped and read under a mutex.
 */
#include "context/photo/photo_jobs.hpp"

#include <algorithm>
#include <utility>

#include "context/photo/photo_steps.hpp"
#include "core/text.hpp"
#include "ipc/ipc_error.hpp"
#include "workspace/production.hpp"

namespace studio {

void open_photo_production_job(const workspace::Workspace& ws, std::string_view scope_key, std::string_view job_id,
                               std::string_view product_id, std::string_view kind) {
  (void)workspace::create_production_job(ws, scope_key, job_id, "single", "{}",
                                         {workspace::NewProductionItem{std::string(product_id), std::string(kind)}});
}

// A `session_id` that is not a string counts as absent, so the slides are still tried. With slides
// "a" and "b" and no id at the top, the answer is "a"; if the first slide has none, later ones are
// not searched.
std::optional<std::string> outcome_session_id(const nlohmann::json& outcome) {
  if (!outcome.is_object()) return std::nullopt;
  if (const auto it = outcome.find("session_id"); it != outcome.end() && it->is_string()) return it->get<std::string>();
  // The empty check guards `front()`, which is undefined on an empty array.
  if (const auto slides = outcome.find("slides"); slides != outcome.end() && slides->is_array() && !slides->empty()) {
    const nlohmann::json& first = slides->front();
    if (first.is_object())
      if (const auto it = first.find("session_id"); it != first.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

namespace {

// An error passes through unchanged. A success that cannot be written as JSON stays a success with
// a null value: the item is still recorded as made, just without a session id.
template <class T>
core::Result<nlohmann::json, CommandError> as_value(const core::Result<T, CommandError>& result) {
  if (!result) return core::unexpected(result.error());
  if (auto value = pjson::try_to_value(*result)) return std::move(*value);
  return nlohmann::json(nullptr);
}

void record_outcome(const workspace::Workspace& ws, std::string_view scope_key, std::string_view job_id,
                    const core::Result<nlohmann::json, CommandError>& result) {
  workspace::ProductionItemUpdate item;
  item.notes = "[]";
  if (result) {
    item.state = "made";
    item.session_id = outcome_session_id(*result);
  } else {
    item.state = "failed";
    item.error_code = std::string(ipc::ipc_error_code(result.error()));
  }
  (void)workspace::update_production_item(ws, job_id, 0, item);
  (void)workspace::set_production_job_state(ws, scope_key, job_id, result ? "done" : "canceled");
}

}  // namespace

void record_photo_job_outcome(const workspace::Workspace& ws, std::string_view scope_key, std::string_view job_id,
                              const core::Result<PhotoOutcome, CommandError>& result) {
  record_outcome(ws, scope_key, job_id, as_value(result));
}

void record_carousel_job_outcome(const workspace::Workspace& ws, std::string_view scope_key, std::string_view job_id,
                                 const core::Result<CarouselOutcome, CommandError>& result) {
  record_outcome(ws, scope_key, job_id, as_value(result));
}

// `prompt` is passed on only for a success; a failed job's event carries the error alone.
PhotoProgress final_progress(std::string_view job_id, const core::Result<nlohmann::json, CommandError>& result,
                             const std::optional<std::string>& prompt) {
  PhotoProgress p;
  p.job_id = std::string(job_id);
  if (result) {
    p.state = "done";
    // Null stands for an outcome that could not be converted, so `result` is left unset.
    if (!result->is_null()) p.result = *result;
    p.prompt = prompt;
  } else {
    p.state = "failed";
    p.error = result.error();
  }
  return p;
}

void emit_carousel_job_result(AppHandle& app, std::string_view job_id,
                              const core::Result<CarouselOutcome, CommandError>& result,
                              const std::optional<std::string>& prompt) {
  emit_photo_studio_progress(app, final_progress(job_id, as_value(result), prompt));
}

std::uint32_t carousel_work_units(std::size_t photos) noexcept {
  // Clamping comes before the narrowing cast, so a huge count cannot wrap: 0 gives 1, 7 gives 7,
  // 250 gives 100.
  return static_cast<std::uint32_t>(std::clamp<std::size_t>(photos, 1, 100));
}

// The unused parameters keep the signature that `PhotoPromptStep` requires. A blank wish gives an
// empty string, not nullopt, and `*job.prompt` is left as it was.
std::optional<std::string> wish_as_written(AppHandle&, const workspace::Workspace&, const Secrets&, PhotoPromptJob& job,
                                           const std::function<void()>&) {
  if (job.prompt == nullptr) return std::nullopt;
  return std::string(core::trim_white_space(*job.prompt));
}

void PhotoJobs::set_prompt_step(PhotoPromptStep step) {
  std::lock_guard lock(step_mutex_);
  // `writer_` is const and gets copied here, so it can be restored any number of times.
  prompt_step_ = step ? std::move(step) : writer_;
}

// Returns a copy, so the caller runs the step without holding the lock and a later
// `set_prompt_step` does not affect it.
PhotoPromptStep PhotoJobs::prompt_step() const {
  std::lock_guard lock(step_mutex_);
  return prompt_step_;
}

}  // namespace studio
