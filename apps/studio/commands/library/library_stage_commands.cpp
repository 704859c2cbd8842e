/*
 * Stages library photos as one background job and serves the pictures made from them. A start
 * request is checked first, turned into a job that holds what it needs, and handed to the blocking
 * pool, where one engine works through the photos in order and reports progress by events. A
 * finished picture is recorded as a derived row whose path is relative to the projects folder.
 * Listing and saving read those rows back and keep the ones whose file can still be opened. The
 * job slot is claimed before the work is spawned and finished before the end event goes out.
 */
#include "commands/library/library_stage_commands.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "context/common/cloud_context.hpp"
#include "context/photo/photo_pipeline.hpp"
#include "context/photo/photo_steps.hpp"
#include "context/common/work_check.hpp"
#include "core/runtime.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "media/grant.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/imageai.hpp"
#include "lib/errors/media.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/library.hpp"
#include "workspace/selected_brand.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;


// The derived rows of the photo whose file is a regular file below the projects folder, each with
// its absolute path.
Res<std::vector<std::pair<workspace::LibraryDerived, fs::path>>> present_outputs(const workspace::Workspace& ws,
                                                                                const std::string& folder,
                                                                                const std::string& rel_path) {
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  auto rows = workspace::list_library_outputs(ws, scope, folder, rel_path);
  if (!rows) return core::unexpected(workspace_error_to_ipc(std::move(rows).error()));
  std::vector<std::pair<workspace::LibraryDerived, fs::path>> out;
  for (auto& row : *rows) {
    // A row whose stored path is invalid, or whose file cannot be opened below the projects
    // folder, is left out quietly; a failing brand lookup or row query ends the whole call with an
    // error.
    auto rel = core::validate_relative_path(row.workspace_rel);
    if (!rel) continue;
    auto file = core::open_file_under_root(ws.projects_dir(), *rel);
    if (!file) continue;
    fs::path path = std::move(*file);
    out.emplace_back(std::move(row), std::move(path));
  }
  return out;
}

constexpr std::size_t kMaxStageKeys = 200;
// Caps the units given to the work check, not the photos staged: a request of 200 keys is accepted
// and counts as 100 units.
constexpr std::uint32_t kMaxStageUnits = 100;

// What a staging job holds of the program, and what it was asked to do.
struct StageJob {
  // Not owned, so the app handle must outlive the job; the shared pointers below keep their
  // objects alive while the job runs.
  AppHandle* app = nullptr;
  std::shared_ptr<workspace::Workspace> ws;
  std::shared_ptr<Secrets> secrets;
  std::shared_ptr<ImageEngines> engines;
  std::shared_ptr<LibraryJobs> jobs;
  std::string job_id;
  std::string scope_key;
  // The items as read when the job was requested; stage_photos reads each one again before working
  // on it.
  std::vector<workspace::LibraryItem> items;
  StageKind kind = StageKind::Cutout;
  std::string format;
  // Set for an edit job and empty for a cut-out job; stage_edit dereferences it without a check.
  std::optional<Backdrop> backdrop;
  bool consent = false;
  bool redo = false;
};

void emit_stage_event(AppHandle& app, const StageEvent& event) {
  // The catch is needed because an exception from here would leave stage_photos in the middle of
  // its loop and end the whole job.
  try {
    emit_event(app, events::library_stage, event);
  } catch (...) {
    // A lost event never fails the job.
  }
}

// The backdrop of an edit: a trimmed, non-empty prompt of at most 1200 characters as given, or a
// "#rrggbb" colour; none when invalid.
std::optional<Backdrop> stage_backdrop(const std::optional<BackdropIn>& in) {
  if (!in) return std::nullopt;
  if (in->kind == "generate") {
    const std::string trimmed(core::trim_white_space(in->prompt));
    // The length is counted before trimming, so surrounding spaces use up the limit even though
    // the trimmed text is what the backdrop keeps.
    if (trimmed.empty() || core::scalar_count(in->prompt) > imageai::kMaxPromptChars) return std::nullopt;
    return Backdrop(BackdropGenerate{trimmed, std::nullopt});
  }
  if (in->kind == "color" && parse_color_hex7(in->color)) return Backdrop(BackdropColor{in->color});
  return std::nullopt;
}

