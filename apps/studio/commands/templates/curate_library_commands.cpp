#include "commands/templates/curate_library_commands.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "context/common/session.hpp"
#include "context/common/access.hpp"
#include "context/common/cloud_context.hpp"
#include "context/templates/library_curation.hpp"
#include "context/templates/library_templates.hpp"
#include "context/templates/template_context.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "json/engine.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/media.hpp"
#include "template/files.hpp"
#include "lib/managed_state.hpp"
#include "workspace/settings.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

constexpr std::string_view kTarget = "studio_lib::commands::curate_library";

void emit_progress(AppHandle& app, const LibraryProgress& progress) {
  try {
    emit_event(app, events::curate_library_progress, progress);
  } catch (...) {
    // A page that cannot be reached does not stop the job.
  }
}

}  // namespace

// ---- the job ----

Res<FinishLicence> library_licence(const workspace::Workspace& ws, std::string_view tenant_id,
                                   std::string_view brand_id) {
  const SignedInAccount account = read_account_setting(ws);
  if (core::trim_white_space(core::utf8_lossy(account.username)).empty()) return refusal(Ipc::AuthRequired);
  FinishLicence out;
  out.reviewer = account.username;
  if (account.admin) {
    out.license = {tmpl::LicenseChoice::Kind::Cleared,
                   "Library licence attested by the owner (2026-10-22); automatic checks passed; installed by " +
                       account.username,
                   {},
                   {}};
  } else if (has_permission(ws, "templates.publish")) {
    out.license = {tmpl::LicenseChoice::Kind::BrandPrivate,
                   "Installed for the brand by " + account.username + "; automatic checks passed",
                   std::string(tenant_id), std::string(brand_id)};
  } else {
    return refusal(Ipc::CurateNotAllowed);
  }
  return out;
}

namespace {

// The job's rules for one file: finished when it passes the unattended readiness test, else kept
// for review. The job's cancel is seen between files: the file in hand is finished, its check being
// bounded by the draft's own limits.
LibraryFileRules job_file_rules(const LibraryJob& job) {
  return {job.scope,    job.tenant_id,          job.brand_id,
          job.reviewer, job.accept_substitutes, nullptr,
          [&job](const CurationDraft& draft) {
            if (!library_draft_ready(draft, job.accept_substitutes)) return DraftVerdict{};
            return DraftVerdict{DraftVerdict::Kind::Finish, job.license};
          }};
}

LibraryOutcome outcome_of(const LibraryFileResult& result) {
  using Kind = LibraryFileResult::Kind;
  switch (result.kind) {
    // A finish that lost to another program's install of the same file installed nothing itself.
    case Kind::Finished: return result.taken_over ? LibraryOutcome::Skipped : LibraryOutcome::Installed;
    case Kind::Review:
      if (result.error) core::log::warn(kTarget, "library template kept for review: {}", ipc::ipc_error_code(*result.error));
      return LibraryOutcome::Review;
    case Kind::Skipped: return LibraryOutcome::Skipped;
    case Kind::Canceled: return LibraryOutcome::Canceled;
    case Kind::Rejected:  // this job's verdicts never reject
    case Kind::Failed: break;
  }
  if (result.error) core::log::warn(kTarget, "library template not curated: {}", ipc::ipc_error_code(*result.error));
  return LibraryOutcome::Failed;
}

}  // namespace

LibraryOutcome curate_library_file(const workspace::Workspace& ws, const lumara::EngineSettings& engine,
                                   const LibraryJob& job, const fs::path& source, std::string_view rel_path) {
  return outcome_of(curate_one_library_file(ws, engine, source, rel_path, job_file_rules(job)));
}

