// Switching the local AI features on and off, the background install of a feature's files with
// its self-test, and removing a feature again.
#include <exception>

#include "context/localai/local_ai.hpp"
#include "core/log.hpp"
#include "core/runtime.hpp"
#include "core/try.hpp"
#include "ipc/ipc_error.hpp"
#include "json/engine.hpp"
#include "lib/app_handle.hpp"
#include "lib/managed_state.hpp"
#include "localai/archive.hpp"
#include "pelmora/http.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;

constexpr std::string_view kLog = "studio_lib::commands::local_ai";
// "What colour is the rectangle in the middle of the picture? One word."
constexpr std::string_view kVisionQuestion = "رنگ مستطیل وسط تصویر چیست؟ یک کلمه.";
constexpr auto kVisionTestLimit = std::chrono::seconds(180);

std::uint64_t whole_ms(std::chrono::steady_clock::duration d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Three bytes become four digits. Missing bytes of the last group count as zero and their digits
// become "=": the single byte "M" (77) gives v = 0x4D0000, the digits 19 and 16, and so "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0U);
    for (std::size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63U] : '=';
  }
  return out;
}

// The chat request of the vision self-test, its members in ascending order.
std::string vision_test_body() {
  const std::string picture = "data:image/png;base64," + base64(make_test_image());
  const nlohmann::json body = {
      {"max_tokens", 16},
      {"messages",
       nlohmann::json::array({{{"content", nlohmann::json::array({{{"text", kVisionQuestion}, {"type", "text"}},
                                                                   {{"image_url", {{"url", picture}}}, {"type", "image_url"}}})},
                               {"role", "user"}}})},
      {"model", "local"}};
  return pjson::to_text(body);
}

// The vision server's start and one question about the test picture: its milliseconds or a code.
core::Result<std::uint64_t, std::string> vision_self_test(const workspace::Workspace& ws) {
  // A start also counts as success while another start is still under way, so success does not
  // prove that an endpoint exists; that is why the endpoint is checked separately below.
  if (auto started = start_local_vision_server(ws); !started) return core::unexpected(std::string(ipc::ipc_error_code(started.error())));
  const auto endpoint = local_vision_endpoint(ws);
  const std::string failed(ipc::ipc_error_code(Ipc(ipc::IpcErrorVariant::LocalAiTestFailed)));
  if (!endpoint) return core::unexpected(failed);
  // The clock starts after the server is up, so the time covers the client, the test picture and
  // the question, but not the loading of the server.
  const auto start = std::chrono::steady_clock::now();
  pelmora::HttpProfile profile;
  profile.total_timeout = kVisionTestLimit;
  const auto http = pelmora::HttpClient::create(core::Runtime::global(), std::move(profile));
  if (!http) return core::unexpected(failed);
  pelmora::HttpRequest request("POST", endpoint->endpoint + "/v1/chat/completions");
  request.header("Authorization", "Bearer " + endpoint->api_key, true);
  request.header("Content-Type", "application/json");
  request.body = vision_test_body();
  request.read_body = pelmora::ReadBody::Never;
  const auto answer = http->perform(request);
  // The test judges the status alone: any 2xx passes, and what the model says about the rectangle
  // is not compared with anything.
  if (!answer || answer->status < 200 || answer->status > 299) return core::unexpected(failed);
  return whole_ms(std::chrono::steady_clock::now() - start);
}

// Runs the feature's test and turns each failure, including a standard exception, into a code the
// registry can hold. Any name other than "vision" takes the cut-out path, so callers pass a
// checked name.
core::Result<std::uint64_t, std::string> self_test(const workspace::Workspace& ws, std::string_view feature) {
  try {
    if (feature == "vision") return vision_self_test(ws);
    auto ms = cutout_self_test(ws);
    if (!ms) return core::unexpected(std::string(ipc::ipc_error_code(ms.error())));
    return *ms;
  } catch (const std::exception&) {
    return core::unexpected(std::string(feature == "vision" ? "localai.start_failed" : "localai.test_failed"));
  }
}

}  // namespace

InstallProgressReporter::InstallProgressReporter(AppHandle& app, std::string feature, std::uint64_t total, Clock clock)
    : app_(app), feature_(std::move(feature)), total_(total), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  // The half second counts from construction and the last percent starts at 0, so a first report
  // under 1 % that comes at once stays quiet.
  last_time_ = clock_();
}

void InstallProgressReporter::report(std::uint64_t this_record) {
  const std::uint64_t done = done_before_ + this_record;
  // The registry is updated before the throttle, so a view built between two events still shows
  // the current byte count.
  set_local_install_progress(feature_, {done, total_});
  {
    std::lock_guard lock(mutex_);
    // A component with no bytes would otherwise divide by zero.
    const std::uint64_t total = total_ == 0 ? 1 : total_;
    const auto now = clock_();
    // Percentages are cut to whole numbers: with a total of 1000, going from 10 to 19 bytes stays
    // at 1 % and is quiet for up to 500 ms, while 20 reaches 2 % and is told at once.
    if (done * 100 / total == last_done_ * 100 / total && now - last_time_ <= std::chrono::milliseconds(500)) return;
    last_done_ = done;
    last_time_ = now;
  }
  emit_local_ai_status(app_);
}