// Whether the item's state already shows the job's work.
bool work_already_done(StageKind kind, std::string_view state) {
  if (state == "edited" || state == "templated" || state == "ready") return true;
  // A cut-out is only a step on the way to an edit: a photo in state "cutout" is passed over by a
  // cut-out job but still worked on by an edit job.
  return kind == StageKind::Cutout && state == "cutout";
}

// Writes the derived row and raises the item's state, in one transaction.
Res<void> record_derived(const StageJob& job, const workspace::LibraryItem& item, std::string kind,
                         const fs::path& file, std::string session_id, std::uint32_t attempt) {
  // The path is stored relative to the projects folder because present_outputs resolves it against
  // that same folder.
  workspace::NewLibraryDerived row{item.folder, item.rel_path, std::move(kind),
                                   relative_path_text(job.ws->projects_dir(), file), std::move(session_id), attempt};
  auto recorded = workspace::record_library_output(*job.ws, job.scope_key, row);
  if (!recorded) return core::unexpected(workspace_error_to_ipc(std::move(recorded).error()));
  // The store can answer without an error and still report that nothing was recorded; that counts
  // as a failure of this photo.
  if (!*recorded) return refusal(Ipc::LibraryInvalid);
  return {};
}

Res<void> stage_cutout(const StageJob& job, imageai::ImageEngine& engine, const workspace::LibraryItem& item) {
  auto source = PELMORA_TRY(granted_photo_folder(*job.ws, item.folder));
  // A fresh folder per photo and run, so a repeated cut-out of the same picture does not overwrite
  // the file an earlier row points to.
  const fs::path work = job.ws->projects_dir() / core::uuid_v4();
  auto input = media::import_granted_image(source, item.rel_path, work / "inputs", kPhotoImportLimit);
  if (!input) return core::unexpected(media_error_to_ipc(input.error()));
  // The bytes come from the imported copy, and this one buffer is both hashed and given to the
  // engine, so the hash describes exactly what is processed.
  auto bytes = read_whole_file(input->path);
  if (!bytes) return refusal(Ipc::MediaIo);
  const std::string sha = core::sha256_hex(*bytes);
  std::optional<imageai::PhotoConsent> consent;
  // The consent names one engine and one picture's hash; it is built per photo here from the
  // single yes given for the job.
  if (job.consent) consent = imageai::PhotoConsent{engine.name(), sha};
  auto png = engine.checked_cutout(*bytes, consent);
  if (!png) return core::unexpected(image_ai_error_to_ipc(png.error()));
  const fs::path outputs = work / "outputs";
  std::error_code ec;
  fs::create_directories(outputs, ec);
  // The name takes the first 12 of the hash's 64 hex digits, giving "cutout-", 12 digits and
  // ".png".
  const fs::path target = outputs / ("cutout-" + sha.substr(0, 12) + ".png");
  // The folder error is tested first, so no write is tried when the folder could not be made.
  if (ec || !write_whole_file(target, *png)) return refusal(Ipc::WorkspaceIo);
  return record_derived(job, item, "cutout", target, "", 0);
}

Res<void> stage_edit(const StageJob& job, imageai::ImageEngine& engine, const workspace::LibraryItem& item) {
  // Needs a job with a backdrop, which library_stage_start ensures for the edit kind before the
  // job exists.
  const PhotoRequest request{item.folder, item.rel_path, "instagram", job.format, *job.backdrop,
                             std::nullopt, job.consent,  std::nullopt};
  auto made = PELMORA_TRY(make_photo_attempt(PhotoWork{*job.ws, job.scope_key, engine, *job.engines, nullptr}, request, true));
  // Unlike a cut-out, which is recorded with an empty session and attempt 0, an edit keeps the
  // session and attempt it was made in.
  return record_derived(job, item, "edit", made.output.path, made.session_id, made.attempt);
}

