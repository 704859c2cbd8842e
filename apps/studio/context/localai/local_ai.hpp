#pragma once
// The local AI features on this PC as picture work uses them: the cut-out model and the vision
// model server the studio runs. Every call here is blocking unless it says otherwise.
//
// Each feature ("vision", "cutout") is a switch in the setting "local_ai", a component of pinned
// files in the local model store ("<workspace>/localai"), an entry in the process-wide install
// registry and a view for the page. The process-wide slots hold the one vision server and the one
// loaded background remover that every user shares.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capability/probe.hpp"
#include "capability/requirements.hpp"
#include "imageai/engine.hpp"
#include "imageai/onnx.hpp"
#include "lib/codec.hpp"
#include "lib/job_slot.hpp"
#include "localai/store.hpp"
#include "records/local_ai_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class AppHandle;

struct LocalVisionEndpoint {
  std::string endpoint;  // "http://127.0.0.1:<port>"
  std::string api_key;
};

// The cut-out feature is on and its runtime files are ready.
bool local_cutout_ready(const workspace::Workspace& ws);
// The in-process cut-out engine with its loaded session; none when the feature is off, its files
// are not ready or the session does not load.
std::shared_ptr<imageai::ImageEngine> local_background_remover(const workspace::Workspace& ws);
// The running local vision server, none when it does not run.
std::optional<LocalVisionEndpoint> local_vision_endpoint(const workspace::Workspace& ws);
bool local_vision_running();
// A start of the server is under way (another start meanwhile returns at once).
bool local_vision_starting();

// ---- Features and their components

inline constexpr std::string_view kLocalAiSettingKey = "local_ai";
inline constexpr std::string_view kLocalAiTestKeyPrefix = "local_ai_test:";

// The program's own text of a feature name given exactly ("vision" or "cutout"), else none.
std::optional<std::string_view> local_feature_name(std::string_view text) noexcept;

// The pinned files of both features: the cut-out runtime and model, the two builds of the
// llama.cpp server and the vision model with its projector.
struct LocalAiComponents {
  std::vector<localai::PinnedFile> cutout;
  localai::PinnedFile vision_cpu;
  localai::PinnedFile vision_vulkan;
  std::vector<localai::PinnedFile> vision_models;
};

// The program's tables. Records whose download could not be pinned for this system carry no
// digest, so their feature cannot be switched on.
LocalAiComponents builtin_local_ai_components();

// Connect within 30 s, give up when no data came for 90 s.
localai::DownloadOptions default_local_downloads();

// What the features are built from; tests give their own tables and machine.
struct LocalAiSetup {
  LocalAiComponents components = builtin_local_ai_components();
  // The machine the vision build and the verdicts are decided on (empty: this PC).
  std::function<capability::MachineSnapshot(const std::filesystem::path&)> probe;
  std::chrono::nanoseconds vision_start_limit = std::chrono::seconds(240);
  localai::DownloadOptions downloads = default_local_downloads();
};

// Replaces the setup and forgets the vision build decided so far.
void set_local_ai_setup(LocalAiSetup setup);
LocalAiSetup local_ai_setup();

// The vision build this process uses: the Vulkan build when an adapter has 2048 MiB or more of its
// own memory. Decided once, on first use.
bool vision_uses_gpu();
localai::LocalComponent local_component(std::string_view feature);
localai::LocalStore local_store(const workspace::Workspace& ws);
// Every record of the component carries a digest that pins its file.
bool component_pinned(const localai::LocalComponent& component);
// The names the store keeps when it is tidied: both features, both vision builds.
std::vector<std::string> local_store_keep_names();

// The stored switches; a missing or unreadable row is both off.
LocalAiSettings load_local_ai_settings(const workspace::Workspace& ws);
core::Result<void, CommandError> set_local_ai_flag(const workspace::Workspace& ws, std::string_view feature, bool on);
// The milliseconds of the feature's last self-test; none when absent, null or unreadable.
std::optional<std::uint64_t> local_test_ms(const workspace::Workspace& ws, std::string_view feature);
void store_local_test_ms(const workspace::Workspace& ws, std::string_view feature, std::optional<std::uint64_t> ms);

// The requirements as this build offers them: the features that run from downloaded files
// (background removal, photo description) count as built only while every one of their files is
// pinned for this system. The capability check and the local-AI panel both judge by these, so
// that every page gives one answer for a feature.
std::vector<capability::Requirement> build_requirements();
// Whether this PC can run the feature, judged by `build_requirements`; unavailable
// ("feature.not_ready") when the requirements do not name it or it is not built.
capability::Verdict local_feature_verdict(const workspace::Workspace& ws, std::string_view feature);
LocalFeatureView local_feature_view(const workspace::Workspace& ws, std::string_view feature);
LocalAiView local_ai_views(const workspace::Workspace& ws);
// Both views; work that ends abnormally answers "app.unknown".
core::Result<LocalAiView, CommandError> local_ai_status(const workspace::Workspace& ws);
// The name other work knows the view by.
inline LocalFeatureView local_feature_status(const workspace::Workspace& ws, std::string_view feature) {
  return local_feature_view(ws, feature);
}
// Both views as the event "local-ai"; nothing when the workspace is not registered.
void emit_local_ai_status(AppHandle& app);

