/*
 * Moves the local text model off the graphics card for picture work and loads it back once things
 * are quiet. A successful unload writes a process-wide record and starts the watcher thread; the
 * end of a picture job renews the record's time, and the watcher takes the record out when it is
 * old enough and asks the server to load the model. The record sits behind its own mutex, which is
 * released before any request is sent, so a slow server cannot block those who read it. Failures
 * to reach or understand the server come back as none, false or "unknown".
 */
#include "context/localai/gpu_sharing.hpp"

#include <utility>

#include "context/common/model_endpoint.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "json/engine.hpp"
#include "lib/errors/workspace.hpp"
#include "models/endpoint.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using Clock = std::chrono::steady_clock;

// The client's limit suits short queries. Loading or unloading a model can take far longer, so
// those requests replace it with the 300 second limit.
constexpr std::chrono::milliseconds kClientTimeout{30'000};
constexpr std::chrono::milliseconds kActionTimeout{300'000};
constexpr std::size_t kAnswerCap = std::size_t{4} << 20;

std::string trimmed_endpoint(std::string_view endpoint) {
  endpoint = core::trim_white_space(endpoint);
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.remove_suffix(1);
  return std::string(endpoint);
}

pelmora::HttpRequest text_server_request(const LocalTextServer& server, std::string method, std::string path) {
  pelmora::HttpRequest request(std::move(method), server.endpoint + path);
  request.read_body = pelmora::ReadBody::OnSuccess;
  request.cancel = server.cancel;
  if (server.api_key) request.header("Authorization", "Bearer " + *server.api_key, true);
  return request;
}

// The body of a 2xx answer to GET endpoint + path; none for any failure.
std::optional<std::string> text_server_get(const LocalTextServer& server, std::string path,
                                           std::vector<std::pair<std::string, std::string>> query = {}) {
  auto request = text_server_request(server, "GET", std::move(path));
  request.query = std::move(query);
  auto answer = server.http->perform(request);
  if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
  return std::move(answer->body);
}

struct SwitchedSlot {
  std::mutex mutex;
  std::optional<SwitchedTextModel> record;
};
// A function-local static is created on first use, with thread-safe initialization, so it does not
// depend on the order in which other globals are set up.
SwitchedSlot& switched_slot() {
  static SwitchedSlot slot;
  return slot;
}

// The record, when there is one at least `older_than` old by the timings' clock (read every time).
std::optional<SwitchedTextModel> take_switched(std::optional<Clock::duration> older_than,
                                               const GpuTimings& timings = kGpuTimings) {
  const auto now = timings.now();
  auto& slot = switched_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.record) return std::nullopt;
  // An age below the limit leaves the record in place. With a 180 second limit, a record 179
  // seconds old stays and one of exactly 180 seconds is taken.
  if (older_than && now - slot.record->since < *older_than) return std::nullopt;
  // Taking empties the slot under the lock, so two callers can never both try to load the same
  // record back.
  return std::exchange(slot.record, std::nullopt);
}

// Puts a record back unless a newer one took its place meanwhile.
void put_back_switched(SwitchedTextModel record) {
  auto& slot = switched_slot();
  std::lock_guard lock(slot.mutex);
  // The old `since` comes back with the record, so it is still past its delay and the watcher
  // tries again on its next round, without a new quiet period. A newer record wins because it
  // describes a later unload.
  if (!slot.record) slot.record = std::move(record);
}

bool restore_record(std::optional<SwitchedTextModel> record, std::shared_ptr<const std::atomic<bool>> cancel = {}) {
  if (!record) return true;
  auto server = open_text_server(record->endpoint, record->api_key);
  if (!server) return false;
  server->cancel = std::move(cancel);
  // A listing that fails is no reason to give up: the code goes on to the load request, which
  // decides the outcome.
  if (auto models = list_local_models(*server)) {
    for (const auto& m : *models) {
      // "loading" counts as done, since the model is already on its way back and a second load
      // request would be pointless.
      if (m.id == record->model && (m.status == "loaded" || m.status == "loading")) {
        core::log::info(kGpuLogTarget, "local text model loaded back after image work");
        return true;
      }
    }
  }
  if (!post_model_action(*server, "/models/load", record->model)) {
    core::log::warn(kGpuLogTarget, "local text model was not loaded back");
    put_back_switched(std::move(*record));
    return false;
  }
  core::log::info(kGpuLogTarget, "local text model loaded back after image work");
  return true;
}

const LocalModelEntry* first_loaded(const std::vector<LocalModelEntry>& models) {
  for (const auto& m : models)
    if (m.status == "loaded") return &m;
  return nullptr;
}

}  // namespace

