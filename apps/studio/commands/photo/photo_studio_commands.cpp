/*
 * Runs the photo studio's commands, the long ones as detached jobs. A start command fixes the
 * brand scope, passes the work check, claims the job slot and writes a production job, then
 * returns the job id while a blocking task does the work. That task prepares the prompt and the
 * engine, makes the attempt, frees the slot, records the outcome and last sends the final event.
 * Failures before the task starts are the command's own error; later ones arrive only through that
 * event. The remaining commands answer directly from the workspace or the engine, under the same
 * scope key.
 */
#include "commands/photo/photo_studio_commands.hpp"

#include <memory>
#include <utility>

#include "context/brand/brand_identity.hpp"
#include "context/brand/fix_memory_sync.hpp"
#include "context/common/cloud_context.hpp"
#include "context/photo/photo_fix.hpp"
#include "context/photo/photo_pipeline.hpp"
#include "context/photo/photo_steps.hpp"
#include "context/common/work_check.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/imageai.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/photo.hpp"
#include "workspace/selected_brand.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;
using imageai::ImageTask;
constexpr std::string_view kTarget = "studio_lib::commands::photo_studio";
template <class T>
using Res = core::Result<T, CommandError>;

constexpr std::uint32_t kListedSessions = 30;
// Counted in Unicode scalars rather than bytes, and before trimming: 500 pass and 501 are refused,
// even when the extra one is a space.
constexpr std::size_t kMaxFeedbackChars = 500;

// The selected brand's scope key.
Res<std::string> photo_scope(const workspace::Workspace& ws) {
  auto ctx = PELMORA_TRY(current_cloud_context(ws));
  // The key is built from origin, tenant and brand together, so the same brand id under another
  // tenant or server is a different input. When no key can be built the command ends as if no
  // brand were available.
  auto scope = build_scope_key(ctx.origin, ctx.tenant_id, ctx.brand_id);
  if (!scope) return core::unexpected(Ipc::BrandUnavailable);
  return std::move(*scope);
}

// What a detached job holds of the program.
struct JobContext {
  // Not owned: the app handle must outlive every task that holds this context. The members below
  // share ownership instead, because the task goes on after the command has returned.
  AppHandle* app = nullptr;
  std::shared_ptr<workspace::Workspace> ws;
  std::shared_ptr<Secrets> secrets;
  std::shared_ptr<ImageEngines> engines;
  std::shared_ptr<PhotoJobs> jobs;
  // Fixed when the job starts, so selecting another brand while it runs does not move its results
  // to that brand.
  std::string scope_key;
  // The same id names the slot, the production job and the progress events, and is what the start
  // command returns.
  std::string job_id;
};

// Checks the gate, claims the slot and writes the production job; the context for the job's task.
Res<JobContext> open_job(AppHandle& app, workspace::Workspace& ws, Secrets& secrets, ImageEngines& engines,
                         std::string scope_key, std::uint32_t units, std::string_view product_id,
                         std::string_view kind) {
  // The check comes first, so refused work neither claims the slot nor leaves a production job.
  // The units are 1 for a photo or a remake and depend on the number of pictures for a carousel.
  PELMORA_TRY(work_check_and_notify(app, secrets, "local_images", ws, units, &engines));
  JobContext job;
  job.app = &app;
  // Shared pointers are fetched from the app state here because the references given to the
  // command carry no ownership into the detached task.
  job.ws = app.state().try_get_shared<workspace::Workspace>();
  job.secrets = app.state().try_get_shared<Secrets>();
  job.engines = app.state().try_get_shared<ImageEngines>();
  job.jobs = app.state().try_get_shared<PhotoJobs>();
  // Tested before the slot is claimed; returning after the claim would leave it held with no task
  // to free it.
  if (!job.ws || !job.secrets || !job.engines || !job.jobs) return core::unexpected(Ipc());
  job.scope_key = std::move(scope_key);
  job.job_id = core::uuid_v4();
  // A refused claim returns here, before the production job is written, so only a job that holds
  // the slot gets a record.
  PELMORA_TRY(job.jobs->start({}, job.job_id));
  open_photo_production_job(*job.ws, job.scope_key, job.job_id, product_id, kind);
  return job;
}