// ---- The install registry (process-wide, never saved)

struct LocalInstallJob {
  std::optional<LocalInstallProgress> progress;
  std::optional<std::string> error;
  CancelToken cancel = new_cancel_token();
  bool installing = false;
};

// A copy of the feature's entry, none when it has none.
std::optional<LocalInstallJob> local_install_job(std::string_view feature);
// Ends the feature's install with a code: not installing, the error set, the progress kept.
void fail_local_install(AppHandle& app, std::string_view feature, std::string_view code);
inline void fail_local_ai_progress(AppHandle& app, std::string_view feature, std::string_view code) {
  fail_local_install(app, feature, code);
}
// Empties the registry (tests).
void clear_local_install_jobs();
// Starts an install of the feature in the registry: its cancel flag, or "localai.busy" while one
// runs.
core::Result<CancelToken, CommandError> begin_local_install(std::string_view feature);
void set_local_install_progress(std::string_view feature, LocalInstallProgress progress);
// The install succeeded: not installing, no error, no progress.
void finish_local_install(std::string_view feature);
// Raises the running install's cancel flag; switching off also forgets the last error.
void cancel_local_install(std::string_view feature, bool clear_error = false);
// Drops the feature's entry; false (and nothing changed) while it installs.
bool forget_local_install(std::string_view feature);

// ---- The vision server and background-remover slots

// Success also when a server runs or another start is under way.
core::Result<void, CommandError> start_local_vision_server(const workspace::Workspace& ws);
void stop_local_vision_server();
// The number of server threads for a processor count the system reports (0: unknown).
unsigned vision_thread_count(unsigned reported) noexcept;

imageai::ImageAiResult<std::shared_ptr<imageai::BackgroundRemover>> cached_background_remover(const workspace::Workspace& ws);
// Lets the slot's remover go (it ends with its last user).
void drop_background_remover();
// The 256 × 256 RGB test picture as PNG: a dark rectangle on a light ground.
std::string make_test_image();
// One background removal of the test picture; its milliseconds, loading included.
core::Result<std::uint64_t, CommandError> cutout_self_test(const workspace::Workspace& ws);

// Keeps the application handle for code without a command (the resume watcher) and starts the
// vision server when it is switched on and installed; returns at once.
void local_ai_at_start(AppHandle& app);
AppHandle* local_ai_app() noexcept;
// Puts another handle in the cell (tests, whose handles end before the process does).
void replace_local_ai_app(AppHandle* app) noexcept;

// ---- Image work and the vision server

// The vision server was stopped to leave the graphics card to image work.
bool vision_paused_for_images() noexcept;
// When image work last used the card (none yet in this process).
std::optional<std::chrono::steady_clock::time_point> last_image_work();
void note_image_work(std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now());
// Stops the server, raises the pause and makes sure the resume watcher runs.
void pause_local_vision_for_image_work();

// How image work takes the card from the vision server.
class VisionGpuHolder {
 public:
  explicit VisionGpuHolder(LocalVisionEndpoint endpoint) : endpoint_(std::move(endpoint)) {}
  // "vision" when the server answers "/slots" with a list in which no slot is processing.
  std::optional<std::string> idle_holder() const;
  bool release_for_images(std::string_view name);
  void note_image_work();

 private:
  LocalVisionEndpoint endpoint_;
};

// One cycle of the resume watcher at `now`: clears the pause once image work has been quiet for
// 180 seconds, starts the server again when vision is on and installed, and tells the page.
// True when it acted.
bool vision_resume_cycle(std::chrono::steady_clock::time_point now);
void start_vision_resume_watcher();
// Forgets the pause and the last image work (tests).
void reset_vision_pause();

// ---- Switching, installing and removing

// The body of `local_ai_set` (and of the first-run setup): switching on starts the install in the
// background; switching off tells a running install to stop and stops the vision server.
core::Result<void, CommandError> set_local_feature(AppHandle& app, std::string_view feature, bool on);
// The background install: the component's files, tidying the store, then the self-test.
void local_component_install(AppHandle& app, std::string_view feature, CancelToken cancel);
// Lets the server or remover go and deletes the component's folders.
void remove_local_feature_files(const workspace::Workspace& ws, std::string_view feature);
// The body of `local_ai_remove` before its answer.
core::Result<void, CommandError> remove_local_feature(const workspace::Workspace& ws, std::string_view feature);

// The download progress of one install: keeps the registry's entry current on every call and
// tells the page at most once per whole percent, or when half a second passed since it last did.
class InstallProgressReporter {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  InstallProgressReporter(AppHandle& app, std::string feature, std::uint64_t total, Clock clock = {});
  // The bytes of the records finished before the one now downloading.
  void set_done_before(std::uint64_t bytes) noexcept { done_before_ = bytes; }
  std::uint64_t done_before() const noexcept { return done_before_; }
  // `this_record` bytes of the current record are present.
  void report(std::uint64_t this_record);

 private:
  AppHandle& app_;
  std::string feature_;
  std::uint64_t total_;
  Clock clock_;
  std::uint64_t done_before_ = 0;
  std::mutex mutex_;
  std::uint64_t last_done_ = 0;
  std::chrono::steady_clock::time_point last_time_;
};

}  // namespace studio