std::optional<LocalTextServer> open_text_server(std::string_view endpoint, std::optional<std::string> api_key) {
  std::string base = trimmed_endpoint(endpoint);
  // Checked before a client is made, so the key is never sent to an endpoint that is not local
  // http.
  if (!models::is_local_http_url(base)) return std::nullopt;
  pelmora::HttpProfile profile;
  profile.total_timeout = kClientTimeout;
  profile.body_cap = kAnswerCap;
  auto http = pelmora::HttpClient::create(core::Runtime::global(), std::move(profile));
  if (!http) return std::nullopt;
  return LocalTextServer{std::move(base), std::move(api_key), std::move(http), nullptr};
}

std::optional<LocalTextServer> local_text_server(const workspace::Workspace& ws, const Secrets& secrets) {
  auto endpoint = llm_endpoint_setting(ws);
  if (!endpoint) return std::nullopt;
  std::optional<std::string> key;
  if (auto kept = secrets.get(secret_store::model_key_name(*endpoint)); kept && *kept) key = std::move(**kept);
  return open_text_server(*endpoint, std::move(key));
}

std::optional<std::vector<LocalModelEntry>> list_local_models(const LocalTextServer& server) {
  auto body = text_server_get(server, "/models");
  if (!body) return std::nullopt;
  auto read = pjson::from_text<TextServerModels>(*body);
  if (!read) return std::nullopt;
  std::vector<LocalModelEntry> out;
  out.reserve(read->data.size());
  for (auto& m : read->data)
    out.push_back({std::string(core::truncate_scalars(m.id, kModelIdLimit)), std::move(m.status.value)});
  return out;
}

ModelBusy local_model_busy(const LocalTextServer& server, std::string_view model) {
  // The answer is read leniently: entries without a boolean "is_processing" are passed over, and
  // an empty array means idle. A failed request or a body that is not an array gives `Unknown`,
  // which is kept apart from `Idle`.
  auto body = text_server_get(server, "/slots", {{"model", std::string(model)}, {"autoload", "false"}});
  if (!body) return ModelBusy::Unknown;
  auto slots = pjson::parse_value(*body);
  if (!slots || !slots->is_array()) return ModelBusy::Unknown;
  for (const auto& s : *slots) {
    if (!s.is_object()) continue;
    auto it = s.find("is_processing");
    if (it != s.end() && it->is_boolean() && it->get<bool>()) return ModelBusy::Busy;
  }
  return ModelBusy::Idle;
}

bool post_model_action(const LocalTextServer& server, std::string_view path, std::string_view model) {
  auto request = text_server_request(server, "POST", std::string(path));
  request.header("Content-Type", "application/json");
  request.body = pjson::to_text(TextServerModelRequest{std::string(model)});
  request.total_timeout = kActionTimeout;
  auto answer = server.http->perform(request);
  if (!answer || answer->status < 200 || answer->status > 299) return false;
  auto read = pjson::from_text<TextServerActionAnswer>(answer->body);
  // A 2xx status alone is not enough: an answer that does not parse, or whose "success" is not
  // true, counts as a failed action.
  return read && read->success == true;
}