// The blocking work of one job: the engine, then every photo in turn; one photo's failure is
// noted and the work goes on.
Res<StageOutcome> stage_photos(const StageJob& job) {
  // The engine must be able to cut out for both kinds of job; generating is asked for only when
  // the backdrop comes from a prompt, so a plain colour does not demand it.
  std::vector<imageai::ImageTask> tasks{imageai::ImageTask::Cutout};
  if (job.kind == StageKind::Edit && job.backdrop && std::holds_alternative<BackdropGenerate>(*job.backdrop))
    tasks.push_back(imageai::ImageTask::Generate);
  auto engine = PELMORA_TRY(job.engines->engine_for_tasks(*job.ws, *job.secrets, tasks, {}));
  if (!engine) return refusal(Ipc::ImageAiUnreachable);
  // Checked once before the loop, so without consent a remote engine is refused before a photo is
  // imported or sent.
  if (engine->is_remote() && !job.consent) return refusal(Ipc::ImageAiConsentRequired);

  const auto total = static_cast<std::uint32_t>(job.items.size());
  emit_stage_event(*job.app, {job.job_id, "running", 0, total, "", std::nullopt, std::nullopt});
  StageOutcome outcome;
  for (std::uint32_t i = 0; i < total; ++i) {
    workspace::LibraryItem item = job.items[i];
    // The state may have changed since the request, for example by a rejection while earlier
    // photos were running. If the second read fails or finds nothing, the item from the request is
    // used.
    if (auto again = workspace::read_library_item(*job.ws, job.scope_key, item.folder, item.rel_path);
        again && *again)
      item = std::move(**again);
    // Redo lifts only the check for finished work; missing items, items that are not photos and
    // rejected ones are passed over even then.
    const bool passed_over = item.missing || item.kind != "photo" || item.state == "rejected" ||
                             (!job.redo && work_already_done(job.kind, item.state));
    if (passed_over) {
      ++outcome.skipped;
      continue;
    }
    // The count is the photo's index, so skipped photos advance it without an event: of three
    // photos with the second skipped, the events carry 0 and then 2. It never reaches the total
    // here; the end event closes the job.
    emit_stage_event(*job.app, {job.job_id, "running", i, total, item.rel_path, std::nullopt, std::nullopt});
    auto staged = job.kind == StageKind::Cutout ? stage_cutout(job, *engine, item) : stage_edit(job, *engine, item);
    if (staged) {
      ++outcome.processed;
    } else {
      // Only the error code is kept beside the path. Each item ends up in exactly one of skipped,
      // processed or failures.
      outcome.failures.push_back({item.rel_path, std::string(ipc::ipc_error_code(staged.error()))});
    }
  }
  return outcome;
}

}  // namespace

