#include "lib/setup_hook.hpp"

#include <cstdlib>

#include "context/app_context.hpp"
#include "core/log.hpp"
#include "platform/keyring_secret_store.hpp"
#include "workspace/selected_brand.hpp"

namespace studio {
namespace {
constexpr std::string_view kTarget = "studio_lib";
}

void PlatformShellPort::show_blocking_message(std::string_view text) { platform::show_blocking_message(kMessageTitle, text); }

std::optional<std::filesystem::path> workspace_folder() {
  if (const char* w = std::getenv("PELMORA_STUDIO_WORKSPACE"); w != nullptr && *w != '\0') return std::filesystem::path(w);
  if (const char* d = std::getenv("XDG_DATA_HOME"); d != nullptr && *d == '/') return std::filesystem::path(d) / "PelmoraStudio";
  if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/')
    return std::filesystem::path(h) / ".local/share" / "PelmoraStudio";
  return std::nullopt;
}

std::string workspace_failure_message(const std::filesystem::path& folder) {
  return "پوشهٔ کار استودیو باز نشد. دیسک و پوشهٔ " + folder.string() +
         " را بررسی کنید (جای خالی، دسترسی نوشتن، آنتیویروس) و برنامه را دوباره باز کنید. اگر مشکل ماند، با پشتیبانی "
         "پلمورا تماس بگیرید.";
}

core::Result<void, std::string> setup_hook(AppState& state) {
  ShellPort& shell = state.shell;
  core::log::info(kTarget, "Pelmora Studio started");

  // The state a deep link needs exists before anything can fail.
  state.pending_deep_link = std::make_unique<PendingDeepLink>();

  // Deep links: those that arrive while the program runs, then those it was started with.
  const DeepLinkPorts ports{[&shell] { shell.present_main_window(); },
                            [&shell](std::string_view event, std::string payload) { shell.emit(event, std::move(payload)); }};
  PendingDeepLink* pending = state.pending_deep_link.get();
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
  if (auto allowed = workspace::list_allowed_folders(*ws)) {
    for (const auto& path : *allowed) {
      if (!shell.grant_asset_folder(path)) core::log::debug(kTarget, "allowed folder not granted: {}", core::log::outside(path));
    }
  }

  state.workspace = std::move(ws);
  if (!state.secrets) state.secrets = platform::make_desktop_secrets();
  return {};
}

platform::InvokeHandler make_invoke_handler(AppState& state) {
  return [&state](platform::Invocation call, platform::Reply reply) {
    if (call.command == "app_version") {
      reply.ok("\"" + std::string(kVersion) + "\"");
      return;
    }
    if (call.command == "take_deep_link") {
      auto route = state.pending_deep_link ? state.pending_deep_link->take() : std::nullopt;
      reply.ok(route ? "\"" + *route + "\"" : "null");
      return;
    }
    // Command names are identifiers; anything else is not echoed back.
    bool plain = !call.command.empty() && call.command.size() <= 64;
    for (char c : call.command) plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
    reply.err("\"Command " + (plain ? call.command : std::string("(invalid name)")) + " not found\"");
  };
}

}  // namespace studio
