#pragma once
// The engines a picture job is routed through: the placeholder "none", ComfyUI on this PC
// ("comfy-local", every picture operation under the GPU queue with the hand-over from local model
// servers), and the wrappers that combine engines: one per task (`ImageEngineSet`), a primary with
// a fall-back (`FallbackEngine`), and ComfyUI with what its installation is known to do
// (`KnownComfyEngine`).

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "imageai/comfy.hpp"
#include "imageai/engine.hpp"
#include "imageai/gpu_queue.hpp"

namespace imageai {

// The engine "none": every operation answers WorkflowUnavailable with what is missing.
class NoImageEngine final : public ImageEngine {
 public:
  std::string name() const override { return "none"; }
  bool is_remote() const override { return false; }
  TaskEngine describe_task(ImageTask) const override { return {"none", false}; }
  ImageAiResult<EngineCapabilities> capabilities() override;
  ImageAiResult<std::string> cut_out(std::string_view, const std::optional<PhotoConsent>&) override;
  ImageAiResult<std::string> generate(std::string_view, std::uint64_t, std::uint32_t, std::uint32_t) override;
  ImageAiResult<std::string> edit(const EditRequest&, const std::optional<PhotoConsent>&) override;
  ImageAiResult<std::string> outpaint(const OutpaintRequest&) override;
  ImageAiResult<std::string> upscale(std::string_view) override;
};

// A local model server that may hold the graphics card.
class GpuHolder {
 public:
  virtual ~GpuHolder() = default;
  // The model that holds the card and could leave it now; none when it holds none, is busy, or
  // cannot tell.
  virtual std::optional<std::string> idle_model() = 0;
  // Takes that model off the card; true on success.
  virtual bool take_off_card(const std::string& model) = 0;
  // Stamps the end of a picture job.
  virtual void image_work_ended() = 0;
};

// One step of the hand-over around a picture operation: run it; on GpuBusy ask the holder for an
// idle model and, when switching is allowed, take it off the card and run once more; when it is not
// allowed the answer becomes GpuHeldByTextModel. Without a holder the answer stands as it is. The
// holder hears that the work ended, whatever the answer.
template <class Op>
ImageAiResult<std::string> tenant_handover(GpuHolder* holder, bool may_switch, Op&& op) {
  ImageAiResult<std::string> result = op();
  if (holder == nullptr) return result;
  if (!result && result.error().kind == ImageAiError::Kind::GpuBusy) {
    const ImageAiError busy = result.error();
    if (auto model = holder->idle_model()) {
      if (may_switch) {
        if (holder->take_off_card(*model)) result = op();
      } else {
        result = core::unexpected(ImageAiError::gpu_held_by_text_model(busy.free_mb, busy.need_mb));
      }
    }
  }
  holder->image_work_ended();
  return result;
}

// What a ComfyUI picture operation is run with: the card's queue and the two holders (the vision
// server may always switch; the text model only when GPU sharing allows it).
struct ComfyRuntime {
  GpuQueue* queue = nullptr;  // none: the process-wide queue
  std::shared_ptr<GpuHolder> vision;
  std::shared_ptr<GpuHolder> text_model;
  bool text_model_may_switch = false;
};

// ComfyUI on this PC: the workflows of its installation, each picture operation under the GPU
// queue, first with the vision holder and, outside it, with the text-model holder.
class ComfyEngine final : public ImageEngine {
 public:
  ComfyEngine(ComfyClient client, ComfyRuntime runtime) : client_(std::move(client)), runtime_(std::move(runtime)) {}
  std::string name() const override { return "comfy-local"; }
  bool is_remote() const override { return false; }
  TaskEngine describe_task(ImageTask) const override { return {"comfy-local", false}; }
  ImageAiResult<EngineCapabilities> capabilities() override;
  ImageAiResult<std::string> cut_out(std::string_view picture, const std::optional<PhotoConsent>&) override;
  ImageAiResult<std::string> generate(std::string_view prompt, std::uint64_t seed, std::uint32_t width,
                                      std::uint32_t height) override;
  ImageAiResult<std::string> edit(const EditRequest& request, const std::optional<PhotoConsent>&) override;
  ImageAiResult<std::string> outpaint(const OutpaintRequest& request) override;
  ImageAiResult<std::string> upscale(std::string_view picture) override;

