// The six picture operations of the ComfyUI engine, each one run of a workflow.
#include "imageai/workflows.hpp"

#include <cmath>

#include "core/text.hpp"
#include "core/try.hpp"

namespace imageai {

namespace {

using Kind = ImageAiError::Kind;

core::Unexpected<ImageAiError> fail(Kind k) { return core::unexpected(ImageAiError::of(k)); }
ImageAiError unavailable(std::string missing) { return ImageAiError::workflow_unavailable(std::move(missing)); }
bool picture_fits(std::string_view picture) { return !picture.empty() && picture.size() <= kPictureLimit; }
bool side_fits(std::uint32_t side) { return side >= kMinGenerateSide && side <= kMaxGenerateSide; }

}  // namespace

ImageAiResult<std::string> run_workflow(const ComfyClient& client, std::string_view id, NamedInputs inputs,
                                        const Uploads& uploads) {
  const WorkflowEntry* entry = find_workflow(id);
  if (entry == nullptr) return core::unexpected(unavailable(std::string(id)));
  auto info = PELMORA_TRY(client.get_json("/object_info"));
  const WorkflowNeeds needs = workflow_needs(*entry, info);
  if (!needs.ready) return core::unexpected(workflow_not_ready_error(needs));
  auto free_mb = PELMORA_TRY(client.free_vram_from_stats());
  if (free_mb < needs.need_mb) return core::unexpected(ImageAiError::gpu_busy(free_mb, needs.need_mb));
  for (const auto& [name, bytes] : uploads) {
    auto stored = PELMORA_TRY(client.upload_image(bytes));
    inputs[name] = stored;
  }
  auto filled = PELMORA_TRY(fill_graph(*entry, info, inputs));
  const std::string output = entry->manifest.outputs.empty() ? std::string() : entry->manifest.outputs.front().node;
  return client.run_prompt(filled.graph, output);
}

bool workflow_ready(const ComfyClient& client, std::string_view id) {
  auto info = client.get_json("/object_info");
  const WorkflowEntry* entry = find_workflow(id);
  return info && entry != nullptr && workflow_needs(*entry, *info).ready;
}

ImageAiResult<EngineStatus> comfy_engine_status(const ComfyClient& client) {
  auto info = PELMORA_TRY(client.get_json("/object_info"));
  const auto ready = [&](std::string_view id) {
    const WorkflowEntry* entry = find_workflow(id);
    return entry != nullptr && workflow_needs(*entry, info).ready;
  };
  EngineStatus status;
  status.provider = "comfy-local";
  status.place = "this_pc";
  status.cutout = ready("cutout.birefnet.v1");
  status.generate = ready("txt2img.zimage.v1");
  status.edit = ready("inpaint.zimage.v1") || ready("inpaint.zimage-union.v1") ? EditKind::Mask : EditKind::None;
  if (auto free_mb = client.free_vram_from_stats()) status.free_vram_mb = *free_mb;
  return status;
}

std::string prompt_with_suffix(std::string_view prompt) {
  const std::string_view trimmed = core::is_valid_utf8(prompt) ? core::trim_white_space(prompt) : prompt;
  return std::string(trimmed) + std::string(kPromptSuffix);
}

ImageAiResult<std::string> comfy_generate(const ComfyClient& client, const GenerateRequest& r) {
  return run_workflow(client, "txt2img.zimage.v1",
                      {{"prompt", prompt_with_suffix(r.prompt)}, {"width", r.width}, {"height", r.height}, {"seed", r.seed}},
                      {});
}

ImageAiResult<std::string> comfy_edit(const ComfyClient& client, const EditRequest& r) {
  NamedInputs inputs{{"prompt", prompt_with_suffix(r.prompt)},
                     {"seed", r.seed},
                     {"strength", std::round(static_cast<double>(r.strength) * 100.0) / 100.0}};
  if (r.mask) {
    const Uploads uploads{{"image", r.image}, {"mask", *r.mask}};
    if (workflow_ready(client, "inpaint.zimage-union.v1")) {
      inputs["width"] = r.width;
      inputs["height"] = r.height;
      return run_workflow(client, "inpaint.zimage-union.v1", std::move(inputs), uploads);
    }
    return run_workflow(client, "inpaint.zimage.v1", std::move(inputs), uploads);
  }
  if (r.by_reference && workflow_ready(client, "edit-ref.klein4b.v1"))
    return comfy_edit_reference(client, r.image, r.prompt, r.seed, r.width, r.height);
  return run_workflow(client, "img2img.zimage.v1", std::move(inputs), {{"image", r.image}});
}

ImageAiResult<std::string> comfy_edit_reference(const ComfyClient& client, std::string_view picture,
                                                std::string_view prompt, std::uint64_t seed, std::uint32_t width,
                                                std::uint32_t height) {
  PELMORA_TRY(check_image_prompt(prompt));
  if (!side_fits(width) || !side_fits(height) || !picture_fits(picture)) return fail(Kind::InvalidImage);
  return run_workflow(client, "edit-ref.klein4b.v1",
                      {{"prompt", prompt_with_suffix(prompt)},
                       {"seed", seed},
                       {"width", width},
                       {"height", height},
                       {"schedule_width", width},
                       {"schedule_height", height}},
                      {{"image", std::string(picture)}});
}

ImageAiResult<std::string> comfy_outpaint(const ComfyClient& client, const OutpaintRequest& r) {
  PELMORA_TRY(check_image_prompt(r.prompt));
  const bool sums = std::uint64_t{r.left} + r.image_width + r.right == r.width &&
                    std::uint64_t{r.top} + r.image_height + r.bottom == r.height;
  if (!picture_fits(r.image) || !side_fits(r.width) || !side_fits(r.height) || !sums) return fail(Kind::InvalidImage);
  return run_workflow(client, "outpaint.zimage-union.v1",
                      {{"prompt", prompt_with_suffix(r.prompt)},
                       {"seed", r.seed},
                       {"strength", 1.0},
                       {"width", r.width},
                       {"height", r.height},
                       {"left", r.left},
                       {"top", r.top},
                       {"right", r.right},
                       {"bottom", r.bottom}},
                      {{"image", r.image}});
}

ImageAiResult<std::string> comfy_upscale(const ComfyClient& client, std::string_view picture) {
  return run_workflow(client, "upscale.realesrgan.v1", {}, {{"image", std::string(picture)}});
}

ImageAiResult<std::string> comfy_cutout(const ComfyClient& client, std::string_view picture) {
  return run_workflow(client, "cutout.birefnet.v1", {}, {{"image", std::string(picture)}});
}

}  // namespace imageai