// The engine for the job's tasks; "engine" progress when ComfyUI is started for it.
Res<std::shared_ptr<imageai::ImageEngine>> job_engine(const JobContext& job, const ProgressSink& sink,
                                                      std::vector<ImageTask> tasks) {
  // The callback borrows the sink by reference, so the sink has to stay alive for as long as the
  // engine may call it. An error from the lookup is passed on unchanged.
  auto engine =
      PELMORA_TRY(job.engines->engine_for_tasks(*job.ws, *job.secrets, tasks, [&sink] { sink.step("engine"); }));
  // A lookup can succeed and still give a null engine; the callers dereference the result, so null
  // becomes an error here.
  if (!engine) return core::unexpected(Ipc::ImageAiUnreachable);
  return engine;
}

// Cutting out is needed for every backdrop, drawing only for a generated one. An engine chosen for
// Cutout alone has not been asked for Generate.
std::vector<ImageTask> backdrop_tasks(const Backdrop& backdrop) {
  if (std::holds_alternative<BackdropGenerate>(backdrop)) return {ImageTask::Cutout, ImageTask::Generate};
  return {ImageTask::Cutout};
}

// The job's prompt step: the prompt a generated backdrop is drawn with (written into the request).
std::optional<std::string> job_prompt(const JobContext& job, const ProgressSink& sink, Backdrop& backdrop,
                                      std::string network, std::string format, std::optional<std::string> rel_path,
                                      std::string folder, bool refined) {
  // Null for any backdrop that is not generated. The prompt step still runs then, but its result
  // is dropped and the request stays as it was.
  auto* wish = std::get_if<BackdropGenerate>(&backdrop);
  // The view points into the request's own prompt, so the backdrop must stay in place until the
  // step returns.
  PhotoPromptJob view{wish ? &wish->prompt : nullptr, std::move(network), std::move(format), std::move(folder),
                      std::move(rel_path), refined};
  auto prompt = job.jobs->prompt_step()(*job.app, *job.ws, *job.secrets, view, [&sink] { sink.step("prompt"); });
  // This must happen before the attempt, which reads the prompt from the request. If the step
  // gives none, the person's wording stays in the request and the job reports no prompt.
  if (wish && prompt) wish->prompt = *prompt;
  return wish ? prompt : std::nullopt;
}

// Runs the work with the slot freed on every exit; a throwing step is "app.unknown".
template <class T, class Work>
Res<T> run_job_work(const JobContext& job, Work&& work) {
  // The guard covers an exception or early exit. On the normal path finish() is called before the
  // result goes back, so the slot is already free when the outcome is recorded and the final event
  // goes out, and a listener may start the next job on that event.
  JobSlotGuard slot(*job.jobs, job.job_id);
  Res<T> result = run_job_body(kTarget, std::forward<Work>(work));
  slot.finish();
  return result;
}

// Shared by photo and remake jobs. The outcome is recorded before the event is sent, so a listener
// that reads the workspace on the event finds it there.
void finish_photo_job(const JobContext& job, const Res<PhotoOutcome>& result, const std::optional<std::string>& prompt) {
  record_photo_job_outcome(*job.ws, job.scope_key, job.job_id, result);
  // Only a starting value, since a result must hold something; both branches below replace it.
  Res<nlohmann::json> value = core::unexpected(Ipc());
  if (result) {
    auto written = pjson::try_to_value(*result);
    // An outcome that cannot be encoded is still reported as a success, with JSON null as its
    // value.
    value = written ? std::move(*written) : nlohmann::json(nullptr);
  } else {
    value = core::unexpected(result.error());
  }
  // The prompt travels only with a success; a failed job reports none, even if its prompt step had
  // finished.
  emit_photo_studio_progress(*job.app, final_progress(job.job_id, value, result ? prompt : std::nullopt));
}

}  // namespace

