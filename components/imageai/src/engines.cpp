/*
 * Routes picture tasks (cut out, generate, edit, outpaint, upscale) to the engine that can do
 * them. One engine answers each task with an error and stands in where no cutout engine is given;
 * another runs the ComfyUI calls as jobs on a GPU queue. The set on top picks an engine per task,
 * and the fall-back wrapper repeats a call on a second engine when the first fails for a reason
 * listed in is_fallback_error. Its fell_back_ flag is the state shared between calls:
 * with_fallback writes it and describe_task reads it. The last wrapper answers with stored
 * capabilities when ComfyUI cannot be reached.
 */
#include "imageai/engines.hpp"

#include <algorithm>

#include "imageai/workflows.hpp"

namespace imageai {
namespace {

// Returns the bare error wrapper, which converts to ImageAiResult of whatever value type the
// caller returns.
core::Unexpected<ImageAiError> missing(const char* what) {
  return core::unexpected(ImageAiError::workflow_unavailable(what));
}

}  // namespace

// ---- none ----

ImageAiResult<EngineCapabilities> NoImageEngine::capabilities() {
  // A fixed answer with cutout, generate and edit all off, so asking for the status succeeds even
  // though the tasks themselves fail.
  return EngineCapabilities{"none", "this_pc", false, false, EditKind::None, std::nullopt};
}
ImageAiResult<std::string> NoImageEngine::cut_out(std::string_view, const std::optional<PhotoConsent>&) {
  return missing("cutout engine");
}
ImageAiResult<std::string> NoImageEngine::generate(std::string_view, std::uint64_t, std::uint32_t, std::uint32_t) {
  return missing("image generation model");
}
ImageAiResult<std::string> NoImageEngine::edit(const EditRequest&, const std::optional<PhotoConsent>&) {
  return missing("image edit model");
}
ImageAiResult<std::string> NoImageEngine::outpaint(const OutpaintRequest&) { return missing("outpaint workflow"); }
ImageAiResult<std::string> NoImageEngine::upscale(std::string_view) { return missing("upscale model"); }

// ---- ComfyUI on this PC ----

template <class Op>
ImageAiResult<std::string> ComfyEngine::on_card(Op&& op) {
  // A queue set in runtime_ wins over the process-wide one. Without it, engines share gpu_queue(),
  // so their jobs line up together.
  GpuQueue& queue = runtime_.queue != nullptr ? *runtime_.queue : gpu_queue();
  // Both handovers sit inside the queued job, the text model's around the vision model's, and op
  // is innermost. The lambdas capture by reference, including the callers' string views, so the
  // job must be finished when run returns.
  return queue.run([&] {
    return tenant_handover(runtime_.text_model.get(), runtime_.text_model_may_switch, [&] {
      return tenant_handover(runtime_.vision.get(), true, op);
    });
  });
}

ImageAiResult<EngineCapabilities> ComfyEngine::capabilities() { return comfy_engine_status(client_); }

ImageAiResult<std::string> ComfyEngine::cut_out(std::string_view picture, const std::optional<PhotoConsent>&) {
  return on_card([&] { return comfy_cutout(client_, picture); });
}

ImageAiResult<std::string> ComfyEngine::generate(std::string_view prompt, std::uint64_t seed, std::uint32_t width,
                                                 std::uint32_t height) {
  // The prompt is copied into the request, so the job works on its own string and not on the
  // caller's view.
  const GenerateRequest request{std::string(prompt), seed, width, height};
  return on_card([&] { return comfy_generate(client_, request); });
}

ImageAiResult<std::string> ComfyEngine::edit(const EditRequest& request, const std::optional<PhotoConsent>&) {
  return on_card([&] { return comfy_edit(client_, request); });
}

ImageAiResult<std::string> ComfyEngine::outpaint(const OutpaintRequest& request) {
  return on_card([&] { return comfy_outpaint(client_, request); });
}

ImageAiResult<std::string> ComfyEngine::upscale(std::string_view picture) {
  return on_card([&] { return comfy_upscale(client_, picture); });
}

// ---- one engine per task ----

ImageEngineSet::ImageEngineSet(std::shared_ptr<ImageEngine> cutout, std::shared_ptr<ImageEngine> generate,
                               std::shared_ptr<ImageEngine> edit)
    : cutout_(cutout ? std::move(cutout) : std::make_shared<NoImageEngine>()),
      generate_(std::move(generate)),
      edit_(std::move(edit)) {}

// The constructor puts a NoImageEngine in place of a null cutout engine, so cutout_ can be used
// unchecked, while generate_ and the editor may be null. A task without its own engine is
// described by the cutout engine, for example Generate when generate_ is null.
TaskEngine ImageEngineSet::describe_task(ImageTask task) const {
  const ImageEngine* engine = cutout_.get();
  if (task == ImageTask::Generate && generate_) engine = generate_.get();
  if (task == ImageTask::Edit && editor() != nullptr) engine = editor();
  return engine->describe_task(task);
}

// Starts from the cutout engine's status and replaces the generate and edit fields with those of
// the engines that would do that work. An error from the cutout engine ends the call; an error
// from one of the others only leaves its field switched off.
ImageAiResult<EngineCapabilities> ImageEngineSet::capabilities() {
  auto status = cutout_->capabilities();
  if (!status) return status;
  // Cleared first, so a cutout engine that can also generate does not announce it here: generate()
  // would not go to that engine.
  status->generate = false;
  if (generate_)
    if (auto g = generate_->capabilities()) status->generate = g->generate;
  status->edit = EditKind::None;
  if (ImageEngine* e = editor())
    if (auto s = e->capabilities()) status->edit = s->edit;
  return status;
}

ImageAiResult<std::string> ImageEngineSet::cut_out(std::string_view picture, const std::optional<PhotoConsent>& consent) {
  return cutout_->cut_out(picture, consent);
}

ImageAiResult<std::string> ImageEngineSet::generate(std::string_view prompt, std::uint64_t seed, std::uint32_t width,
                                                    std::uint32_t height) {
  if (!generate_) return missing("image generation model");
  return generate_->generate(prompt, seed, width, height);
}

ImageAiResult<std::string> ImageEngineSet::edit(const EditRequest& request, const std::optional<PhotoConsent>& consent) {
  ImageEngine* e = editor();
  if (e == nullptr) return missing("image edit model");
  return e->edit(request, consent);
}

ImageAiResult<std::string> ImageEngineSet::checked_edit(const EditRequest& request,
                                                        const std::optional<PhotoConsent>& consent) {
  ImageEngine* e = editor();
  if (e == nullptr) return missing("image edit model");
  return e->checked_edit(request, consent);
}

ImageAiResult<std::string> ImageEngineSet::upscale(std::string_view picture) {
  // This error is what the caller gets when no engine is tried. Otherwise it is overwritten by
  // each failure, so the last engine's error comes back.
  ImageAiResult<std::string> last = missing("upscale model");
  for (ImageEngine* e : {cutout_.get(), generate_.get(), edit_.get()}) {
    // Upscale and outpaint take no PhotoConsent, so there is none to hand to a remote engine; such
    // engines are passed over.
    if (e == nullptr || e->is_remote()) continue;
    last = e->upscale(picture);
    if (last) return last;
  }
  return last;
}

ImageAiResult<std::string> ImageEngineSet::outpaint(const OutpaintRequest& request) {
  ImageAiResult<std::string> last = missing("outpaint workflow");
  // Same search as in upscale, but the generate engine is asked first and the cutout engine
  // second.
  for (ImageEngine* e : {generate_.get(), cutout_.get(), edit_.get()}) {
    if (e == nullptr || e->is_remote()) continue;
    last = e->outpaint(request);
    if (last) return last;
  }
  return last;
}

// ---- primary and fall-back ----

bool is_fallback_error(const ImageAiError& error) noexcept {
  using K = ImageAiError::Kind;
  // These kinds say that the engine could not take the work at this time. Others, such as Failed,
  // Timeout or InvalidPrompt, go back to the caller without a second try.
  return error.kind == K::WorkflowUnavailable || error.kind == K::Unreachable || error.kind == K::GpuBusy ||
         error.kind == K::GpuHeldByTextModel;
}

// Runs op on the primary and, for a fall-back error, once more on the second engine, whose result
// is final whether good or bad. GpuBusy from the primary leads to a second call, Refused does not.
// As op may run twice, it must not move out of what it captures.
template <class Op>
ImageAiResult<std::string> FallbackEngine::with_fallback(Op&& op) {
  fell_back_.store(false);
  auto result = op(*primary_);
  if (result || !is_fallback_error(result.error())) return result;
  // Set before the second call, so describe_task already names the fall-back engine while that
  // engine is working.
  fell_back_.store(true);
  return op(*fallback_);
}

// Tells which engine the latest with_fallback call reached. Before the flag is set by a fall-back,
// the primary is described.
TaskEngine FallbackEngine::describe_task(ImageTask task) const {
  return fell_back_.load() ? fallback_->describe_task(task) : primary_->describe_task(task);
}

// Merges both statuses: generate is on if either engine has it, and the primary's edit kind wins
// unless it is None. If the primary gives an error, the backup's result is returned as it is,
// which may itself be an error.
ImageAiResult<EngineCapabilities> FallbackEngine::capabilities() {
  auto backup = fallback_->capabilities();
  const bool backup_generate = backup && backup->generate;
  const EditKind backup_edit = backup ? backup->edit : EditKind::None;
  auto status = primary_->capabilities();
  if (!status) return backup;
  status->generate = status->generate || backup_generate;
  if (status->edit == EditKind::None) status->edit = backup_edit;
  return status;
}

// Cutout, upscale and outpaint stay with the primary; its error is returned without a second try.
ImageAiResult<std::string> FallbackEngine::cut_out(std::string_view picture, const std::optional<PhotoConsent>& consent) {
  return primary_->cut_out(picture, consent);
}

ImageAiResult<std::string> FallbackEngine::upscale(std::string_view picture) { return primary_->upscale(picture); }

ImageAiResult<std::string> FallbackEngine::outpaint(const OutpaintRequest& request) {
  return primary_->outpaint(request);
}

ImageAiResult<std::string> FallbackEngine::generate(std::string_view prompt, std::uint64_t seed, std::uint32_t width,
                                                    std::uint32_t height) {
  return with_fallback([&](ImageEngine& e) { return e.generate(prompt, seed, width, height); });
}

ImageAiResult<std::string> FallbackEngine::edit(const EditRequest& request, const std::optional<PhotoConsent>& consent) {
  // Only edits by reference may move to the second engine through this method; other edits end
  // with the primary's answer.
  if (!request.by_reference) return primary_->edit(request, consent);
  return with_fallback([&](ImageEngine& e) { return e.edit(request, consent); });
}

ImageAiResult<std::string> FallbackEngine::checked_generate(const GenerateRequest& request) {
  // Forwards to checked_generate and not to generate, so whichever engine answers goes through its
  // own checked path.
  return with_fallback([&](ImageEngine& e) { return e.checked_generate(request); });
}

ImageAiResult<std::string> FallbackEngine::checked_edit(const EditRequest& request,
                                                        const std::optional<PhotoConsent>& consent) {
  return with_fallback([&](ImageEngine& e) { return e.checked_edit(request, consent); });
}

// ---- ComfyUI with its known capabilities ----

ImageAiResult<EngineCapabilities> KnownComfyEngine::capabilities() {
  // The live status is asked for first and wins whenever there is one. Only Unreachable is
  // replaced by the stored values; other errors pass through.
  auto live = inner_->capabilities();
  if (!live && live.error().kind == ImageAiError::Kind::Unreachable)
    return EngineCapabilities{"comfy-local", "this_pc", cutout_, generate_, edit_, std::nullopt};
  return live;
}

// Derives the stored capabilities from workflow ids. With ready holding cutout.birefnet.v1 and
// inpaint.zimage.v1, cutout is true, generate is false and edit is Mask. Ids must match exactly,
// so another version suffix does not count.
std::shared_ptr<KnownComfyEngine> KnownComfyEngine::from_ready_workflows(std::shared_ptr<ImageEngine> inner,
                                                                         const std::vector<std::string>& ready) {
  const auto has = [&](std::string_view id) { return std::find(ready.begin(), ready.end(), id) != ready.end(); };
  const EditKind edit = has("inpaint.zimage.v1") || has("inpaint.zimage-union.v1") ? EditKind::Mask : EditKind::None;
  return std::make_shared<KnownComfyEngine>(std::move(inner), has("cutout.birefnet.v1"), has("txt2img.zimage.v1"), edit);
}

}  // namespace imageai
