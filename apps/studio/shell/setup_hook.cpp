#include "shell/setup_hook.hpp"

#include "shell/release_updater.hpp"
#include "shell/update_config.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>

#include "commands/templates/desktop_templates_commands.hpp"
#include "context/signin/auth_state.hpp"
#include "context/production/brand_occasions.hpp"
#include "context/production/production_jobs.hpp"
#include "context/team/collab_feed.hpp"
#include "context/localai/comfy_setting.hpp"
#include "context/localai/image_engines.hpp"
#include "context/templates/template_fonts.hpp"
#include "core/runtime.hpp"
#include "wiring/command_state.hpp"
#include "lib/gpu_queue_relay.hpp"
#include "context/shell/startup_task.hpp"
#include "context/web/web_services.hpp"
#include "context/shell/web_view.hpp"
#include "core/log.hpp"
#include "secrets/keyring_secret_store.hpp"
#include "shell/show_toast.hpp"
#include "workspace/batch.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/data_folder.hpp"

namespace studio {
namespace {
constexpr std::string_view kTarget = "studio_lib";

// The change feed's desktop notices, through the toasts of the window program.
class ToastNotices final : public DesktopNotices {
 public:
  explicit ToastNotices(AppHandle& app) : app_(app) {}
  void show(std::span<const std::string> lines) override { show_toast(app_, lines); }