// Starts one photo job. An absent refined flag counts as false.
core::Result<std::string, CommandError> photo_studio_start(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                           ImageEngines& engines, PhotoJobs&, PhotoRequest request,
                                                           std::optional<bool> refined) {
  auto scope = PELMORA_TRY(photo_scope(ws));
  // The record's kind joins network and format: network "n" with format "post" gives "n/post". The
  // picture's path serves as the product id.
  auto job = PELMORA_TRY(open_job(app, ws, secrets, engines, std::move(scope), 1, request.rel_path,
                                  request.network + "/" + request.format));
  // Copied before the job is moved into the task, because the return below still needs it.
  const std::string id = job.job_id;
  // The lambda is mutable because the prompt step rewrites the request it owns.
  core::Runtime::global().spawn_blocking([job = std::move(job), request = std::move(request), refined]() mutable {
    const ProgressSink sink{job.app, job.job_id};
    // Declared outside the work so that it is still there for the final event once the work has
    // returned.
    std::optional<std::string> prompt;
    auto result = run_job_work<PhotoOutcome>(job, [&]() -> Res<PhotoOutcome> {
      prompt = job_prompt(job, sink, request.backdrop, request.network, request.format, request.rel_path,
                          request.folder, refined.value_or(false));
      // A failed engine lookup leaves only the inner lambda, so the outcome is still recorded and
      // the final event still sent.
      auto engine = PELMORA_TRY(job_engine(job, sink, backdrop_tasks(request.backdrop)));
      return run_photo_attempt(*job.ws, job.scope_key, *engine, *job.engines, request, sink);
    });
    finish_photo_job(job, result, prompt);
  });
  return id;
}

// Follows the steps of the single photo, but one job, one prompt and one engine serve all the
// pictures.
core::Result<std::string, CommandError> photo_studio_start_carousel(AppHandle& app, workspace::Workspace& ws,
                                                                    Secrets& secrets, ImageEngines& engines,
                                                                    PhotoJobs&, CarouselRequest request,
                                                                    std::optional<bool> refined) {
  auto scope = PELMORA_TRY(photo_scope(ws));
  // An empty list must not reach front(), which is undefined there; the record then gets an empty
  // product id.
  const std::string first = request.rel_paths.empty() ? std::string() : request.rel_paths.front();
  auto job = PELMORA_TRY(open_job(app, ws, secrets, engines, std::move(scope),
                                  carousel_work_units(request.rel_paths.size()), first, request.network + "/carousel"));
  const std::string id = job.job_id;
  core::Runtime::global().spawn_blocking([job = std::move(job), request = std::move(request), refined]() mutable {
    const ProgressSink sink{job.app, job.job_id};
    std::optional<std::string> prompt;
    auto result = run_job_work<CarouselOutcome>(job, [&]() -> Res<CarouselOutcome> {
      // The prompt step sees the first picture only and the fixed format "post"; its one prompt
      // goes to the whole carousel through the shared request.
      const std::optional<std::string> first_path =
          request.rel_paths.empty() ? std::nullopt : std::optional<std::string>(request.rel_paths.front());
      prompt = job_prompt(job, sink, request.backdrop, request.network, "post", first_path, request.folder,
                          refined.value_or(false));
      auto engine = PELMORA_TRY(job_engine(job, sink, backdrop_tasks(request.backdrop)));
      return run_carousel_attempt(*job.ws, job.scope_key, *engine, *job.engines, request, sink);
    });
    // A carousel has its own outcome type and so its own record and event functions, in the same
    // order: stored first, then announced.
    record_carousel_job_outcome(*job.ws, job.scope_key, job.job_id, result);
    emit_carousel_job_result(*job.app, job.job_id, result, result ? prompt : std::nullopt);
  });
  return id;
}

namespace {

// Picks the engine by what the remake needs. Only a recut may name its engine; the other kinds
// return from the switch and ignore that field.
Res<std::shared_ptr<imageai::ImageEngine>> remake_engine(const JobContext& job, const ProgressSink& sink,
                                                         const Remake& remake) {
  switch (remake.kind) {
    case RemakeKind::Regenerate: return job_engine(job, sink, {ImageTask::Generate});
    case RemakeKind::Edit:
    case RemakeKind::Harmonize: return job_engine(job, sink, {ImageTask::Edit});
    case RemakeKind::Recompose:
    // These kinds name no task, so the engine is not chosen for drawing, editing or cutting out.
    case RemakeKind::Color: return job_engine(job, sink, {});
    case RemakeKind::Recut: break;
  }
  // A recut without a named engine takes whichever engine is found for cutting out.
  if (!remake.engine) return job_engine(job, sink, {ImageTask::Cutout});
  // The local engine is made ready before it is looked up, with "engine" progress from the
  // callback. Only the error of that step matters here; its value is not used.
  if (*remake.engine == "this_pc") {
    if (auto ready = job.engines->ready_local_cutout(*job.ws, [&sink] { sink.step("engine"); }); !ready)
      return core::unexpected(ready.error());
  }
  auto engine = job.engines->engine_by_place(*job.ws, *job.secrets, *remake.engine);
  if (!engine) return core::unexpected(Ipc::ImageAiUnreachable);
  return engine;
}

}  // namespace

