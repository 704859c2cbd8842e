#pragma once
// The studio's own ComfyUI: the install plan, the one install or repair job with its progress slot,
// the removal and the Hugging Face token. Every call here is blocking.
//
// Layout of an installation under the install folder F, for the catalogue build B:
//   F/downloads                          archives while they are unpacked
//   F/extra_model_paths.yaml             the studio model-path file
//   F/models/<kind>/<file>               model files (and a hidden digest marker beside each one
//                                        the studio fetched and verified)
//   F/<B.id>-<B.version>/ComfyUI_linux_portable = P
//   P/ComfyUI = C                        holds main.py, a second model-path file, the studio marker
//                                        and custom_nodes/<title>
//   P/python_embeded                     the virtual environment made with the system's python3
//   P/wheels, P/requirements-pinned.txt  the build's wheels and its hashed requirements

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imageai/catalog.hpp"
#include "imageai/discovery.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "localai/reuse.hpp"
#include "localai/store.hpp"
#include "records/comfy_install_records.hpp"
#include "records/comfy_view.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class AppHandle;

// What the install reads of the PC and of the chosen ComfyUI. Every member left empty takes the
// real thing; tests put pinned tables, fake programs and a scripted ComfyUI here.
struct ComfyInstallEnv {
  const imageai::Catalog* catalog = nullptr;  // null: the compiled-in catalogue
  std::function<imageai::MachineInfo()> machine;
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_mib;
  std::function<std::optional<localai::ReuseHit>(std::string_view sha256, std::uint64_t bytes, std::string_view file)>
      reuse;
  std::filesystem::path python3;  // the system's interpreter that makes the virtual environment
  localai::DownloadOptions download;
  // The chosen ComfyUI at work.
  std::function<std::optional<imageai::ComfyInstall>(const workspace::Workspace&)> install;
  std::function<ComfyView(const workspace::Workspace&)> view;
  std::function<core::Result<std::uint16_t, CommandError>(const workspace::Workspace&)> start;
  std::function<void()> stop;
};

// The environment in use (a copy), and replacing it.
std::shared_ptr<const ComfyInstallEnv> comfy_install_env();
void set_comfy_install_env(ComfyInstallEnv env);

// ---- plan ----

// The request's folder trimmed, else the stored `studio_root`, else "<workspace>/comfyui".
std::filesystem::path comfy_install_folder(const workspace::Workspace& ws, const std::optional<std::string>& folder);
// The request's folder as text.
std::optional<std::string> request_folder(const InstallRequest& request);
// F/models/<folder>/<file>.
std::filesystem::path model_file_path(const std::filesystem::path& folder, const imageai::Model& model);
// Installed means present at exactly the model's size.
bool model_installed(const std::filesystem::path& folder, const imageai::Model& model);
// The catalogue models the chosen installation reports, and those installed in the install folder.
std::set<std::string> installed_model_ids(const workspace::Workspace& ws);
// The catalogue sets (in catalogue order) with at least one model, all of them in `ids`.
std::vector<std::string> installed_set_ids(const std::set<std::string>& ids);
// The plan of a request; only reads.
core::Result<InstallPlan, CommandError> plan_comfy_install(const workspace::Workspace& ws, const Secrets& secrets,
                                                           const InstallRequest& request);
// The model-path file that points ComfyUI at F/models.
std::string studio_model_paths_text(const std::filesystem::path& folder);

// ---- the install slot ----

InstallProgress install_status_snapshot();
// Forgets the last job's record unless a job runs, so the status is idle again (a fresh process;
// tests).
void clear_install_slot();
// Under the slot's lock: "comfy.install_busy" while a job runs, else a fresh running record with
// `step` and a new cancel flag, handed back.
core::Result<std::shared_ptr<std::atomic<bool>>, CommandError> install_claim(std::string_view step);
// Raises the cancel flag of the record in the slot (whatever its state).
void install_cancel();
void install_set_transfer(AppHandle& app, std::string_view step, std::string_view item, std::uint64_t done,
                          std::uint64_t total);
void install_set_extract(AppHandle& app, std::string_view file);
void install_set_done(AppHandle& app, std::uint64_t done);
void install_set_pip(AppHandle& app, const imageai::PipPackage& package);
void install_set_test(AppHandle& app);
void install_set_item(AppHandle& app, std::string_view step, std::string_view item);
using JobResult = core::Result<std::vector<std::string>, std::string>;
void install_finish(AppHandle& app, const JobResult& result);

// ---- the jobs ----

// Downloads a pinned file to `dest` through "<dest>.part", with throttled progress. A file already
// at `dest` is taken when its digest marker (written after a verified download) names the pinned
// digest, or when hashing it gives that digest.
core::Result<void, std::string> fetch_to_file(AppHandle& app, const localai::FetchSpec& spec,
                                              const std::filesystem::path& dest, std::string_view step,
                                              std::string_view item, const std::atomic<bool>& cancel);
// The install job's body: the ready workflow ids, or a failure code.
JobResult run_comfy_install(AppHandle& app, const workspace::Workspace& ws, const Secrets& secrets,
                            const InstallRequest& request, const std::atomic<bool>& cancel);
// The final check of an install: with a previous folder, an update that does not start or has no
// ready workflow is rolled back.
JobResult comfy_install_test(const workspace::Workspace& ws, const std::optional<std::string>& previous);
// One requirements file of a repair; with `links`, installed offline from that wheel folder with
// every hash required.
struct RequirementRun {
  std::filesystem::path file;
  std::optional<std::filesystem::path> links;
};
// Runs one requirements file with pip, its output lines as the progress item.
core::Result<void, std::string> pip_install_requirements(AppHandle& app, const std::filesystem::path& python,
                                                         const RequirementRun& run, const std::atomic<bool>& cancel);
// (broken, repairable) of an installation: PyTorch or a package of its requirements.txt missing,
// and the file a repair would run present.
std::pair<bool, bool> repair_python_check(const imageai::ComfyInstall& install);
// What a repair runs: for the studio's own build only its hashed file, offline; for an adopted
// ComfyUI its PyTorch pin file (when PyTorch is missing) and its requirements.txt.
std::vector<RequirementRun> repair_requirement_files(const imageai::ComfyInstall& install, bool own);
// The checks before a repair and the claim of the slot: the runs, the Python and the cancel flag.
core::Result<std::shared_ptr<std::atomic<bool>>, CommandError> prepare_comfy_repair(
    const workspace::Workspace& ws, std::vector<RequirementRun>& runs, std::filesystem::path& python);
JobResult run_comfy_repair(AppHandle& app, const workspace::Workspace& ws, const std::vector<RequirementRun>& runs,
                           const std::filesystem::path& python, const std::atomic<bool>& cancel);
// Takes the studio's own ComfyUI off the PC (its model files too when `models`).
core::Result<ComfyView, CommandError> remove_installed_comfy(AppHandle& app, const workspace::Workspace& ws,
                                                             bool models);

// ---- Hugging Face token ----

bool valid_hf_token(std::string_view token);

}  // namespace studio