std::optional<std::string> loaded_idle_text_model(const LocalTextServer& server) {
  auto models = list_local_models(server);
  if (!models) return std::nullopt;
  const LocalModelEntry* loaded = first_loaded(*models);
  if (!loaded) return std::nullopt;
  // `Unknown` is treated like `Busy`, so a model is offered for unloading only after the server
  // has clearly answered that no slot is working.
  if (local_model_busy(server, loaded->id) != ModelBusy::Idle) return std::nullopt;
  return loaded->id;
}

std::optional<SwitchedTextModel> switched_text_model() {
  auto& slot = switched_slot();
  std::lock_guard lock(slot.mutex);
  return slot.record;
}

std::optional<std::string> switched_model_id() {
  auto& slot = switched_slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.record) return std::nullopt;
  return slot.record->model;
}

bool recent_image_work(const GpuTimings& timings) {
  auto at = last_image_work();
  return at && timings.now() - *at < timings.recent_window;
}

void stamp_last_image_work(const GpuTimings& timings) { note_image_work(timings.now()); }

// Moving `since` restarts the delay. If the model left the card at 0 s and a job ends at 120 s, it
// becomes due at 300 s instead of 180 s, so a series of jobs does not bring it back in between.
void note_text_model_image_work(const GpuTimings& timings) {
  const auto now = timings.now();
  note_image_work(now);
  auto& slot = switched_slot();
  std::lock_guard lock(slot.mutex);
  if (slot.record) slot.record->since = now;
}

void reset_gpu_sharing_slots() {
  reset_vision_pause();
  auto& slot = switched_slot();
  std::lock_guard lock(slot.mutex);
  slot.record.reset();
}

bool unload_text_model_for_images(const LocalTextServer& server, const std::string& model, const GpuTimings& timings) {
  if (post_model_action(server, "/models/unload", model)) {
    // The wait is timed from the server's acceptance, so time spent in the unload request itself
    // does not use up the 90 seconds.
    const auto start = timings.now();
    for (;;) {
      bool gone = false;
      if (auto models = list_local_models(server)) {
        // The model must be listed as "unloaded". A failed listing or a list without the model is
        // not taken as proof and leads to another round.
        for (const auto& m : *models) gone = gone || (m.id == model && m.status == "unloaded");
      }
      if (gone) {
        {
          auto& slot = switched_slot();
          std::lock_guard lock(slot.mutex);
          // Written only after the model is seen to be gone, with the server's own endpoint and
          // key, so that a later change of settings does not send the load to another server.
          slot.record = SwitchedTextModel{server.endpoint, model, server.api_key, timings.now()};
        }
        core::log::info(kGpuLogTarget, "local text model taken off the card for image work");
        return true;
      }
      timings.pause(timings.unload_poll);
      // The limit is checked after the pause, so at least one listing is made however short the
      // wait is. The time of the listings counts too, so 90 s at 500 ms allows at most about 180
      // rounds.
      if (timings.now() - start >= timings.unload_wait) break;
    }
  }
  core::log::warn(kGpuLogTarget, "local text model did not leave the card");
  return false;
}

// Passing no minimum age takes the record at once, without waiting for the quiet time.
bool restore_text_model() { return restore_record(take_switched(std::nullopt)); }

TextModelRestoreWatcher::~TextModelRestoreWatcher() { stop(); }

void TextModelRestoreWatcher::start(const GpuTimings& timings) {
  std::lock_guard lock(mutex_);
  // `started_` is not cleared by `stop`, so a watcher that has run and been stopped does not start
  // again.
  if (started_) return;
  started_ = true;
  stopping_ = false;
  cancel_->store(false);
  // The timings are copied into the thread, so the caller's object may go away, but a custom clock
  // is held by pointer and must outlive the thread.
  thread_ = std::thread([this, timings] { loop(timings); });
}

