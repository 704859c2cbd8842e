#include "lib/setup_hook.hpp"

#include <cstdlib>
#include <exception>
#include <thread>

#include "commands/models/providers.hpp"
#include "commands/signin/account.hpp"
#include "commands/team/team.hpp"
#include "commands/templates/curate_library.hpp"
#include "commands/brand/brand_book_sync.hpp"
#include "commands/templates/desktop_templates.hpp"
#include "commands/posts/post.hpp"
#include "commands/signin/auth.hpp"
#include "lib/app_context.hpp"
#include "context/image_engines.hpp"
#include "context/template_context.hpp"
#include "context/template_fonts.hpp"
#include "core/runtime.hpp"
#include "lib/gpu_queue_relay.hpp"
#include "lib/jobs.hpp"
#include "context/routing_host.hpp"
#include "context/startup_task.hpp"
#include "core/log.hpp"
#include "platform/keyring_secret_store.hpp"
#include "context/auth_state.hpp"
#include "workspace/batch.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {
namespace {
constexpr std::string_view kTarget = "studio_lib";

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

void RuntimeBrandSwitchTasks::start(AppHandle& app) {
  // The model sync waits its turn on the sync queue; the other two wait on the network and the
  // database, so they run on the blocking pool.
  background_model_sync(app);
  runtime_.spawn_blocking([&app] { account_refresh_task(app); });
  runtime_.spawn_blocking([&app] { access_refresh_task(app); });
}

std::optional<std::filesystem::path> workspace_folder() {
  if (const char* w = std::getenv("PELMORA_STUDIO_WORKSPACE"); w != nullptr && *w != '\0') return std::filesystem::path(w);
  if (const char* d = std::getenv("XDG_DATA_HOME"); d != nullptr && *d == '/') return std::filesystem::path(d) / "PelmoraStudio";
  if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/')
    return std::filesystem::path(h) / ".local/share" / "PelmoraStudio";
  return std::nullopt;
}

std::string workspace_failure_message(const std::filesystem::path& folder) {
  return "پوشهٔ کار استودیو باز نشد. دیسک و پوشهٔ " + folder.string() +
         " را بررسی کنید (جای خالی، دسترسی نوشتن، آنتی‌ویروس) و برنامه را دوباره باز کنید. اگر مشکل ماند، با پشتیبانی "
         "پلمورا تماس بگیرید.";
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
    return core::unexpected("projects: " + std::string(platform::asset_error_text(g.error())));
  const auto identity = *folder / "identity";
  std::error_code ec;
  std::filesystem::create_directories(identity, ec);
  if (ec) return core::unexpected("identity: " + ec.message());
  if (auto g = shell.grant_asset_folder(identity); !g)
    return core::unexpected("identity: " + std::string(platform::asset_error_text(g.error())));
  startup_step("allowed folders", [&] {
    if (auto allowed = workspace::list_allowed_folders(*ws)) {
      for (const auto& path : *allowed) {
        if (!shell.grant_asset_folder(path)) core::log::debug(kTarget, "allowed folder not granted: {}", core::log::outside(path));
      }
    }
  });

  // Folders that downloads stopped by the last close left behind.
  startup_step("download leftovers", [&] { clean_template_downloads(ws->cache_dir()); });

  // Batches that were running when the program last closed.
  startup_step("batch recovery", [&] {
    if (auto n = workspace::interrupt_running_batches(*ws); !n)
      core::log::warn(kTarget, "batch recovery failed: {}", n.error().code());
  });

  state.managed.manage(std::shared_ptr<workspace::Workspace>(std::move(ws)));
  // The scope belongs to the shell, which outlives every command.
  state.managed.manage(std::shared_ptr<platform::AssetScope>(&shell.asset_scope(), [](platform::AssetScope*) {}));
  // Secrets: the desktop keyring under the service name "PelmoraStudio".
  state.managed.manage(platform::make_desktop_secrets());
  // The running template downloads and batches, which a sign-out or a brand switch stops.
  state.managed.emplace<TemplateJobs>();
  state.managed.emplace<BatchJobs>();
  state.managed.emplace<SendCoordinator>();
  // The one slot of the library curation job.
  state.managed.emplace<CurationJobs>();
  // The image engine choice: none until engines can be chosen.
  state.managed.manage(std::static_pointer_cast<ImageEngines>(std::make_shared<NoImageEngines>()));
  // The template projects some command works on.
  state.managed.emplace<ProjectRenders>();
  // The browser for the identity-service sign-in, and the refreshes a brand switch starts.
  state.managed.manage(std::static_pointer_cast<UrlOpener>(std::make_shared<DesktopUrlOpener>()));
  state.managed.manage(
      std::static_pointer_cast<BrandSwitchTasks>(std::make_shared<RuntimeBrandSwitchTasks>(core::Runtime::global())));
  // The background brand book and fix memory syncs that changes start.
  state.managed.emplace<BackgroundSyncs>(core::Runtime::global());
  // The language-model routing's view of the program.
  state.managed.manage(std::static_pointer_cast<models::RoutingHost>(std::make_shared<StudioRoutingHost>()));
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
