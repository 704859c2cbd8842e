/*
 * Runs the two local AI features, the vision model server and the background remover, from their
 * component tables to the running process or loaded library. A feature name selects a component,
 * whose files are looked up in a store under the workspace folder; the stored flags, the install
 * registry and the machine probe then make up the view sent to the page. Setup, installs, server
 * and remover each live in a process-wide cell with its own mutex. Installs are begun first, then
 * report progress, and end through finish or fail.
 */
#include "context/localai/local_ai.hpp"

#include <algorithm>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "json/engine.hpp"
#include "ipc/ipc_error.hpp"
#include "lib/app_handle.hpp"
#include "lib/errors/workspace.hpp"
#include "lib/managed_state.hpp"
#include "localai/server.hpp"
#include "media/codec.hpp"
#include "workspace/settings.hpp"
#include "lib/native_events.hpp"
#include "core/try.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;

constexpr std::string_view kLog = "studio_lib::commands::local_ai";
constexpr std::string_view kVision = "vision";
constexpr std::string_view kCutout = "cutout";

// ---- Setup and the vision build

struct SetupCell {
  // Guards both the setup and the decision derived from it, so that one is never seen with the
  // other's older value.
  std::mutex mutex;
  LocalAiSetup setup;
  std::optional<bool> vision_gpu;  // decided once per setup
};

SetupCell& setup_cell() {
  static SetupCell cell;
  return cell;
}

capability::MachineSnapshot probe_with(const LocalAiSetup& setup, const fs::path& folder) {
  // A probe given in the setup takes the place of the real one for every caller here.
  if (setup.probe) return setup.probe(folder);
  return capability::probe_machine(folder);
}

// ---- The install registry

// The running installs by feature, and what the last install of each feature left for the page
// (its progress and its error code), which stays after the job's end.
struct InstallRecord {
  std::optional<LocalInstallProgress> progress;
  std::optional<std::string> error;
};

struct InstallJobs {
  JobSlot<> running{kUnboundedJobs, ipc::IpcError(ipc::IpcErrorVariant::LocalAiBusy)};
  // Guards the records only. begin_local_install takes it from inside running.start, so the
  // running slot is never called while this mutex is held; keep to that order to avoid a deadlock.
  std::mutex mutex;
  std::map<std::string, InstallRecord, std::less<>> records;
};

InstallJobs& install_jobs() {
  static InstallJobs jobs;
  return jobs;
}

// ---- The slots

struct VisionSlot {
  std::mutex mutex;
  // May still hold a server whose process has ended, so a filled slot does not mean a running
  // server; callers also ask child_running.
  std::optional<localai::LocalServer> server;
};

VisionSlot& vision_slot() {
  static VisionSlot slot;
  return slot;
}

std::atomic<bool>& vision_starting() {
  // Kept apart from the slot's mutex, so that a start in progress can be seen without waiting for
  // it.
  static std::atomic<bool> flag{false};
  return flag;
}

struct RemoverSlot {
  std::mutex mutex;
  // Shared, so that an engine built earlier keeps its remover after the slot is emptied.
  std::shared_ptr<imageai::BackgroundRemover> remover;
};

RemoverSlot& remover_slot() {
  static RemoverSlot slot;
  return slot;
}

std::atomic<AppHandle*>& app_cell() {
  // A plain pointer that owns nothing: the app must outlive its use through this cell.
  static std::atomic<AppHandle*> cell{nullptr};
  return cell;
}


localai::PinnedFile unpinned(std::string name, std::string licence, std::string file, std::vector<std::string> extract,
                             std::uint64_t bytes) {
  return {std::move(name), "", "", std::move(licence), std::move(file), std::move(extract), bytes};
}

std::string state_of(const std::optional<LocalInstallJob>& job, bool on, bool ready) {
  // The order of the tests is the rule. A running install shows even while the feature is off, and
  // off hides an old error. For a feature that is on, an error outranks ready files, and missing
  // files without an error read as off.
  if (job && job->installing) return "installing";
  if (!on) return "off";
  if (job && job->error) return "failed";
  return ready ? "ready" : "off";
}

}  // namespace

// ---- Features and their components

std::optional<std::string_view> local_feature_name(std::string_view text) noexcept {
  // The constant is returned rather than the argument, so the view stays valid after the caller's
  // text is gone.
  if (text == kVision) return kVision;
  if (text == kCutout) return kCutout;
  return std::nullopt;
}

