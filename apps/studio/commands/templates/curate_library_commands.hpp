#pragma once
// The library curation job: many layered files of one granted folder curated in one go. Each file
// becomes a draft, templates the brand already has are left out, drafts that pass the unattended
// readiness test are finished and the others kept for the person to review. One job at a time
// runs in the program; its progress goes to the page as "curate-library-progress", and the files
// it handled are remembered per brand ("curated_files:" and the brand's scope key) so that a
// second run skips them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/templates/curation.hpp"
#include "context/templates/library_curation.hpp"
#include "core/result.hpp"
#include "ipc/ipc_error_json.hpp"
#include "json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/jobs.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

// A file the job could not take, and why; the page words each reason for the person:
//   "colour_mode"      the file is of a colour mode curation does not read (detail: "cmyk", "lab",
//                      "bitmap", "indexed", "duotone", "multichannel" or the mode's number)
//   "depth"            of a depth it does not read (detail: the bits a channel)
//   "recorded_failed"  the console curator recorded it as failed in an earlier run, and the file
//                      says nothing more of why
//   "not_found"        no longer under the folder
//   "unreachable"      a folder on its path cannot be opened now (detail: the system's words)
//   "no_engine"        the photo engine was not found
//   "stopped"          the job stopped on an error before it was taken
//   "failed"           curation refused it (error: its refusal, when one was given)
struct LibraryNotTaken {
  std::string rel_path;
  std::string reason;
  std::optional<std::string> detail{};
  std::optional<ipc::IpcError> error{};
  friend bool operator==(const LibraryNotTaken&, const LibraryNotTaken&) = default;
};

struct LibraryProgress {
  std::string job_id;
  std::string state;  // "running", "done" or "canceled"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t installed = 0;
  std::uint64_t review = 0;
  std::uint64_t skipped = 0;
  std::uint64_t failed = 0;
  std::optional<std::string> current;
  // The files counted in `failed`, in order, each with its reason: in the final event only (the
  // others carry none), so that a long run's events stay small.
  std::vector<LibraryNotTaken> not_taken{};
  // The files the machine kept from being decided (counted in `done`, not in `failed`, and taken
  // again by the next run), and the first such fault the job met, told once for them all.
  std::uint64_t undecided = 0;
  std::optional<MachineFault> machine{};
  // The job waits for its turn while another run (the console curator, say) decides files of the
  // workspace; `current` is the file it waits to take.
  bool waiting = false;
};

// The one slot of the running library curation job (managed state): "curate.busy" while a job is
// registered. A cancel raises the job's token; the job finishes the file in hand and stops before
// its next file.
class CurationJobs : public JobSlot<> {
 public:
  CurationJobs() : JobSlot(1, ipc::IpcError(ipc::IpcErrorVariant::CurateBusy)) {}
};

// Canceled: a cancel stopped the file's check; the file counts as not handled (the job's own cancel
// waits for the file in hand, so its files never end so).
enum class LibraryOutcome : std::uint8_t { Installed, Review, Skipped, Failed, Canceled };

// What the job carries from its start.
struct LibraryJob {
  std::filesystem::path folder;
  std::vector<CurationFile> files;
  tmpl::CacheScope scope;
  std::string tenant_id;
  std::string brand_id;
  tmpl::LicenseChoice license;
  std::string reviewer;
  bool accept_substitutes = false;
  std::string job_id;
  CancelToken cancel;
};

// The licence of an unattended run: "cleared" for an admin, else "brand_private" for a member
// with "templates.publish", else "curate.not_allowed"; "auth.required" without a user name.
core::Result<FinishLicence, CommandError> library_licence(const workspace::Workspace& ws, std::string_view tenant_id,
                                                          std::string_view brand_id);

LibraryOutcome curate_library_file(const workspace::Workspace& ws, const lumara::EngineSettings& engine,
                                   const LibraryJob& job, const std::filesystem::path& source,
                                   std::string_view rel_path);
// The job body; clears the slot when it ends.
void library_curation_job(AppHandle& app, const std::shared_ptr<CurationJobs>& jobs, const LibraryJob& job);

// Starts the job over the granted folder's files (those of `rel_paths`, or all); the job id. A
// folder whose listing fails is "workspace.io", one without a file to curate "curate.unsupported".
core::Result<std::string, CommandError> curate_library_start(AppHandle& app, workspace::Workspace& ws,
                                                             CurationJobs& jobs,
                                                             const AbsolutePath& folder,
                                                             const std::vector<std::string>& rel_paths,
                                                             bool accept_substitutes);
void curate_library_cancel(CurationJobs& jobs);

void register_curate_library_commands(CommandTable& t);

}  // namespace studio

template <>
struct pjson::Describe<studio::LibraryNotTaken> {
  using R = studio::LibraryNotTaken;
  static constexpr auto desc = pjson::record<R>(
      "LibraryNotTaken", pjson::Unknown::Skip, pjson::fld<&R::rel_path>("rel_path"), pjson::fld<&R::reason>("reason"),
      pjson::fld<&R::detail>("detail", pjson::optional_default), pjson::fld<&R::error>("error", pjson::optional_default));
};

template <>
struct pjson::Describe<studio::LibraryProgress> {
  using R = studio::LibraryProgress;
  static constexpr auto desc = pjson::record<R>(
      "LibraryProgress", pjson::Unknown::Skip, pjson::fld<&R::job_id>("job_id"), pjson::fld<&R::state>("state"),
      pjson::fld<&R::done>("done"), pjson::fld<&R::total>("total"), pjson::fld<&R::installed>("installed"),
      pjson::fld<&R::review>("review"), pjson::fld<&R::skipped>("skipped"), pjson::fld<&R::failed>("failed"),
      pjson::fld<&R::current>("current", pjson::optional_default),
      pjson::fld<&R::not_taken>("not_taken", pjson::defaulted),
      pjson::fld<&R::undecided>("undecided", pjson::defaulted),
      pjson::fld<&R::machine>("machine", pjson::optional_default),
      pjson::fld<&R::waiting>("waiting", pjson::defaulted));
};