namespace {

// The name the page takes a colour mode by, from the number a file's header stores.
std::string colour_mode_key(std::uint16_t mode) {
  switch (mode) {
    case 0: return "bitmap";
    case 2: return "indexed";
    case 4: return "cmyk";
    case 7: return "multichannel";
    case 8: return "duotone";
    case 9: return "lab";
    default: return std::to_string(mode);
  }
}

// The header of the file as it lies in the folder now; none when it cannot be read or has none.
std::optional<tmpl::PsdHeaderFacts> folder_file_header(const fs::path& folder, const CurationFile& file) {
  auto rel = core::validate_relative_path(file.rel_path);
  auto root = core::Folder::open_root(folder);
  if (!rel || !root) return std::nullopt;
  auto fd = root->open_read(*rel);
  if (!fd) return std::nullopt;
  return tmpl::read_psd_header_facts(fd->get());
}

// A file the job could not take, for `reason`, unless the header of its bytes tells what stops
// it: a colour mode other than RGB and grey, or a depth other than 8 and 16 bits, which curation
// does not read.
LibraryNotTaken not_taken_file(const CurationFile& file, const std::optional<tmpl::PsdHeaderFacts>& facts,
                               std::string reason, std::optional<Ipc> error = std::nullopt) {
  LibraryNotTaken out{file.rel_path, std::move(reason), std::nullopt, std::move(error)};
  if (!facts) return out;
  if (facts->color_mode != 1 && facts->color_mode != 3) {
    out.reason = "colour_mode";
    out.detail = colour_mode_key(facts->color_mode);
  } else if (facts->depth != 8 && facts->depth != 16) {
    out.reason = "depth";
    out.detail = std::to_string(facts->depth);
  } else {
    return out;
  }
  out.error.reset();
  return out;
}

// Why the job could not take a file of this outcome; none for a file it took. A file curated in
// this run is told by the bytes that were curated; one it did not curate, by the folder's file.
std::optional<LibraryNotTaken> not_taken_of(const LibraryJob& job, const CurationFile& file,
                                            const LibraryFileOutcome& handled) {
  using Kind = LibraryFileOutcome::Kind;
  switch (handled.kind) {
    case Kind::Recorded:
      // A file recorded failed that a person finished alone since is the brand's.
      if (handled.recorded != "failed" || handled.found) return std::nullopt;
      return not_taken_file(file, folder_file_header(job.folder, file), "recorded_failed");
    case Kind::NotFound: return LibraryNotTaken{file.rel_path, "not_found"};
    case Kind::Unreachable: return LibraryNotTaken{file.rel_path, "unreachable", handled.reason};
    case Kind::NotPost: return std::nullopt;  // this job rejects no file by its path
    case Kind::Curated: break;
  }
  if (handled.result.kind != LibraryFileResult::Kind::Failed) return std::nullopt;
  if (!handled.result.error) return not_taken_file(file, folder_file_header(job.folder, file), "no_engine");
  return not_taken_file(file, handled.result.header, "failed", handled.result.error);
}

// Curates the job's files one after the other, counting every outcome in `progress` and recording
// each installed or reviewed file as soon as it is handled, and naming each file it could not take
// in `not_taken`; true when the job was canceled.
bool curate_files(AppHandle& app, const workspace::Workspace& ws, const LibraryJob& job, LibraryProgress& progress,
                  std::vector<LibraryNotTaken>& not_taken) {
  const auto engine = locate_curation_engine(ws);
  bool canceled = false;
  // The files whose drafts wait for review as the job starts: a file recorded "review" that the
  // job passes over still waits while one of them is its; once a person has finished or put its
  // draft aside, it waits no longer.
  const StoredDraftFiles waiting = stored_draft_files(ws);
  const auto still_waits = [&](const LibraryFileOutcome& handled, const CurationFile& file) {
    return handled.recorded == "review" && waiting.holds(file.rel_path);
  };
  LibraryRunHooks hooks;
  hooks.stop = [&] { return canceled || (job.cancel && job.cancel->load()); };
  hooks.taking = [&](const CurationFile& file) {
    progress.current = file.rel_path;
    emit_progress(app, progress);
  };
  // Told as it starts and as it ends: the page says the job waits, its cancel at hand.
  hooks.waiting = [&](bool waiting) {
    progress.waiting = waiting;
    emit_progress(app, progress);
  };
  hooks.handled = [&](std::size_t, const CurationFile& file, const LibraryFileOutcome& handled) {
    using Kind = LibraryFileOutcome::Kind;
    // The machine kept the engine from its work: nothing is decided of the file, and the fault is
    // told once for every file it stopped.
    if (handled.kind == Kind::Curated)
      if (auto fault = machine_fault_of(handled.result)) {
        core::log::warn(kTarget, "library template not decided: {}", core::log::outside(machine_fault_sentence(*fault)));
        if (!progress.machine) progress.machine = std::move(fault);
        ++progress.undecided;
        ++progress.done;
        return;
      }
    LibraryOutcome outcome = LibraryOutcome::Failed;
    auto untaken = not_taken_of(job, file, handled);
    // A file the console curator recorded as failed is not one of the brand's: it failed.
    if (handled.kind == Kind::Recorded && !untaken)
      outcome = still_waits(handled, file) ? LibraryOutcome::Review : LibraryOutcome::Skipped;
    else if (handled.kind == Kind::Curated) outcome = outcome_of(handled.result);
    if (outcome == LibraryOutcome::Failed)
      not_taken.push_back(untaken ? std::move(*untaken) : LibraryNotTaken{file.rel_path, "failed"});
    switch (outcome) {
      case LibraryOutcome::Canceled: canceled = true; return;
      case LibraryOutcome::Installed: ++progress.installed; break;
      case LibraryOutcome::Review: ++progress.review; break;
      case LibraryOutcome::Skipped: ++progress.skipped; break;
      case LibraryOutcome::Failed: ++progress.failed; break;
    }
    ++progress.done;
    // Installed: a template that went in, or this file's own template found in the brand, once
    // nothing of its install is left undone (its line in the brand's list, its library record); a
    // later run completes one that is not, and records it then. A file recorded failed whose
    // template a person installed since is installed too; one whose installed template a person
    // took out of the brand stays recorded as it was. A file with a brand left behind (not brought
    // to the revision the file's template has) is not recorded: the next run decides it again.
    std::optional<std::string> value;
    const LibraryFileResult& result = handled.result;
    const bool curated = handled.kind == Kind::Curated;
    if (curated && outcome == LibraryOutcome::Review) value = "review";
    if (curated && !result.incomplete && (outcome == LibraryOutcome::Installed || result.same_source || result.taken_over))
      value = "installed";
    if (curated && result.kept_out) value = handled.recorded == "approved" ? "approved" : "installed";
    if (curated && result.left_behind) {
      value.reset();
      core::log::warn(kTarget, "library template not brought up to date in a brand: {}",
                      ipc::ipc_error_code(*result.left_behind));
    }
    if (handled.kind == Kind::Recorded && handled.found) value = "installed";
    if (curated && result.incomplete)
      core::log::warn(kTarget, "library template not completed: {}", ipc::ipc_error_code(*result.incomplete));
    // The template's revision goes to the person's other brands that hold it, from the brand it is
    // in (the selected one, or the one it was decided in, the selected brand having given it up).
    const std::optional<std::string> id = !curated ? std::nullopt
                                          : result.finished ? std::optional(result.finished->template_id)
                                          : result.same_source || result.kept_out ? result.installed
                                                                                 : std::nullopt;
    if (id && value) {
      std::vector<tmpl::CacheScope> brands;
      for (tmpl::CacheScope& other : other_brand_scopes(ws, job.scope))
        if (!result.into || other.scope_key != result.into->scope_key) brands.push_back(std::move(other));
      for (const BrandMissed& missed : reach_brands(ws, brands, *id, nullptr, false)) {
        core::log::warn(kTarget, "library template not brought up to date in a brand: {}", ipc::ipc_error_code(missed.error));
        if (passing_failure(missed.error)) value.reset();
      }
    }
    if (value)
      if (auto written = record_curated_file(ws, job.scope, curation_fingerprint(file), curated_entry(*value, handled));
          !written)
        core::log::warn(kTarget, "curated files not recorded: {}", ipc::ipc_error_code(written.error()));
  };
  const bool stopped = run_library_files(ws, engine ? &*engine : nullptr, job.folder, job.files,
                                         LibraryRunRules{job_file_rules(job), false, false}, hooks);
  return stopped || canceled;
}

}  // namespace

