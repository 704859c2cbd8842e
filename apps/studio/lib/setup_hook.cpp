#include "lib/setup_hook.hpp"

#include <cstdlib>

#include "context/app_context.hpp"
#include "core/log.hpp"

namespace studio {
namespace {
constexpr std::string_view kTarget = "studio_lib";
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
         " را بررسی کنید (جای خالی، دسترسی نوشتن، آنتیویروس) و برنامه را دوباره باز کنید. اگر مشکل ماند، با پشتیبانی پلمورا تماس بگیرید.";
}

core::Result<void, std::string> setup_hook(AppState& state) {
  platform::Shell& shell = state.shell;
  // 1.
  core::log::info(kTarget, "Pelmora Studio started");
  // 2. The state a deep link needs exists before anything can fail.
  state.pending_deep_link = std::make_unique<PendingDeepLink>();
  state.pending_sign_in = std::make_unique<PendingSignIn>();
  // 3. Deep links: those that arrive later, then those the program was started with.
  const DeepLinkPorts ports{[&shell] { shell.present_main_window(); },
                            [&shell](std::string_view event, std::string payload) { shell.emit(event, std::move(payload)); }};
  shell.set_links_handler([&state, ports](const std::vector<std::string>& links) {
    handle_deep_link(links, *state.pending_deep_link, ports);
  });
  if (!shell.startup_links().empty()) handle_deep_link(shell.startup_links(), *state.pending_deep_link, ports);
  // 4. The workspace folder.
  auto folder = workspace_folder();
  if (!folder) return core::unexpected(std::string("could not resolve the data folder"));
  state.workspace_dir = *folder;
  // 8. The folders the page shows pictures from.
  std::error_code ec;
  std::filesystem::create_directories(*folder / "projects", ec);
  if (ec) return core::unexpected("projects: " + ec.message());
  if (auto g = shell.assets().grant(*folder / "projects"); !g)
    return core::unexpected(std::string(platform::asset_error_text(g.error())));
  std::filesystem::create_directories(*folder / "identity", ec);
  if (ec) return core::unexpected("identity: " + ec.message());
  if (auto g = shell.assets().grant(*folder / "identity"); !g)
    return core::unexpected(std::string(platform::asset_error_text(g.error())));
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