LocalAiComponents builtin_local_ai_components() {
  // The order within each list matters, because files are later picked by position: for cut-outs
  // the library first and the model second, for vision the model before the mmproj file.
  LocalAiComponents c;
  // The ONNX Runtime library comes from its npm package (one library per system inside); the model
  // files and the llama.cpp builds have no download pinned for this system yet. The model files are
  // the same on every system, so their sizes are known; the Linux builds of llama.cpp are not
  // pinned, so their sizes are unknown (0) rather than those of other systems' archives.
  c.cutout.push_back({"onnxruntime-1.30.0", "https://registry.npmjs.org/onnxruntime-node/-/onnxruntime-node-1.30.0.tgz",
                      "6e3390d6b783e7be946fad629292799da28d0b42f84856e50d2c1b0383291e75", "MIT (ONNX Runtime)",
                      "onnxruntime-node-1.30.0.tgz", {"*/linux/x64/libonnxruntime.so*"}, 113507888});
  c.cutout.push_back(unpinned("ormbg-fp16", "Apache-2.0 (ormbg)", "ormbg-fp16.onnx", {}, 88117930));
  c.vision_cpu = unpinned("llama-b11850-cpu", "MIT (llama.cpp)", "llama-b11850-bin-ubuntu-x64.zip",
                          {"llama-server", "lib*.so*"}, 0);
  c.vision_vulkan = unpinned("llama-b11850-vulkan", "MIT (llama.cpp)", "llama-b11850-bin-ubuntu-vulkan-x64.zip",
                             {"llama-server", "lib*.so*"}, 0);
  c.vision_models.push_back(unpinned("qwen3-vl-2b", "Apache-2.0 (Qwen3-VL)", "Qwen3VL-2B-Instruct-Q4_K_M.gguf", {}, 1107409952));
  c.vision_models.push_back(
      unpinned("qwen3-vl-2b", "Apache-2.0 (Qwen3-VL)", "mmproj-Qwen3VL-2B-Instruct-Q8_0.gguf", {}, 445053216));
  return c;
}

localai::DownloadOptions default_local_downloads() {
  localai::DownloadOptions o;
  o.connect_timeout = std::chrono::seconds(30);
  o.low_speed_bytes = 1;
  o.low_speed_time = std::chrono::seconds(90);
  return o;
}

void set_local_ai_setup(LocalAiSetup setup) {
  auto& cell = setup_cell();
  std::lock_guard lock(cell.mutex);
  cell.setup = std::move(setup);
  // The decision came from the old setup's probe, so it has to be made again for the new one.
  cell.vision_gpu.reset();
}

LocalAiSetup local_ai_setup() {
  auto& cell = setup_cell();
  std::lock_guard lock(cell.mutex);
  // Returns a copy, so callers work on it without the lock and do not see later changes.
  return cell.setup;
}

bool vision_uses_gpu() {
  auto& cell = setup_cell();
  // Held through the probe, so that threads asking at once wait for the one decision.
  std::lock_guard lock(cell.mutex);
  if (!cell.vision_gpu) {
    // The mutex is not recursive, so a probe supplied by the setup must not call back into
    // local_ai_setup or vision_uses_gpu. There is no workspace at this point, so the temporary
    // folder serves as the probed folder.
    const auto snap = probe_with(cell.setup, fs::temp_directory_path());
    // A single GPU with enough memory of its own is sufficient: 2048 passes, 2047 does not, and
    // memory is not added up over several GPUs.
    cell.vision_gpu = std::any_of(snap.gpus.begin(), snap.gpus.end(), [](const auto& g) { return g.dedicated_mb >= 2048; });
  }
  return *cell.vision_gpu;
}

localai::LocalComponent local_component(std::string_view feature) {
  // Any name other than vision is treated as the cut-out feature, here and in the functions below,
  // so names from outside should go through local_feature_name first.
  const bool vision = feature == kVision;
  // The short circuit keeps a cut-out request from probing the machine for a GPU.
  const bool gpu = vision && vision_uses_gpu();
  const LocalAiComponents tables = local_ai_setup().components;
  localai::LocalComponent c{std::string(vision ? kVision : kCutout), {}};
  if (vision) {
    // The build always takes position 0 and the models follow from 1; start_local_vision_server
    // relies on these positions.
    c.files.push_back(gpu ? tables.vision_vulkan : tables.vision_cpu);
    c.files.insert(c.files.end(), tables.vision_models.begin(), tables.vision_models.end());
  } else {
    c.files = tables.cutout;
  }
  return c;
}