void library_curation_job(AppHandle& app, const std::shared_ptr<CurationJobs>& jobs, const LibraryJob& job) {
  const JobSlotGuard slot(*jobs, job.job_id);
  LibraryProgress progress;
  progress.job_id = job.job_id;
  progress.state = "running";
  progress.total = job.files.size();
  auto ws = app.state().try_get_shared<workspace::Workspace>();
  bool canceled = false;
  std::vector<LibraryNotTaken> not_taken;
  if (ws) {
    // The job's states are running, done and canceled: a job stopped by an exception counts the
    // file in hand and every file after it as failed, and ends as it would have ended.
    auto ran = run_job_body(kTarget,
                            [&] { return core::Result<bool, Ipc>(curate_files(app, *ws, job, progress, not_taken)); });
    if (ran) {
      canceled = *ran;
    } else {
      for (std::size_t i = progress.done; i < job.files.size(); ++i)
        not_taken.push_back(LibraryNotTaken{job.files[i].rel_path, "stopped", std::nullopt, ran.error()});
      progress.failed += progress.total - progress.done;
      progress.done = progress.total;
      canceled = cancel_seen(job.cancel);
    }
  }
  progress.state = canceled ? "canceled" : "done";
  progress.current.reset();
  progress.not_taken = std::move(not_taken);
  emit_progress(app, progress);
}