// Remakes an attempt of an existing session. The request is validated before the job is opened, so
// an invalid one takes no slot and leaves no record.
core::Result<std::string, CommandError> photo_remake_start(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                                           ImageEngines& engines, PhotoJobs&, Remake request) {
  auto scope = PELMORA_TRY(photo_scope(ws));
  if (!validate_remake(request)) return core::unexpected(Ipc::PhotoRemakeInvalid);
  // The session id stands where the other jobs put the picture's path.
  auto job = PELMORA_TRY(open_job(app, ws, secrets, engines, std::move(scope), 1, request.session_id, "remake"));
  const std::string id = job.job_id;
  core::Runtime::global().spawn_blocking([job = std::move(job), request = std::move(request)]() mutable {
    const ProgressSink sink{job.app, job.job_id};
    const std::string trimmed(core::trim_white_space(request.prompt));
    // This copy is for the final event only: a prompt of blanks becomes none there, while the
    // remake itself receives the request with its prompt as sent.
    const std::optional<std::string> prompt = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
    auto result = run_job_work<PhotoOutcome>(job, [&]() -> Res<PhotoOutcome> {
      auto engine = PELMORA_TRY(remake_engine(job, sink, request));
      return remake_photo_attempt(PhotoWork{*job.ws, job.scope_key, *engine, *job.engines, &sink}, request);
    });
    finish_photo_job(job, result, prompt);
  });
  return id;
}

core::Result<StudioStatus, CommandError> photo_studio_status(workspace::Workspace& ws, Secrets& secrets,
                                                             ImageEngines& engines) {
  auto scope = PELMORA_TRY(photo_scope(ws));
  StudioStatus status;
  // The colour is optional: without a readable identity, or with one that has no colours, the
  // status is still returned and the field keeps its default.
  if (const auto identity = read_brand_identity(ws, scope); identity && !identity->colors.empty())
    status.brand_color = identity->colors.front();
  // A null engine means none could be reached, while a reachable engine that cannot tell its
  // capabilities is reported with its own translated error.
  auto engine = engines.open_image_engine(ws, secrets);
  if (!engine) return core::unexpected(Ipc::ImageAiUnreachable);
  auto caps = engine->capabilities();
  if (!caps) return core::unexpected(image_ai_error_to_ipc(caps.error()));
  status.capabilities = std::move(*caps);
  return status;
}

core::Result<std::vector<PhotoSession>, CommandError> photo_sessions_list(workspace::Workspace& ws) {
  auto scope = PELMORA_TRY(photo_scope(ws));
  auto listed = workspace::list_photo_sessions(ws, scope, kListedSessions);
  if (!listed) return core::unexpected(workspace_error_to_ipc(std::move(listed).error()));
  return std::move(*listed);
}

core::Result<PhotoSessionView, CommandError> photo_session_read(workspace::Workspace& ws,
                                                                const std::string& session_id) {
  auto scope = PELMORA_TRY(photo_scope(ws));
  return read_photo_session(ws, scope, session_id);
}

core::Result<void, CommandError> photo_output_save(workspace::Workspace& ws, const AbsolutePath& dest,
                                                   const std::string& session_id, std::uint32_t attempt) {
  auto scope = PELMORA_TRY(photo_scope(ws));
  auto view = PELMORA_TRY(read_photo_session(ws, scope, session_id));
  // The attempt must have the number and also a picture; one without a path is answered just like
  // an unknown one.
  const auto found = std::find_if(view.attempts.begin(), view.attempts.end(),
                                  [&](const AttemptView& a) { return a.n == attempt && a.path.has_value(); });
  if (found == view.attempts.end()) return core::unexpected(Ipc::PhotoSessionUnknown);
  // The export is told to keep out of the workspace and the allowed folders. If that list cannot
  // be read the command stops, rather than exporting with an incomplete list.
  std::vector<std::filesystem::path> forbidden{ws.root()};
  if (auto allowed = workspace::list_allowed_folders(ws)) {
    for (const std::string& folder : *allowed) forbidden.emplace_back(folder);
  } else {
    return core::unexpected(workspace_error_to_ipc(std::move(allowed).error()));
  }
  return export_picture_file(*found->path, dest.path(), forbidden);
}

