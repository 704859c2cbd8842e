// Image work and the vision server: the pause that leaves the graphics card to a picture job, the
// holder through which the job asks for the card, and the watcher that brings the server back once
// image work has been quiet for three minutes.
#include <mutex>
#include <thread>

#include "context/localai/local_ai.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "ipc/ipc_error.hpp"
#include "json/engine.hpp"
#include "lib/app_handle.hpp"
#include "lib/managed_state.hpp"
#include "pelmora/http.hpp"

namespace studio {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLog = "studio_lib::commands::local_ai";
// The pause is looked at only once per cycle, so the server comes back up to about 15 seconds
// after the 180 quiet seconds have passed, not at the exact moment.
constexpr auto kCycle = std::chrono::seconds(15);
constexpr auto kQuiet = std::chrono::seconds(180);

// One flag shared by callers and the watcher thread. It is atomic so that it can be read without
// taking the lock of the last-work time.
std::atomic<bool>& paused_flag() {
  static std::atomic<bool> flag{false};
  return flag;
}

// The mutex guards `at`, which stays empty until the first image work is noted and after a reset.
struct LastWork {
  std::mutex mutex;
  std::optional<Clock::time_point> at;
};

LastWork& last_work() {
  static LastWork cell;
  return cell;
}

}  // namespace

bool vision_paused_for_images() noexcept { return paused_flag().load(); }

std::optional<Clock::time_point> last_image_work() {
  auto& cell = last_work();
  std::lock_guard lock(cell.mutex);
  return cell.at;
}

// Reports may arrive out of order: after a note for second 100, one for second 90 changes nothing,
// so a late report cannot shorten the quiet period.
void note_image_work(Clock::time_point at) {
  auto& cell = last_work();
  std::lock_guard lock(cell.mutex);
  if (!cell.at || *cell.at < at) cell.at = at;  // only ever forward
}

// Clears the pause and the noted time but leaves the watcher thread running; its next cycles find
// the flag down and return at once.
void reset_vision_pause() {
  paused_flag().exchange(false);
  auto& cell = last_work();
  std::lock_guard lock(cell.mutex);
  cell.at.reset();
}

void pause_local_vision_for_image_work() {
  stop_local_vision_server();
  // Raised only after the stop call has returned, so the flag set here cannot make a watcher cycle
  // start the server while it is still being stopped. No work time is noted here; the quiet period
  // counts from note_image_work.
  paused_flag().exchange(true);
  start_vision_resume_watcher();
  core::log::info(kLog, "this PC's vision model stopped for image work");
}

// Names the vision server as holder only if its slot list arrives within two seconds and no slot
// is processing. A failed request, a status outside 200 to 299 or an unexpected shape gives
// nullopt, so an unclear answer never counts as idle. An empty list passes as idle.
std::optional<std::string> VisionGpuHolder::idle_holder() const {
  pelmora::HttpProfile profile;
  profile.total_timeout = std::chrono::seconds(2);
  profile.body_cap = std::size_t{1} << 20;
  const auto http = pelmora::HttpClient::create(core::Runtime::global(), std::move(profile));
  if (!http) return std::nullopt;
  pelmora::HttpRequest request("GET", endpoint_.endpoint + "/slots");
  request.header("Authorization", "Bearer " + endpoint_.api_key, true);
  const auto answer = http->perform(request);
  if (!answer || answer->status < 200 || answer->status > 299) return std::nullopt;
  const auto slots = pjson::from_text<nlohmann::json>(answer->body);
  if (!slots || !slots->is_array()) return std::nullopt;
  for (const auto& slot : *slots) {
    if (!slot.is_object()) return std::nullopt;
    const auto it = slot.find("is_processing");
    if (it == slot.end() || !it->is_boolean() || it->get<bool>()) return std::nullopt;
  }
  return std::string("vision");
}

bool VisionGpuHolder::release_for_images(std::string_view) {
  pause_local_vision_for_image_work();
  return true;
}

void VisionGpuHolder::note_image_work() { studio::note_image_work(); }

// Returns true when this call ended the pause, whether or not a server was then started.
bool vision_resume_cycle(Clock::time_point now) {
  if (!paused_flag().load()) return false;
  // With no work noted the quiet test is skipped and the pause ends on this cycle.
  if (const auto last = last_image_work(); last && now - *last < kQuiet) return false;
  // Lowered before the start is tried, so a start that fails is logged once and not repeated every
  // 15 seconds.
  paused_flag().exchange(false);
  AppHandle* app = local_ai_app();
  if (app == nullptr) return true;
  const auto ws = app->state().try_get_shared<workspace::Workspace>();
  if (!ws) return true;
  if (load_local_ai_settings(*ws).vision && localai::component_ready(local_store(*ws), local_component("vision"))) {
    if (auto started = start_local_vision_server(*ws)) {
      core::log::info(kLog, "this PC's vision model started again after image work");
    } else {
      core::log::warn(kLog, "this PC's vision model did not start again: {}", ipc::ipc_error_name(started.error().variant()));
    }
  }
  emit_local_ai_status(*app);
  return true;
}

void start_vision_resume_watcher() {
  static std::once_flag once;
  // Each pause calls this function, but call_once keeps it to one thread. The thread is detached
  // and loops until the process ends, sleeping before its first check.
  std::call_once(once, [] {
    std::thread([] {
      for (;;) {
        std::this_thread::sleep_for(kCycle);
        vision_resume_cycle(Clock::now());
      }
    }).detach();
  });
}

}  // namespace studio