// ---- commands ----

Res<std::string> curate_library_start(AppHandle& app, workspace::Workspace& ws, CurationJobs& jobs,
                                      const AbsolutePath& folder, const std::vector<std::string>& rel_paths,
                                      bool accept_substitutes) {
  auto ctx = PELMORA_TRY(current_cloud_context(ws));
  PELMORA_TRY(find_saved_brand(ws, ctx.brand_id));
  auto licence = PELMORA_TRY(library_licence(ws, ctx.tenant_id, ctx.brand_id));
  auto root = PELMORA_TRY(resolve_granted_path(ws, folder.text()));
  std::vector<CurationFile> files = PELMORA_TRY(read_curation_files(root));
  if (!rel_paths.empty()) {
    const std::set<std::string, std::less<>> wanted(rel_paths.begin(), rel_paths.end());
    std::erase_if(files, [&](const CurationFile& f) { return !wanted.contains(f.rel_path); });
  }
  if (files.empty()) return refusal(Ipc::CurateUnsupported);

  const std::string job_id = core::uuid_v4();
  auto shared = app.state().try_get_shared<CurationJobs>();
  if (!shared || shared.get() != &jobs) return refusal(Ipc::Unknown);
  auto cancel = PELMORA_TRY(jobs.start({}, job_id));
  JobSlotGuard slot(jobs, job_id);
  auto scope = brand_cache_scope(ctx);
  if (!scope) return refusal(Ipc::BrandUnavailable);
  LibraryJob job{root,          std::move(files),           std::move(*scope),  ctx.tenant_id,
                 ctx.brand_id,  std::move(licence.license), licence.reviewer, accept_substitutes,
                 job_id,         std::move(cancel)};
  core::Runtime::global().spawn_blocking(
      [&app, shared, job = std::move(job)] { library_curation_job(app, shared, job); });
  slot.release();  // the job clears the slot when it ends
  return job_id;
}

void curate_library_cancel(CurationJobs& jobs) { (void)jobs.cancel(); }

void register_curate_library_commands(CommandTable& t) {
  t.task("curate_library_start", &curate_library_start, app("app"), state<workspace::Workspace>("workspace"),
         state<CurationJobs>("jobs"), arg<AbsolutePath>("folder", bad_path(Ipc::FolderNotGranted)),
         arg<std::vector<std::string>>("relPaths"), arg<bool>("acceptSubstitutes"));
  t.task("curate_library_cancel", &curate_library_cancel, state<CurationJobs>("jobs"));
}

}  // namespace studio
