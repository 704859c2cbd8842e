// The picture steps: the engine's report, a made photo and its place in the local queue.
#include <array>
#include <fstream>
#include <iterator>
#include <span>

#include "context/assistant/step_groups.hpp"
#include "context/photo/photo_pipeline.hpp"
#include "context/posts/prompt_writer.hpp"
#include "core/text.hpp"
#include "core/try.hpp"
#include "lib/errors/imageai.hpp"

namespace studio {
namespace {

using agent::call_index;

constexpr std::uintmax_t kMaxQueuedPictureBytes = 20u << 20;

StepOutcome photo_status(StepContext& ctx) {
  auto engine = ctx.host.image_engine({});
  if (!engine) return refusal(CommandError::AssistantToolUnavailable);
  auto capabilities = engine->capabilities();
  if (!capabilities) return core::unexpected(image_ai_error_to_ipc(capabilities.error()));
  return make_result<ResultKind::PhotoStatus>(PhotoStatusResult{pjson::to_value(*capabilities)});
}

// A colour backdrop needs the cut-out only; a generated one the backdrop generation too.
std::span<const imageai::ImageTask> photo_make_tasks(const agent::PhotoMakeArgs& args) {
  static constexpr std::array<imageai::ImageTask, 2> kTasks = {imageai::ImageTask::Cutout, imageai::ImageTask::Generate};
  return std::span(kTasks).first(std::holds_alternative<agent::Color>(args.backdrop) ? 1 : 2);
}

StepOutcome photo_make(StepFrame& f, const agent::PhotoMakeArgs& a) {
  auto engine = f.ctx.host.image_engine(photo_make_tasks(a));
  if (!engine) return refusal(CommandError::AssistantToolUnavailable);
  static const NoImageEngines kNoChoice;
  const ImageEngines* chosen = f.ctx.host.image_engines();
  PhotoRequest request;
  request.folder = a.folder;
  request.rel_path = a.photo;
  request.network = a.network;
  request.format = a.format;
  if (const auto* color = std::get_if<agent::Color>(&a.backdrop))
    request.backdrop = BackdropColor{color->color};
  else
    request.backdrop = BackdropGenerate{std::get<agent::Generate>(a.backdrop).prompt, std::nullopt};
  // The folder must be one the person granted and the photo a relative path inside it: the
  // attempt reads them through the granted folder.
  auto made = PELMORA_TRY(make_backdrop_attempt(f.ctx.ws, f.scope.scope_key, *engine, chosen ? *chosen : kNoChoice, request));
  return make_result<ResultKind::Photo>(PhotoResult{made.project_id, made.output.path.string(), a.network, a.format,
                                                     made.output.width, made.output.height});
}

// The backdrop prompt as the photo studio's writer gives it, or its questions back.
StepOutcome prompt_refine(StepFrame& f, const agent::PromptRefineArgs& a) {
  RefineRequest request{a.text, a.network, a.format, a.folder, a.photo, {}};
  for (const auto& answer : a.answers) request.answers.push_back({answer.question, answer.answer});
  models::RoutingHost* routing = f.ctx.host.routing();
  if (routing == nullptr) return refusal(CommandError::Unknown);
  // A host without an engine choice of its own reads the person's from the settings.
  static const RoutedImageEngines kStoredChoice{nullptr};
  const ImageEngines* engines = f.ctx.host.image_engines();
  auto refined =
      PELMORA_TRY(refine_photo_prompt(f.ctx.ws, f.ctx.secrets, *routing, engines ? *engines : kStoredChoice, request, true));
  return make_result<ResultKind::PhotoPrompt>(PhotoPromptResult{pjson::to_value(refined)});
}

StepOutcome photo_queue_add(StepFrame& f, const agent::PhotoQueueArgs& a) {
  auto caption = PELMORA_TRY(resolve_text_arg(f.run, a.caption));
  auto photo = PELMORA_TRY(photo_of_step(f.run, a.photo_step));
  std::ifstream in(photo.path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (!in.good() && !in.eof()) return refusal(CommandError::MediaIo);
  if (bytes.empty() || bytes.size() > kMaxQueuedPictureBytes) return refusal(CommandError::MediaIo);
  return queue_picture(f, QueuedPicture{photo.project_id, photo.network, photo.format, photo.path,
                                        core::sha256_hex(bytes), photo.width, photo.height, std::move(caption),
                                        a.title, a.account_ids});
}

}  // namespace

std::optional<StepOutcome> photo_step(StepFrame& f, const agent::ToolCall& call) {
  switch (call.index()) {
    case call_index("photo.status"):
      return photo_status(f.ctx);
    case call_index("photo.make"):
      return photo_make(f, get<call_index("photo.make")>(call));
    case call_index("photo.prompt.refine"):
      return prompt_refine(f, get<call_index("photo.prompt.refine")>(call));
    case call_index("photo.queue.add"):
      return photo_queue_add(f, get<call_index("photo.queue.add")>(call));
    default:
      return std::nullopt;
  }
}

}  // namespace studio
