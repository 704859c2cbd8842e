#include "context/catalog/catalog_make_style.hpp"

#include "context/localai/image_engines.hpp"
#include "context/photo/photo_pipeline.hpp"
#include "context/templates/template_context.hpp"
#include "core/try.hpp"
#include "lib/managed_state.hpp"
#include "lib/studio_secrets.hpp"
#include "production/style.hpp"

namespace studio {
namespace {

// The blocking part: the engine that cuts out and draws, the stage "backdrop" with the engine's
// id, then the picture.
core::Result<PhotoOutcome, CommandError> style_picture_job(AppHandle& app, const MakeJob& job,
                                                           std::string_view scope_key, const PhotoRequest& request,
                                                           bool with_logo) {
  auto secrets = app.state().try_get_shared<Secrets>();
  auto engines = app.state().try_get_shared<ImageEngines>();
  if (!secrets || !engines) return refusal(CommandError::Unknown);
  static constexpr imageai::ImageTask kTasks[] = {imageai::ImageTask::Cutout, imageai::ImageTask::Generate};
  auto engine = PELMORA_TRY(engines->engine_for_tasks(*job.ws, *secrets, kTasks));
  set_job_progress(job.handle, "backdrop", engine->name(), 0, 0);
  return make_backdrop_picture(*job.ws, scope_key, *engine, *engines, request, with_logo);
}

}  // namespace

core::Result<PhotoOutcome, CommandError> make_style_picture(AppHandle& app, const MakeJob& job, const StylePicture& in) {
  if (job.handle.canceled()) return refusal(CommandError::CatalogStopped);
  const production::StyleHint& style = in.style.style;
  PhotoRequest request;
  request.folder = workspace::photo_folder(in.product, in.product.photos.front());
  request.rel_path = std::string(in.first_photo);
  request.network = "instagram";
  request.format = std::string(in.kind);
  request.backdrop = BackdropGenerate{production::style_backdrop_prompt(style, in.kind),
                                      production::style_seed(style, in.position, in.style.per_product, in.product.id)};
  if (in.kind == "story") request.extend_from = production::style_backdrop_prompt(style, "post");
  request.consent = job.request.consent;
  auto scope = PELMORA_TRY(brand_cache_scope(job.cloud));
  try {
    return style_picture_job(app, job, scope.scope_key, request, in.with_logo);
  } catch (...) {
    return refusal(CommandError::Unknown);
  }
}

}  // namespace studio
