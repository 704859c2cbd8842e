#pragma once
// The photo studio's jobs: the one slot of `PhotoJobs` (one photo job of any kind at a time), the
// one-item production job each job is shown as, the outcome written into it at the end, and the
// carousel's final event. The slot also holds the backdrop prompt step its jobs run.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/job_slot.hpp"
#include "lib/studio_secrets.hpp"
#include "records/photo.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The production job "single" of one item; a failure is ignored.
void open_photo_production_job(const workspace::Workspace& ws, std::string_view scope_key, std::string_view job_id,
                               std::string_view product_id, std::string_view kind);
inline void record_single_production_job(const workspace::Workspace& ws, std::string_view scope_key,
                                         std::string_view job_id, std::string_view product_id,
                                         std::string_view kind) {
  open_photo_production_job(ws, scope_key, job_id, product_id, kind);
}

// The item "made" (with the outcome's session id) or "failed" (with the error's code), then the job
// "done" or "canceled"; failures are ignored.
void record_photo_job_outcome(const workspace::Workspace& ws, std::string_view scope_key, std::string_view job_id,
                              const core::Result<PhotoOutcome, CommandError>& result);
void record_carousel_job_outcome(const workspace::Workspace& ws, std::string_view scope_key, std::string_view job_id,
                                 const core::Result<CarouselOutcome, CommandError>& result);
// The session id of an outcome written as JSON: its `session_id`, else that of its first slide.
std::optional<std::string> outcome_session_id(const nlohmann::json& outcome);

// The final event of a job: "done" with the result and the prompt, or "failed" with the error.
PhotoProgress final_progress(std::string_view job_id, const core::Result<nlohmann::json, CommandError>& result,
                             const std::optional<std::string>& prompt);
void emit_carousel_job_result(AppHandle& app, std::string_view job_id,
                              const core::Result<CarouselOutcome, CommandError>& result,
                              const std::optional<std::string>& prompt);

// The units the work pre-flight is asked for a carousel: the photo count, 0 counted as 1, at most 100.
std::uint32_t carousel_work_units(std::size_t photos) noexcept;

// What a job's backdrop prompt step is given: the generated backdrop's prompt (null for a colour),
// the format, the photo and `refined`; it answers the prompt to draw with and may rewrite `*prompt`.
struct PhotoPromptJob {
  std::string* prompt = nullptr;
  std::string network;
  std::string format;
  std::optional<std::string> folder;
  std::optional<std::string> rel_path;
  bool refined = false;
};
using PhotoPromptStep = std::function<std::optional<std::string>(
    AppHandle& app, const workspace::Workspace& ws, const Secrets& secrets, PhotoPromptJob& job,
    const std::function<void()>& report_prompt_state)>;
// The wish drawn as written (trimmed); none for a colour backdrop.
std::optional<std::string> wish_as_written(AppHandle& app, const workspace::Workspace& ws, const Secrets& secrets,
                                           PhotoPromptJob& job, const std::function<void()>& report_prompt_state);

// One photo job of any kind at a time: "photo.busy" while a job holds the slot.
class PhotoJobs : public JobSlot<> {
 public:
  // `writer` is the prompt step of a slot that was given no other: the program gives the backdrop
  // prompt writer (context/posts/prompt_writer.hpp); without one a wish is drawn as written.
  explicit PhotoJobs(PhotoPromptStep writer = {})
      : JobSlot(1, ipc::IpcError(ipc::IpcErrorVariant::PhotoBusy)),
        writer_(writer ? std::move(writer) : PhotoPromptStep(&wish_as_written)),
        prompt_step_(writer_) {}
  // Another prompt step (a test's fixed prompt or failure); an empty one puts the writer back. A
  // job takes the step when it reaches its prompt.
  void set_prompt_step(PhotoPromptStep step);
  PhotoPromptStep prompt_step() const;

 private:
  mutable std::mutex step_mutex_;
  const PhotoPromptStep writer_;
  PhotoPromptStep prompt_step_;
};

}  // namespace studio