localai::LocalStore local_store(const workspace::Workspace& ws) { return {ws.root() / "localai"}; }

bool component_pinned(const localai::LocalComponent& component) {
  // The empty check is needed because all_of is true for an empty list, which would make a
  // component without files count as pinned.
  return !component.files.empty() && std::all_of(component.files.begin(), component.files.end(), [](const auto& f) {
    return localai::is_pinned(f.sha256) && !f.url.empty();
  });
}

std::vector<std::string> local_store_keep_names() {
  const LocalAiComponents t = local_ai_setup().components;
  std::vector<std::string> keep;
  for (const auto& f : t.cutout) keep.push_back(f.name);
  // Both vision builds are listed although a machine uses just one of them, so the list does not
  // depend on the GPU decision.
  keep.push_back(t.vision_vulkan.name);
  for (const auto& f : t.vision_models) keep.push_back(f.name);
  keep.push_back(t.vision_cpu.name);
  return keep;
}

LocalAiSettings load_local_ai_settings(const workspace::Workspace& ws) {
  auto stored = workspace::get_setting<LocalAiSettings>(ws, kLocalAiSettingKey);
  // A failed read and a missing setting both give the default flags.
  if (!stored || !*stored) return {};
  return **stored;
}

core::Result<void, CommandError> set_local_ai_flag(const workspace::Workspace& ws, std::string_view feature, bool on) {
  // Both flags share one stored setting, so it is loaded first and written back whole; the other
  // feature's flag keeps its value.
  LocalAiSettings s = load_local_ai_settings(ws);
  (feature == kVision ? s.vision : s.cutout) = on;
  if (auto done = workspace::set_setting(ws, kLocalAiSettingKey, s); !done) return refusal(workspace_error_to_ipc(done.error()));
  return {};
}

std::optional<std::uint64_t> local_test_ms(const workspace::Workspace& ws, std::string_view feature) {
  auto stored = workspace::get_setting<std::optional<std::uint64_t>>(ws, std::string(kLocalAiTestKeyPrefix) + std::string(feature));
  if (!stored || !*stored) return std::nullopt;
  // The stored value is itself optional, so this returns the inner one: a figure that was cleared
  // by storing none comes back as none.
  return **stored;
}

void store_local_test_ms(const workspace::Workspace& ws, std::string_view feature, std::optional<std::uint64_t> ms) {
  // A failed write only loses the figure shown.
  (void)workspace::set_setting(ws, std::string(kLocalAiTestKeyPrefix) + std::string(feature), ms);
}

std::vector<capability::Requirement> build_requirements() {
  std::vector<capability::Requirement> requirements = capability::load_requirements();
  for (auto& req : requirements) {
    // The flag can only be lowered here. A feature that the requirements list as not built stays
    // so even when its files are pinned.
    if (req.feature == "local_vision") req.built = req.built && component_pinned(local_component(kVision));
    if (req.feature == "background_removal") req.built = req.built && component_pinned(local_component(kCutout));
  }
  return requirements;
}

capability::Verdict local_feature_verdict(const workspace::Workspace& ws, std::string_view feature) {
  const std::string id = feature == kVision ? "local_vision" : "background_removal";
  // Probed anew at each call and with the workspace folder, unlike the GPU decision, which is
  // kept.
  const auto snap = probe_with(local_ai_setup(), ws.root());
  for (const auto& req : build_requirements()) {
    if (req.feature == id) return capability::evaluate_requirement(snap, req);
  }
  // Reached only when the requirements have no entry for the feature.
  return {id, capability::VerdictStatus::Unavailable, "feature.not_ready", {}};
}