void TextModelRestoreWatcher::stop() {
  std::thread done;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    cancel_->store(true);
    // The thread is moved out under the lock and joined after it is released. The loop needs this
    // mutex to leave its wait, so joining while holding it would deadlock; a second `stop` finds
    // an empty thread and returns.
    done = std::move(thread_);
  }
  wake_.notify_all();
  if (done.joinable()) done.join();
}

bool TextModelRestoreWatcher::running() const {
  std::lock_guard lock(mutex_);
  return started_ && !stopping_;
}

void TextModelRestoreWatcher::loop(GpuTimings timings) {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The predicate covers a stop signalled before the wait begins as well as spurious wake-ups.
    // True means stop, and a timeout returns false and leads to a look at the record.
    if (wake_.wait_for(lock, timings.watcher_period, [this] { return stopping_; })) break;
    // Requests can take minutes, so the mutex is released for them. That lets `stop` get in and
    // set the cancel flag, and the loop condition sees `stopping_` after the lock is taken again.
    lock.unlock();
    // The record leaves the slot only once it is old enough; a failed load puts it back.
    restore_record(take_switched(timings.restore_delay, timings), cancel_);
    lock.lock();
  }
}

TextModelRestoreWatcher& text_model_restore_watcher() {
  // As a static it is destroyed at normal process exit, where its destructor stops and joins the
  // thread.
  static TextModelRestoreWatcher watcher;
  return watcher;
}

TextModelTenant::TextModelTenant(LocalTextServer server, const GpuTimings& timings, TextModelRestoreWatcher* watcher)
    : server_(std::move(server)), timings_(timings), watcher_(watcher ? watcher : &text_model_restore_watcher()) {}

std::optional<std::string> TextModelTenant::idle_model() { return loaded_idle_text_model(server_); }

bool TextModelTenant::take_off_card(const std::string& model) {
  if (!unload_text_model_for_images(server_, model, timings_)) return false;
  // Started only after a successful unload, because otherwise there is nothing new to load back.
  // Repeated calls are harmless, as `start` ignores them.
  watcher_->start(timings_);
  return true;
}

void TextModelTenant::image_work_ended() { note_text_model_image_work(timings_); }

std::shared_ptr<imageai::GpuHolder> text_model_tenant(const workspace::Workspace& ws, const Secrets& secrets) {
  auto server = local_text_server(ws, secrets);
  if (!server) return nullptr;
  return std::make_shared<TextModelTenant>(std::move(*server));
}

GpuSharing load_gpu_sharing(const workspace::Workspace& ws) {
  auto stored = workspace::get_setting<GpuSharing>(ws, kGpuSharingKey);
  if (!stored || !*stored) return {};
  return **stored;
}

core::Result<GpuSharing, CommandError> save_gpu_sharing(const workspace::Workspace& ws, const GpuSharing& sharing) {
  if (auto done = workspace::set_setting(ws, kGpuSharingKey, sharing); !done)
    return refusal(workspace_error_to_ipc(done.error()));
  return sharing;
}

// Fills the status step by step, so a server that does not answer leaves `router`, `loaded` and
// `busy` at their defaults. The switched model and the switch are filled in regardless, as they do
// not come from the server.
GpuSharingStatus gpu_sharing_status(const workspace::Workspace& ws, const Secrets& secrets) {
  GpuSharingStatus status;
  if (auto server = local_text_server(ws, secrets)) {
    if (auto models = list_local_models(*server)) {
      status.router = true;
      if (const LocalModelEntry* loaded = first_loaded(*models)) {
        status.loaded = loaded->id;
        switch (local_model_busy(*server, loaded->id)) {
          case ModelBusy::Idle: status.busy = false; break;
          case ModelBusy::Busy: status.busy = true; break;
          // `busy` is left unset here, so the page can tell "not known" from "idle".
          case ModelBusy::Unknown: break;
        }
      }
    }
  }
  status.switched = switched_model_id();
  status.auto_switch = load_gpu_sharing(ws).auto_switch;
  return status;
}

}  // namespace studio