Res<std::string> library_stage_start(AppHandle& app, workspace::Workspace& ws, Secrets& secrets,
                                     ImageEngines& engines, LibraryJobs&, StageRequest request) {
  // No keys count as one unit and 150 keys as 100; the clamp also keeps the conversion to 32 bits
  // in range.
  const auto units = static_cast<std::uint32_t>(std::clamp<std::size_t>(request.keys.size(), 1, kMaxStageUnits));
  PELMORA_TRY(work_check_and_notify(app, secrets, "local_images", ws, units, &engines));
  auto scope = PELMORA_TRY(current_brand_scope(ws));
  if (request.keys.empty() || request.keys.size() > kMaxStageKeys ||
      (request.format != "post" && request.format != "story"))
    return refusal(Ipc::LibraryInvalid);
  StageJob job;
  if (request.kind == StageKind::Edit) {
    job.backdrop = stage_backdrop(request.backdrop);
    if (!job.backdrop) return refusal(Ipc::PhotoBackdropInvalid);
  }
  for (const KeyIn& key : request.keys) {
    auto item = workspace::read_library_item(ws, scope, key.folder, key.rel_path);
    if (!item) return core::unexpected(workspace_error_to_ipc(std::move(item).error()));
    // A key without an item in this brand is dropped silently, and the request fails only when
    // none is left. A key given twice is kept twice.
    if (*item) job.items.push_back(std::move(**item));
  }
  if (job.items.empty()) return refusal(Ipc::LibraryInvalid);

  job.app = &app;
  // The job takes shared ownership from the app state because the references passed to this
  // command are not held beyond the call.
  job.ws = app.state().try_get_shared<workspace::Workspace>();
  job.secrets = app.state().try_get_shared<Secrets>();
  job.engines = app.state().try_get_shared<ImageEngines>();
  job.jobs = app.state().try_get_shared<LibraryJobs>();
  if (!job.ws || !job.secrets || !job.engines || !job.jobs) return refusal(Ipc());
  job.job_id = core::uuid_v4();
  job.scope_key = std::move(scope);
  job.kind = request.kind;
  job.format = std::move(request.format);
  job.consent = request.consent;
  job.redo = request.redo;
  // Claimed after the other checks, so a refused request does not hold the slot; from here on the
  // spawned work is responsible for finishing it.
  PELMORA_TRY(job.jobs->start({}, job.job_id));
  // Copied now because the job is moved into the closure on the next line.
  const std::string id = job.job_id;
  core::Runtime::global().spawn_blocking([job = std::move(job)]() {
    JobSlotGuard slot(*job.jobs, job.job_id);
    // A job stopped by an exception ends "failed" with "app.unknown".
    Res<StageOutcome> result = run_job_body("studio_lib::commands::library_stage", [&] { return stage_photos(job); });
    // Finished before the end event is sent, so a listener that starts the next job on hearing it
    // does not find this one still holding the slot.
    slot.finish();
    // "done" means the loop ran to its end, even if single photos failed; those are listed in the
    // outcome. "failed" means the job itself was refused or broke off.
    StageEvent end{job.job_id, result ? "done" : "failed", 0, 0, "", std::nullopt, std::nullopt};
    if (result) {
      end.outcome = std::move(*result);
    } else {
      end.error = result.error();
    }
    emit_stage_event(*job.app, end);
  });
  return id;
}

Res<std::vector<DerivedView>> library_derived(workspace::Workspace& ws, const std::string& folder,
                                              const std::string& rel_path) {
  auto present = PELMORA_TRY(present_outputs(ws, folder, rel_path));
  std::vector<DerivedView> out;
  // The pairs are taken by reference and moved from, as the list is not used afterwards.
  for (auto& [row, path] : present)
    out.push_back({std::move(row.id), std::move(row.kind), path.string(), std::move(row.session_id), row.attempt,
                   static_cast<std::int64_t>(row.made_at)});
  return out;
}

Res<void> library_derived_save(workspace::Workspace& ws, const std::string& folder, const std::string& rel_path,
                               const std::string& id, const AbsolutePath& dest) {
  auto present = PELMORA_TRY(present_outputs(ws, folder, rel_path));
  std::optional<fs::path> source;
  for (const auto& [row, path] : present)
    if (row.id == id) source = path;
  // Covers an unknown id, an id belonging to another photo, and a row whose file is gone, since
  // present_outputs returns none of them.
  if (!source) return refusal(Ipc::LibraryInvalid);
  auto allowed = workspace::list_allowed_folders(ws);
  if (!allowed) return core::unexpected(workspace_error_to_ipc(std::move(allowed).error()));
  // The workspace root and every allowed folder are handed over as places the export must not
  // write to.
  std::vector<fs::path> forbidden{ws.root()};
  for (const auto& a : *allowed) forbidden.emplace_back(a);
  return export_picture_file(*source, dest.path(), forbidden);
}

void register_library_stage_commands(CommandTable& t) {
  // The bindings of each task stand in the order of the function's parameters.
  const auto ws = state<workspace::Workspace>("workspace");
  t.task("library_stage_start", &library_stage_start, app("app"), ws, state<Secrets>("secrets"),
         state<ImageEngines>("engines"), state<LibraryJobs>("jobs"), arg<StageRequest>("request"));
  t.task("library_derived", &library_derived, ws, arg<std::string>("folder"), arg<std::string>("relPath"));
  t.task("library_derived_save", &library_derived_save, ws, arg<std::string>("folder"), arg<std::string>("relPath"),
         arg<std::string>("id"), arg<AbsolutePath>("dest", bad_path(Ipc::ExportWriteFailed)));
}

}  // namespace studio