LocalFeatureView local_feature_view(const workspace::Workspace& ws, std::string_view feature) {
  const bool vision = feature == kVision;
  const localai::LocalComponent component = local_component(feature);
  // Taken once, so that the state, the progress and the error in the view come from the same
  // reading.
  const std::optional<LocalInstallJob> job = local_install_job(feature);
  const localai::LocalStore store = local_store(ws);
  const bool ready = localai::component_ready(store, component);
  const LocalAiSettings settings = load_local_ai_settings(ws);

  LocalFeatureView v;
  v.feature = std::string(vision ? kVision : kCutout);
  v.on = vision ? settings.vision : settings.cutout;
  v.state = state_of(job, v.on, ready);
  v.verdict = local_feature_verdict(ws, feature);
  for (const auto& f : component.files) {
    // Sums all files, installed or not. With the built-in tables cut-outs come to 113507888 +
    // 88117930 = 201625818 bytes; the vision total is 1552463168, the two model files alone, since
    // the size of its build is entered as 0.
    v.download_bytes += f.bytes;
    // Compares only with the last licence added, which is enough while files of one licence stand
    // next to each other: the built-in vision files give MIT once and Apache-2.0 once.
    if (v.licences.empty() || v.licences.back() != f.licence) v.licences.push_back(f.licence);
  }
  v.missing_bytes = localai::missing_bytes(store, component);
  v.model = vision ? "Qwen3-VL 2B (llama.cpp)" : "ormbg (ONNX Runtime)";
  v.gpu = vision && vision_uses_gpu();
  if (job) {
    v.progress = job->progress;
    v.error = job->error;
  }
  v.test_ms = local_test_ms(ws, feature);
  v.paused = vision && vision_paused_for_images();
  return v;
}

LocalAiView local_ai_views(const workspace::Workspace& ws) {
  LocalAiView view;
  view.features.push_back(local_feature_view(ws, kVision));
  view.features.push_back(local_feature_view(ws, kCutout));
  return view;
}

void emit_local_ai_status(AppHandle& app) {
  const auto ws = app.state().try_get_shared<workspace::Workspace>();
  // Without an open workspace there are no settings or store to describe, so nothing is sent.
  if (!ws) return;
  emit_event(app, events::local_ai, local_ai_views(*ws));
}

// ---- The install registry

std::optional<LocalInstallJob> local_install_job(std::string_view feature) {
  auto& r = install_jobs();
  // Read before the records are locked, in keeping with the lock order of the registry.
  const auto entry = r.running.entry(feature);
  std::lock_guard lock(r.mutex);
  const auto it = r.records.find(feature);
  // A record without a running job still gives an answer, which is how the error of an ended
  // install stays visible.
  if (!entry && it == r.records.end()) return std::nullopt;
  LocalInstallJob job;
  if (it != r.records.end()) {
    job.progress = it->second.progress;
    job.error = it->second.error;
  }
  if (entry) {
    job.cancel = entry->cancel;
    job.installing = true;
  }
  return job;
}

void fail_local_install(AppHandle& app, std::string_view feature, std::string_view code) {
  {
    auto& r = install_jobs();
    {
      std::lock_guard lock(r.mutex);
      // The error is written before the job is cleared. In between, the feature still reads as
      // installing, never as ended without a reason. A record that is already gone is not created
      // again.
      if (const auto it = r.records.find(feature); it != r.records.end()) it->second.error = std::string(code);
    }
    r.running.clear(feature);
  }
  // Sent last, so that the view already holds the error and no longer the job.
  emit_local_ai_status(app);
}

void clear_local_install_jobs() {
  auto& r = install_jobs();
  (void)r.running.take_all();
  std::lock_guard lock(r.mutex);
  r.records.clear();
}

core::Result<CancelToken, CommandError> begin_local_install(std::string_view feature) {
  auto& r = install_jobs();
  return r.running.start(std::string(feature), core::uuid_v4(), {}, nullptr,
                         [&](const auto&) -> core::Result<void, CommandError> {
                           std::lock_guard lock(r.mutex);
                           // Replaces the whole record, so a new install does not show the
                           // progress or error of the one before.
                           r.records[std::string(feature)] = {};
                           return {};
                         });
}

void set_local_install_progress(std::string_view feature, LocalInstallProgress progress) {
  auto& r = install_jobs();
  std::lock_guard lock(r.mutex);
  // Progress that arrives after the record was forgotten is dropped rather than bringing the
  // record back.
  if (const auto it = r.records.find(feature); it != r.records.end()) it->second.progress = progress;
}

void finish_local_install(std::string_view feature) {
  auto& r = install_jobs();
  {
    std::lock_guard lock(r.mutex);
    // Emptied but not erased, so local_install_job still answers, with neither progress nor error;
    // only forgetting or clearing removes the entry.
    if (const auto it = r.records.find(feature); it != r.records.end()) it->second = {};
  }
  r.running.clear(feature);
}