namespace {

// Downloads, tidies and tests in that order, and the registry says "installing" until the last
// step has passed. Each early return first records a code, since the entry would otherwise stay
// busy and block later installs and removal.
void install_component(AppHandle& app, const std::string& feature, const CancelToken& cancel) {
  const auto ws = app.state().try_get_shared<workspace::Workspace>();
  if (!ws) {
    fail_local_install(app, feature, ipc::ipc_error_code(Ipc(ipc::IpcErrorVariant::Unknown)));
    return;
  }
  const localai::LocalComponent component = local_component(feature);
  const localai::LocalStore store = local_store(*ws);
  std::uint64_t total = 0;
  for (const auto& f : component.files) total += f.bytes;
  const LocalAiSetup setup = local_ai_setup();

  InstallProgressReporter reporter(app, feature, total);
  // The store's own total is ignored because it is given one record at a time; the reporter knows
  // the sum of all of them.
  const localai::Progress progress = [&reporter](std::uint64_t done, std::uint64_t) { reporter.report(done); };
  // One record at a time, so that the bytes of the finished ones carry over into the next.
  for (const localai::PinnedFile& record : component.files) {
    auto got = localai::install_component_files(store, {component.name, {record}}, progress, *cancel, setup.downloads);
    if (!got) {
      const std::string_view code = localai::store_error_code(got.error());
      core::log::warn(kLog, "local component {} not prepared: {}", record.name, code);
      fail_local_install(app, feature, code);
      return;
    }
    // With records of 300 and 100 bytes, 50 bytes of the second are reported as 350 of 400, so the
    // bar does not fall back to zero between files.
    reporter.set_done_before(reporter.done_before() + record.bytes);
  }
  // The names kept cover both features, so tidying after one install leaves the other feature's
  // component in place.
  localai::prune_store(store, local_store_keep_names());

  const auto ms = self_test(*ws, feature);
  if (!ms) {
    fail_local_install(app, feature, ms.error());
    return;
  }
  // The time is stored and the entry finished before the event goes out, so the views it carries
  // already show the completed state.
  store_local_test_ms(*ws, feature, *ms);
  finish_local_install(feature);
  core::log::info(kLog, "{} on this PC ready (test {} ms)", feature, *ms);
  emit_local_ai_status(app);
}

}  // namespace

void local_component_install(AppHandle& app, std::string_view feature_text, CancelToken cancel) {
  const std::string feature(feature_text);
  // An install stopped by an exception ends "failed" with "app.unknown", as any other failure does.
  if (auto ran = run_job_body(kLog, [&] { install_component(app, feature, cancel); }); !ran)
    fail_local_install(app, feature, ipc::ipc_error_code(ran.error()));
}

core::Result<void, CommandError> set_local_feature(AppHandle& app, std::string_view feature_text, bool on) {
  const auto feature = local_feature_name(feature_text);
  if (!feature) return refusal(ipc::IpcErrorVariant::LocalAiInvalid);
  const auto ws = app.state().try_get_shared<workspace::Workspace>();
  if (!ws) return refusal(ipc::IpcErrorVariant::Unknown);

  if (!on) {
    // The switch is stored first: if that fails, a running install and the server are left as they
    // were.
    if (auto done = set_local_ai_flag(*ws, *feature, false); !done) return done;
    cancel_local_install(*feature, true);
    // Stopping the server blocks, so it runs in the background and the caller gets its answer
    // without waiting.
    if (*feature == "vision") core::Runtime::global().spawn_blocking([] { stop_local_vision_server(); });
    return {};
  }

  // Nothing is left to do only when the switch is on, the files are ready and the last install
  // neither runs nor failed. After a failed self-test the files may be complete, yet the kept
  // error lets the same call install and test again.
  const LocalAiSettings settings = load_local_ai_settings(*ws);
  if ((*feature == "vision" ? settings.vision : settings.cutout) &&
      localai::component_ready(local_store(*ws), local_component(*feature))) {
    const auto job = local_install_job(*feature);
    if (!job || (!job->installing && !job->error)) return {};
  }
  if (local_feature_verdict(*ws, *feature).status == capability::VerdictStatus::Unavailable)
    return refusal(ipc::IpcErrorVariant::LocalAiUnavailable);
  if (auto done = set_local_ai_flag(*ws, *feature, true); !done) return done;
  auto cancel = PELMORA_TRY(begin_local_install(*feature));
  // The job holds a reference to the application handle, which must outlive it. The name is a view
  // of the program's own text, so it stays valid after the caller's string is gone.
  core::Runtime::global().spawn_blocking(
      [&app, name = *feature, flag = std::move(cancel)]() mutable { local_component_install(app, name, std::move(flag)); });
  return {};
}

void remove_local_feature_files(const workspace::Workspace& ws, std::string_view feature) {
  // The server or remover is let go before the deletion, because it works from the files that are
  // about to disappear.
  if (feature == "vision") stop_local_vision_server();
  else drop_background_remover();
  localai::remove_component(local_store(ws), local_component(feature));
}

core::Result<void, CommandError> remove_local_feature(const workspace::Workspace& ws, std::string_view feature_text) {
  const auto feature = local_feature_name(feature_text);
  if (!feature) return refusal(ipc::IpcErrorVariant::LocalAiInvalid);
  // Checked before the switch is touched, so a refusal here changes nothing.
  if (const auto job = local_install_job(*feature); job && job->installing) return refusal(ipc::IpcErrorVariant::LocalAiBusy);
  if (auto done = set_local_ai_flag(ws, *feature, false); !done) return done;
  // An install may have begun since the first check; dropping the entry fails in that case, and
  // the files it is writing are not deleted.
  if (!forget_local_install(*feature)) return refusal(ipc::IpcErrorVariant::LocalAiBusy);
  store_local_test_ms(ws, *feature, std::nullopt);
  remove_local_feature_files(ws, *feature);
  return {};
}

}  // namespace studio