 private:
  AppHandle& app_;
};

// Runs one step of the start-up housekeeping. A step that throws is logged and passed over: none of
// them may keep the program from starting, nor end it.
template <class F>
void startup_step(std::string_view step, F&& body) noexcept {
  try {
    body();
  } catch (const std::exception& e) {
    core::log::error(kTarget, "start-up step {} failed: {}", step, core::log::outside(e.what()));
  } catch (...) {
    core::log::error(kTarget, "start-up step {} failed", step);
  }
}
}  // namespace

void PlatformShellPort::show_blocking_message(std::string_view text) { platform::show_blocking_message(kMessageTitle, text); }

std::optional<std::filesystem::path> workspace_folder() {
  if (const char* w = std::getenv("PELMORA_STUDIO_WORKSPACE"); w != nullptr && *w != '\0') return std::filesystem::path(w);
  return workspace::default_workspace_folder();
}

std::string workspace_failure_message(const std::filesystem::path& folder) {
  return "پوشهٔ کار استودیو باز نشد. دیسک و پوشهٔ " + folder.string() +
         " را بررسی کنید (جای خالی، دسترسی نوشتن، آنتی‌ویروس) و برنامه را دوباره باز کنید. اگر مشکل ماند، با پشتیبانی "
         "پلمورا تماس بگیرید.";
}

std::string workspace_unheld_message(const std::filesystem::path& folder, const std::filesystem::path& stand_in) {
  return "استودیو نتوانست پوشهٔ کار " + folder.string() +
         " را برای خودش نگه دارد: نه فایل studio.lock در آن قفل می‌شود و نه قفل جایگزینش در پوشهٔ " + stand_in.string() +
         ". تا دو استودیو هم‌زمان روی یک پوشهٔ کار ننویسند، برنامه باز نمی‌شود. دسترسی این پوشه‌ها را بررسی کنید و "
         "برنامه را دوباره باز کنید.";
}

std::optional<int> claim_workspace(AppState& state) {
  const auto folder = workspace_folder();
  if (!folder) return std::nullopt;
  auto lock = WorkspaceLock::take(*folder, state.lock_stand_in);
  if (lock) {
    state.workspace_lock = std::make_shared<WorkspaceLock>(std::move(*lock));
    return std::nullopt;
  }
  if (lock.error().failure == WorkspaceLock::Failure::held) {
    core::log::info(kTarget, "the studio is already open on this workspace; this start ends");
    std::fprintf(stderr, "%.*s\n", static_cast<int>(kAlreadyOpenMessage.size()), kAlreadyOpenMessage.data());
    return 0;
  }
  if (lock.error().failure == WorkspaceLock::Failure::folder) {
    core::log::warn(kTarget, "the workspace folder could not be made: {}", core::log::outside(lock.error().message));
    return std::nullopt;
  }
  // A studio that cannot hold its workspace would run beside another on it, and neither could
  // recover what a crash left: this start ends.
  core::log::error(kTarget, "the workspace could not be held: {}", core::log::outside(lock.error().message));
  const std::string text = workspace_unheld_message(*folder, state.lock_stand_in);
  std::fprintf(stderr, "%s\n", text.c_str());
  state.shell.show_blocking_message(text);
  return 1;
}

core::Result<void, std::string> setup_hook(AppState& state) {
  ShellPort& shell = state.shell;
  core::log::info(kTarget, "Pelmora Studio started");

  // The state a deep link needs exists before anything can fail. A type registered before keeps
  // its first object.
  state.managed.emplace<PendingDeepLink>();
  state.managed.emplace<PendingSignIn>();
  const std::shared_ptr<PendingDeepLink> pending = state.managed.try_get_shared<PendingDeepLink>();

  // Deep links: those that arrive while the program runs, then those it was started with.
  const DeepLinkPorts ports{[&shell] { shell.present_main_window(); },
                            [&shell](std::string_view event, std::string payload) { shell.emit(event, std::move(payload)); }};
  shell.set_links_handler([pending, ports](const std::vector<std::string>& links) { handle_deep_link(links, *pending, ports); });
  if (const auto links = shell.startup_links(); !links.empty()) handle_deep_link(links, *pending, ports);

  const auto folder = workspace_folder();
  if (!folder) return core::unexpected(std::string("could not resolve the local data folder"));

  auto opened = workspace::Workspace::open(*folder);
  if (!opened) {
    core::log::error(kTarget, "workspace could not be opened: {}", opened.error().code());
    shell.show_blocking_message(workspace_failure_message(*folder));
    return core::unexpected(opened.error().message());
  }
  auto ws = std::make_unique<workspace::Workspace>(std::move(*opened));
  core::log::info(kTarget, "workspace ready (schema {})", workspace::SCHEMA_VERSION);

  // The folders the page may show pictures from; every grant covers the folder's whole tree.
  if (auto g = shell.grant_asset_folder(ws->projects_dir()); !g)
    return core::unexpected("projects: " + std::string(core::asset_error_text(g.error())));
  const auto identity = *folder / "identity";
  if (const std::error_code ec = workspace::make_private_folders(identity)) return core::unexpected("identity: " + ec.message());
  if (auto g = shell.grant_asset_folder(identity); !g)
    return core::unexpected("identity: " + std::string(core::asset_error_text(g.error())));
  startup_step("allowed folders", [&] {
    if (auto allowed = workspace::list_allowed_folders(*ws)) {
      for (const auto& path : *allowed) {
        if (!shell.grant_asset_folder(path)) core::log::debug(kTarget, "allowed folder not granted: {}", core::log::outside(path));
      }
    }
  });

  // The template classification's occasions: the built-in list, once per start.
  startup_step("template occasions", [] { set_template_occasions(builtin_template_occasions()); });

  // What the last run left is this process's to recover only while it holds the workspace: what
  // is running otherwise may be another studio's.
  if (!state.workspace_lock) {
    if (auto lock = WorkspaceLock::take(*folder, state.lock_stand_in)) state.workspace_lock = std::make_shared<WorkspaceLock>(std::move(*lock));
    else core::log::warn(kTarget, "start-up recovery passed over: {}", core::log::outside(lock.error().message));
  }
  if (state.workspace_lock) {
    // Folders that downloads stopped by the last close left behind.
    startup_step("download leftovers", [&] { clean_template_downloads(ws->cache_dir()); });

    // Batches that were running when the program last closed.
    startup_step("batch recovery", [&] {
      if (auto n = workspace::interrupt_running_batches(*ws); !n)
        core::log::warn(kTarget, "batch recovery failed: {}", n.error().code());
    });
    // Production jobs that were running then: they wait to be resumed or dismissed.
    startup_step("production recovery", [&] { recover_production_jobs(*ws); });
  }

  // The scope belongs to the shell, which outlives every command; the desktop's browser opens the
  // identity-service sign-in. Both go in before the state every program registers.
  state.managed.manage(std::shared_ptr<core::AssetScope>(&shell.asset_scope(), [](core::AssetScope*) {}));
  state.managed.manage(std::static_pointer_cast<UrlOpener>(std::make_shared<DesktopUrlOpener>()));
  // Web reads go through the program's own network; under GUI automation a test network file
  // may pin a test's fixture hosts instead.
  state.managed.manage(std::make_shared<WebServices>(network_for_run(shell.automation())));
  // The updater trusts the same test root under GUI automation, so a test reaches a release
  // server over HTTPS; no key is replaceable.
  platform::UpdaterConfig update_config = updater_config();
  update_config.ca_file = test_network_trust_root(shell.automation());
  state.managed.manage(std::static_pointer_cast<ReleaseUpdater>(std::make_shared<DesktopReleaseUpdater>(std::move(update_config))));
  if (state.app != nullptr)
    state.managed.manage(std::static_pointer_cast<DesktopNotices>(std::make_shared<ToastNotices>(*state.app)));
  state.managed.manage(std::make_shared<WebViewVersion>(WebViewVersion{platform::web_view_version()}));
  // Secrets: the desktop keyring under the service name "PelmoraStudio".
  register_command_state(state.managed, std::shared_ptr<workspace::Workspace>(std::move(ws)),
                         secret_store::make_desktop_secrets());
  // The page hears when a job or a recut started ComfyUI.
  if (auto* engines = dynamic_cast<RoutedImageEngines*>(state.managed.try_get<ImageEngines>()); engines && state.app)
    engines->on_engine_changed([app = state.app] { emit_image_engine(*app); });
  // The tools the catalogue can install and that are not ready, once per start, on a thread of its
  // own that nothing waits for.
  if (state.app != nullptr) {
    startup_step("tools", [&] {
      std::thread([app = state.app] { startup_step("tools", [&] { install_missing_tools(*app); }); }).detach();
    });
  }
  // The GPU queue's one listener, which sends "gpu-queue" on every change of the queue.
  if (state.app != nullptr) startup_step("gpu queue", [&] { install_gpu_queue_relay(*state.app); });
  // Last: the background work of every start, once everything it takes is registered.
  if (state.app != nullptr) startup_step("background work", [&] { start_startup_task(*state.app, core::Runtime::global()); });
  return {};
}

}  // namespace studio