// Stores the verdict first and learns from it afterwards. An error from the fix learning ends the
// command there, so the backdrop learning and the sync are skipped although the verdict is stored.
core::Result<void, CommandError> photo_attempt_outcome(AppHandle& app, workspace::Workspace& ws,
                                                       const std::string& session_id, std::uint32_t attempt,
                                                       const std::string& outcome, const std::string& feedback) {
  auto scope = PELMORA_TRY(photo_scope(ws));
  if (core::scalar_count(feedback) > kMaxFeedbackChars) return core::unexpected(Ipc::PhotoRemakeInvalid);
  const std::string words(core::trim_white_space(feedback));
  auto changed = workspace::set_photo_attempt_outcome(ws, scope, session_id, attempt, outcome, words);
  if (!changed) return core::unexpected(workspace_error_to_ipc(std::move(changed).error()));
  // False means that no attempt was changed, as opposed to a database error.
  if (!*changed) return core::unexpected(Ipc::PhotoSessionUnknown);
  // The verdict stays stored when the learning fails.
  PELMORA_TRY(learn_fix_outcome(ws, scope, session_id, attempt));
  // A verdict on a drawn backdrop teaches the person's own prompt writer.
  if (auto attempts = workspace::list_photo_attempts(ws, scope, session_id)) {
    // The attempt is read back for its kind and the person's own prompt. If the list cannot be
    // read, this learning is skipped silently and the sync still follows.
    const auto it = std::find_if(attempts->begin(), attempts->end(),
                                 [&](const workspace::PhotoAttempt& a) { return a.n == attempt; });
    if (it != attempts->end() && (it->kind == "generate" || it->kind == "regenerate")) {
      // This lesson is kept under the person's scope key, not the brand's, and is left out when
      // there is no such key.
      if (auto personal = personal_scope_key(ws))
        learn_backdrop_verdict(ws, *personal, it->prompt_user, outcome, words);
    }
  }
  // The verdict is shared through the fix memory.
  schedule_fix_memory_sync(app);
  return {};
}

// Each binding lists its sources in the order of the function's parameters, so a changed signature
// needs the same change here. The quoted argument names are the caller's keys, such as "sessionId"
// for session_id.
void register_photo_studio_commands(CommandTable& t) {
  const auto ws = state<workspace::Workspace>("workspace");
  const auto secrets = state<Secrets>("secrets");
  const auto engines = state<ImageEngines>("engines");
  const auto jobs = state<PhotoJobs>("jobs");
  t.task("photo_studio_start", &photo_studio_start, app("app"), ws, secrets, engines, jobs,
         arg<PhotoRequest>("request"), arg<std::optional<bool>>("refined"));
  t.task("photo_studio_start_carousel", &photo_studio_start_carousel, app("app"), ws, secrets, engines, jobs,
         arg<CarouselRequest>("request"), arg<std::optional<bool>>("refined"));
  t.task("photo_remake_start", &photo_remake_start, app("app"), ws, secrets, engines, jobs, arg<Remake>("request"));
  t.task("photo_studio_status", &photo_studio_status, ws, secrets, engines);
  t.task("photo_sessions_list", &photo_sessions_list, ws);
  t.task("photo_session_read", &photo_session_read, ws, arg<std::string>("sessionId"));
  t.task("photo_output_save", &photo_output_save, ws, arg<AbsolutePath>("dest", bad_path(Ipc::ExportWriteFailed)),
         arg<std::string>("sessionId"), arg<std::uint32_t>("attempt"));
  t.task("photo_attempt_outcome", &photo_attempt_outcome, app("app"), ws, arg<std::string>("sessionId"),
         arg<std::uint32_t>("attempt"), arg<std::string>("outcome"), arg<std::string>("feedback"));
}

}  // namespace studio