void cancel_local_install(std::string_view feature, bool clear_error) {
  auto& r = install_jobs();
  (void)r.running.cancel(feature);
  // Without clear_error the record stays as it was. With it only the error goes, and the last
  // progress remains.
  if (!clear_error) return;
  std::lock_guard lock(r.mutex);
  if (const auto it = r.records.find(feature); it != r.records.end()) it->second.error.reset();
}

bool forget_local_install(std::string_view feature) {
  auto& r = install_jobs();
  // A running install is not forgotten, since its later progress and error would have no record to
  // go to.
  if (r.running.holds(feature)) return false;
  std::lock_guard lock(r.mutex);
  if (const auto it = r.records.find(feature); it != r.records.end()) r.records.erase(it);
  return true;
}

// ---- The vision server slot

unsigned vision_thread_count(unsigned reported) noexcept { return reported > 1 ? reported - 1 : 1; }

core::Result<void, CommandError> start_local_vision_server(const workspace::Workspace& ws) {
  auto& slot = vision_slot();
  {
    // Locked only for the check. Starting can take as long as the setup's limit allows, and
    // holding the lock that long would block every question about the server.
    std::lock_guard lock(slot.mutex);
    if (slot.server && localai::child_running(slot.server->child)) return {};
  }
  // The exchange lets one caller through; others return success at once. Success therefore means
  // running or being started, and a caller that needs the server must still ask for its endpoint.
  if (vision_starting().exchange(true)) return {};
  const localai::LocalComponent c = local_component(kVision);
  const localai::LocalStore store = local_store(ws);
  // The positions follow local_component: 0 is the build, 1 the model, 2 the projector.
  const fs::path program = localai::component_path(store, c.files.at(0), "llama-server");
  const fs::path model = localai::component_path(store, c.files.at(1), c.files.at(1).file);
  const fs::path projector = localai::component_path(store, c.files.at(2), c.files.at(2).file);
  // One thread is left for the rest of the PC: 8 reported gives 7. hardware_concurrency may return
  // 0 when the count is unknown, which gives 1.
  auto started = localai::start_llama_server(program, model, projector, vision_thread_count(std::thread::hardware_concurrency()),
                                             local_ai_setup().vision_start_limit);
  // Cleared before the result is examined, so that a failed start does not block the next attempt.
  vision_starting().exchange(false);
  if (!started) {
    const Ipc code = started.error() == localai::SpawnError::Timeout ? Ipc(ipc::IpcErrorVariant::LocalAiStartTimeout)
                                                                     : Ipc(ipc::IpcErrorVariant::LocalAiStartFailed);
    core::log::warn(kLog, "this PC's vision model did not start: {}", ipc::ipc_error_code(code));
    return refusal(code);
  }
  std::lock_guard lock(slot.mutex);
  slot.server = std::move(*started);  // an ended record is dropped here
  return {};
}

void stop_local_vision_server() {
  auto& slot = vision_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.server) return;
  localai::LocalServer server = std::move(*slot.server);
  // Moving the server out leaves the optional engaged, so it has to be reset for the slot to read
  // as empty.
  slot.server.reset();
  localai::stop_local_server(std::move(server));
}

bool local_vision_running() {
  auto& slot = vision_slot();
  std::lock_guard lock(slot.mutex);
  return slot.server && localai::child_running(slot.server->child);
}

bool local_vision_starting() { return vision_starting().load(); }

std::optional<LocalVisionEndpoint> local_vision_endpoint(const workspace::Workspace& ws) {
  // With the feature switched off there is no endpoint, even if a server is still running.
  if (!load_local_ai_settings(ws).vision) return std::nullopt;
  auto& slot = vision_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.server) return std::nullopt;
  if (localai::child_running(slot.server->child))
    return LocalVisionEndpoint{localai::local_endpoint(*slot.server), slot.server->api_key};
  // The process ended by itself. Its record is cleaned up here and the slot emptied, so the next
  // start begins afresh; this lookup does not restart it.
  localai::stop_local_server(std::move(*slot.server));
  slot.server.reset();
  return std::nullopt;
}

// ---- The background-remover slot

bool local_cutout_ready(const workspace::Workspace& ws) {
  // The flag comes first, so a feature that is off answers without looking at the store.
  if (!load_local_ai_settings(ws).cutout) return false;
  return localai::component_ready(local_store(ws), local_component(kCutout));
}

