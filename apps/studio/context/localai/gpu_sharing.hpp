#pragma once
// The graphics card shared between picture work and the local text model (the server named by the
// settings' model endpoint, speaking the model-management protocol "/models", "/models/load",
// "/models/unload" and "/slots"): the server's operations, the process-wide record of the model
// taken off the card and the time of the last picture job, the text model's side of the card's
// hand-over, the watcher that loads the model back once picture work has been quiet, and the
// status the page shows. Everything that talks to the server blocks; nothing here holds a lock
// across a request.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "context/localai/local_ai.hpp"
#include "imageai/engines.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/http.hpp"
#include "records/gpu_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::string_view kGpuSharingKey = "gpu_sharing";
inline constexpr std::string_view kGpuLogTarget = "studio_lib::commands::gpu";
inline constexpr std::size_t kModelIdLimit = 200;  // characters of a model id kept

// A source of time for the sharing other than the steady clock (a test's, that it moves on
// itself): the times compared and recorded, and the pauses between two listings.
class GpuClock {
 public:
  virtual ~GpuClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual void pause(std::chrono::milliseconds length) const = 0;
};

// The clock of the sharing; tests shorten it, and may put in a clock of their own.
struct GpuTimings {
  std::chrono::milliseconds unload_wait{90'000};     // longest wait for "unloaded"
  std::chrono::milliseconds unload_poll{500};        // pause between two listings
  std::chrono::milliseconds restore_delay{180'000};  // quiet time before the model is loaded back
  std::chrono::milliseconds watcher_period{15'000};  // how often the watcher looks (always real time)
  std::chrono::milliseconds recent_window{180'000};  // picture work this young counts as recent
  const GpuClock* clock = nullptr;                   // none: the steady clock

  std::chrono::steady_clock::time_point now() const { return clock ? clock->now() : std::chrono::steady_clock::now(); }
  void pause(std::chrono::milliseconds length) const {
    if (clock) clock->pause(length);
    else std::this_thread::sleep_for(length);
  }
};
inline constexpr GpuTimings kGpuTimings{};

// The local text-model server: its endpoint (trimmed, no trailing "/"), its key and a client
// without proxy that gives up after 30 seconds.
struct LocalTextServer {
  std::string endpoint;
  std::optional<std::string> api_key;
  std::shared_ptr<const pelmora::HttpClient> http;
  // Once true, a request under way ends within about a second (a watcher that stops).
  std::shared_ptr<const std::atomic<bool>> cancel;
};

// A server for `endpoint` (trailing "/" removed); none unless it is plain http on this PC, or when
// no client can be made.
std::optional<LocalTextServer> open_text_server(std::string_view endpoint, std::optional<std::string> api_key);
// The server the settings name, with the key kept for it (a store failure means no key); none when
// the settings do not read or the endpoint is not a local http one.
std::optional<LocalTextServer> local_text_server(const workspace::Workspace& ws, const Secrets& secrets);

// "/models" in the server's order (ids cut to 200 characters); none when the request fails or an
// entry lacks a text id or a text "status.value".
std::optional<std::vector<LocalModelEntry>> list_local_models(const LocalTextServer& server);
enum class ModelBusy { Idle, Busy, Unknown };
// Whether a slot of the model is processing ("/slots?model=<id>&autoload=false").
ModelBusy local_model_busy(const LocalTextServer& server, std::string_view model);
// POST {"model": id} to the path (300 s); true only for a 2xx answer whose "success" is true.
bool post_model_action(const LocalTextServer& server, std::string_view path, std::string_view model);
// The first model listed as "loaded" when none of its slots is processing; none otherwise.
std::optional<std::string> loaded_idle_text_model(const LocalTextServer& server);

// The model taken off the card for picture work: one record per process.
struct SwitchedTextModel {
  std::string endpoint;
  std::string model;
  std::optional<std::string> api_key;
  std::chrono::steady_clock::time_point since;
};
std::optional<SwitchedTextModel> switched_text_model();
std::optional<std::string> switched_model_id();
// When the last picture job ended (`last_image_work`, one record with the vision side's).
// Picture work ended less than the window ago.
bool recent_image_work(const GpuTimings& timings = kGpuTimings);
// Stamps the end of a picture job (the vision server's side of the hand-over).
void stamp_last_image_work(const GpuTimings& timings = kGpuTimings);
// Stamps the end of a picture job and, when a model is off the card, restarts its quiet time (the
// text model's side).
void note_text_model_image_work(const GpuTimings& timings = kGpuTimings);
// Empties both records (a fresh process; tests).
void reset_gpu_sharing_slots();

// Asks the server to unload the model and waits (up to the timing's bound) until it is listed as
// "unloaded"; then records it as taken off the card. False when the server refused or the model
// never showed "unloaded" (the record is left as it was).
bool unload_text_model_for_images(const LocalTextServer& server, const std::string& model,
                                  const GpuTimings& timings = kGpuTimings);
// Loads the recorded model back with its own server (not the current settings) unless the server
// already lists it "loaded" or "loading"; true also when nothing was recorded. A failed load keeps
// the record for the next try.
bool restore_text_model();

// Loads the recorded model back once it has been off the card for the delay, looking every period.
class TextModelRestoreWatcher {
 public:
  TextModelRestoreWatcher() = default;
  ~TextModelRestoreWatcher();
  TextModelRestoreWatcher(const TextModelRestoreWatcher&) = delete;
  TextModelRestoreWatcher& operator=(const TextModelRestoreWatcher&) = delete;
  // Starts the thread once; later calls do nothing.
  void start(const GpuTimings& timings = kGpuTimings);
  void stop();
  bool running() const;

 private:
  void loop(GpuTimings timings);
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  bool started_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
// The watcher of the process, started with the first model taken off the card.
TextModelRestoreWatcher& text_model_restore_watcher();

// The text model's side of the card's hand-over in a picture job.
class TextModelTenant final : public imageai::GpuHolder {
 public:
  explicit TextModelTenant(LocalTextServer server, const GpuTimings& timings = kGpuTimings,
                           TextModelRestoreWatcher* watcher = nullptr);  // none: the process's
  std::optional<std::string> idle_model() override;
  // Unloads the model and starts the restore watcher.
  bool take_off_card(const std::string& model) override;
  void image_work_ended() override;

 private:
  LocalTextServer server_;
  GpuTimings timings_;
  TextModelRestoreWatcher* watcher_;
};
// The tenant over the configured server; none when there is no local server.
std::shared_ptr<imageai::GpuHolder> text_model_tenant(const workspace::Workspace& ws, const Secrets& secrets);

// The stored switch; off when absent or unreadable.
GpuSharing load_gpu_sharing(const workspace::Workspace& ws);
core::Result<GpuSharing, CommandError> save_gpu_sharing(const workspace::Workspace& ws, const GpuSharing& sharing);
// The status: the server's list, its loaded model and whether it is busy, the model taken off the
// card, the switch. Never fails.
GpuSharingStatus gpu_sharing_status(const workspace::Workspace& ws, const Secrets& secrets);

}  // namespace studio