 private:
  template <class Op>
  ImageAiResult<std::string> on_card(Op&& op);
  ComfyClient client_;
  ComfyRuntime runtime_;
};

// Each task to its own engine; the cut-out engine is always there ("none" when the route gives
// none). Upscale and outpaint are tried on the engines on this PC only.
class ImageEngineSet final : public ImageEngine {
 public:
  ImageEngineSet(std::shared_ptr<ImageEngine> cutout, std::shared_ptr<ImageEngine> generate,
                 std::shared_ptr<ImageEngine> edit);
  std::string name() const override { return cutout_->name(); }
  bool is_remote() const override { return cutout_->is_remote(); }
  TaskEngine describe_task(ImageTask task) const override;
  ImageAiResult<EngineCapabilities> capabilities() override;
  ImageAiResult<std::string> cut_out(std::string_view picture, const std::optional<PhotoConsent>& consent) override;
  ImageAiResult<std::string> generate(std::string_view prompt, std::uint64_t seed, std::uint32_t width,
                                      std::uint32_t height) override;
  ImageAiResult<std::string> edit(const EditRequest& request, const std::optional<PhotoConsent>& consent) override;
  ImageAiResult<std::string> outpaint(const OutpaintRequest& request) override;
  ImageAiResult<std::string> upscale(std::string_view picture) override;
  ImageAiResult<std::string> checked_edit(const EditRequest& request, const std::optional<PhotoConsent>& consent) override;

 private:
  ImageEngine* editor() const { return edit_ ? edit_.get() : generate_.get(); }
  std::shared_ptr<ImageEngine> cutout_, generate_, edit_;
};

// A primary engine and a fall-back (ComfyUI, then the cloud): generation and edits go to the
// fall-back when the primary cannot do the work here (WorkflowUnavailable, Unreachable, GpuBusy,
// GpuHeldByTextModel); a raw edit only when it is an edit by reference.
class FallbackEngine final : public ImageEngine {
 public:
  FallbackEngine(std::shared_ptr<ImageEngine> primary, std::shared_ptr<ImageEngine> fallback)
      : primary_(std::move(primary)), fallback_(std::move(fallback)) {}
  std::string name() const override { return primary_->name(); }
  bool is_remote() const override { return primary_->is_remote(); }
  TaskEngine describe_task(ImageTask task) const override;
  ImageAiResult<EngineCapabilities> capabilities() override;
  ImageAiResult<std::string> cut_out(std::string_view picture, const std::optional<PhotoConsent>& consent) override;
  ImageAiResult<std::string> generate(std::string_view prompt, std::uint64_t seed, std::uint32_t width,
                                      std::uint32_t height) override;
  ImageAiResult<std::string> edit(const EditRequest& request, const std::optional<PhotoConsent>& consent) override;
  ImageAiResult<std::string> outpaint(const OutpaintRequest& request) override;
  ImageAiResult<std::string> upscale(std::string_view picture) override;
  ImageAiResult<std::string> checked_generate(const GenerateRequest& request) override;
  ImageAiResult<std::string> checked_edit(const EditRequest& request, const std::optional<PhotoConsent>& consent) override;
  bool fell_back() const noexcept { return fell_back_.load(); }

 private:
  template <class Op>
  ImageAiResult<std::string> with_fallback(Op&& op);
  std::shared_ptr<ImageEngine> primary_, fallback_;
  std::atomic<bool> fell_back_{false};
};

// Whether an error sends the work to the fall-back engine.
bool is_fallback_error(const ImageAiError& error) noexcept;

// ComfyUI with the capabilities its installed workflows give, reported while its server is not
// running (the live status otherwise).
class KnownComfyEngine final : public ImageEngine {
 public:
  KnownComfyEngine(std::shared_ptr<ImageEngine> inner, bool cutout, bool generate, EditKind edit)
      : inner_(std::move(inner)), cutout_(cutout), generate_(generate), edit_(edit) {}
  std::string name() const override { return inner_->name(); }
  bool is_remote() const override { return inner_->is_remote(); }
  TaskEngine describe_task(ImageTask task) const override { return inner_->describe_task(task); }
  ImageAiResult<EngineCapabilities> capabilities() override;
  ImageAiResult<std::string> cut_out(std::string_view picture, const std::optional<PhotoConsent>& consent) override {
    return inner_->cut_out(picture, consent);
  }
  ImageAiResult<std::string> generate(std::string_view prompt, std::uint64_t seed, std::uint32_t width,
                                      std::uint32_t height) override {
    return inner_->generate(prompt, seed, width, height);
  }
  ImageAiResult<std::string> edit(const EditRequest& request, const std::optional<PhotoConsent>& consent) override {
    return inner_->edit(request, consent);
  }
  ImageAiResult<std::string> outpaint(const OutpaintRequest& request) override { return inner_->outpaint(request); }
  ImageAiResult<std::string> upscale(std::string_view picture) override { return inner_->upscale(picture); }

  // The known values from the ids of the workflows whose models are installed.
  static std::shared_ptr<KnownComfyEngine> from_ready_workflows(std::shared_ptr<ImageEngine> inner,
                                                                const std::vector<std::string>& ready);

 private:
  std::shared_ptr<ImageEngine> inner_;
  bool cutout_, generate_;
  EditKind edit_;
};

}  // namespace imageai