imageai::ImageAiResult<std::shared_ptr<imageai::BackgroundRemover>> cached_background_remover(const workspace::Workspace& ws) {
  auto& slot = remover_slot();
  // Held through the load, so that two callers never load two removers.
  std::lock_guard lock(slot.mutex);
  // A loaded remover is returned without looking at the workspace or the files again. After those
  // change, drop_background_remover must be called for a new load.
  if (slot.remover) return slot.remover;
  const localai::LocalComponent c = local_component(kCutout);
  const localai::LocalStore store = local_store(ws);
  // The slot is filled only after a successful load, so a failure is not remembered and the next
  // call tries again.
  auto loaded = PELMORA_TRY(imageai::load_background_remover(localai::component_path(store, c.files.at(0), "libonnxruntime.so.1"),
                                                             localai::component_path(store, c.files.at(1), c.files.at(1).file)));
  slot.remover = loaded;
  return slot.remover;
}

void drop_background_remover() {
  // Declared before the lock so that it is destroyed after it: if this was the last reference, the
  // unloading happens with the mutex released.
  std::shared_ptr<imageai::BackgroundRemover> gone;
  auto& slot = remover_slot();
  std::lock_guard lock(slot.mutex);
  gone = std::move(slot.remover);
}

std::shared_ptr<imageai::ImageEngine> local_background_remover(const workspace::Workspace& ws) {
  // A feature that is off or not installed is an ordinary case and gives null without a log line;
  // only a failed load is logged.
  if (!local_cutout_ready(ws)) return nullptr;
  auto remover = cached_background_remover(ws);
  if (!remover) {
    core::log::warn(kLog, "background removal on this PC unavailable: {}", remover.error().code());
    return nullptr;
  }
  return std::make_shared<imageai::ThisPcCutoutEngine>(std::move(*remover));
}

std::string make_test_image() {
  media::Image img(256, 256, 3);
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) {
      // A dark block on a light ground, 128 pixels wide (64 to 191) and 176 high (48 to 223), so
      // there is a clear subject with background on all four sides.
      const bool inside = x >= 64 && x <= 191 && y >= 48 && y <= 223;
      std::uint8_t* p = img.at(x, y);
      p[0] = inside ? 60 : 235;
      p[1] = inside ? 40 : 235;
      p[2] = inside ? 30 : 230;
    }
  }
  auto png = media::encode_png(img);
  return png ? std::move(*png) : std::string();
}

core::Result<std::uint64_t, CommandError> cutout_self_test(const workspace::Workspace& ws) {
  // The clock starts before the remover is fetched, so the first test includes loading the model,
  // while a later one with the remover cached measures little more than the cut-out itself.
  const auto start = std::chrono::steady_clock::now();
  auto remover = cached_background_remover(ws);
  if (!remover) return refusal(ipc::IpcErrorVariant::LocalAiTestFailed);
  const std::string picture = imageai::apply_exif_orientation(make_test_image());
  if (!imageai::remove_background_onnx(**remover, picture)) return refusal(ipc::IpcErrorVariant::LocalAiTestFailed);
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// ---- Start-up

void local_ai_at_start(AppHandle& app) {
  AppHandle* none = nullptr;
  // Stores the app only while the cell is null, so a second call keeps the first app;
  // replace_local_ai_app is the way to change or clear it.
  app_cell().compare_exchange_strong(none, &app);
  const auto ws = app.state().try_get_shared<workspace::Workspace>();
  if (!ws) return;
  // The settings, the file check and the wait for the server all block, so they run off the
  // calling thread. The captured shared pointer keeps the workspace alive until the task ends.
  core::Runtime::global().spawn_blocking([ws] {
    if (!load_local_ai_settings(*ws).vision) return;
    // An incomplete component is passed over quietly, so start-up never tries to launch a program
    // that is not there.
    if (!localai::component_ready(local_store(*ws), local_component(kVision))) return;
    (void)start_local_vision_server(*ws);
  });
}

// Null until start-up has stored an app, so callers have to check.
AppHandle* local_ai_app() noexcept { return app_cell().load(); }

void replace_local_ai_app(AppHandle* app) noexcept { app_cell().store(app); }

core::Result<LocalAiView, CommandError> local_ai_status(const workspace::Workspace& ws) {
  // Building the views touches the file system and the machine probe, which may throw; the caller
  // gets a refusal instead of an exception.
  try {
    return local_ai_views(ws);
  } catch (const std::exception&) {
    return refusal(ipc::IpcErrorVariant::Unknown);
  }
}

}  // namespace studio
