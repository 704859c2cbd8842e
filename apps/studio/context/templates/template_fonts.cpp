/*
 * Asks the photo engine which font families it lacks and fills the gaps from the tools catalogue.
 * A template check goes through engine_missing_fonts up to three times: for the manifest's
 * families, for the names left after substitution, and once more after the installs. Two globals
 * carry state between calls, each under its own mutex: the catalogue in use and the set of
 * families the engine has found. Only positive answers are remembered, so a missing family is
 * asked about again on the next call, while a found one needs no engine until forget_found_fonts
 * clears the set.
 */
#include "context/templates/template_fonts.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>

#include "core/log.hpp"
#include "core/try.hpp"
#include "lib/errors/engine.hpp"
#include "lib/managed_state.hpp"
#include "lumara/session.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

constexpr std::string_view kFontsTarget = "studio_lib::commands::fonts";
constexpr std::string_view kToolsTarget = "studio_lib::commands::tools";

// Stands in until a catalogue is set. Its lists are empty, so the setup step and the start-up pass
// have nothing to loop over; an install asked for by id answers ToolsUnknown, which
// install_from_tools_manifest returns without logging.
class EmptyCatalog final : public ToolsCatalog {
 public:
  std::optional<std::string> font_for_family(std::string_view) const override { return std::nullopt; }
  Res<void> install_font(std::string_view, const fs::path&, const ToolDirs&) override {
    return core::unexpected(CommandError(Ipc::ToolsUnknown));
  }
  std::vector<std::string> fonts_to_install(const fs::path&, const ToolDirs&) override { return {}; }
  std::vector<std::string> tools_to_install(const ToolDirs&) override { return {}; }
  Res<void> install_tool(std::string_view, const ToolDirs&) override {
    return core::unexpected(CommandError(Ipc::ToolsUnknown));
  }
};

std::mutex g_catalog_mutex;
std::shared_ptr<ToolsCatalog> g_catalog = std::make_shared<EmptyCatalog>();

std::mutex g_found_mutex;
// Families with at least one face. The set is sorted, so found_fonts answers in name order, not in
// the order of asking.
std::set<std::string, std::less<>> g_found;

// Writes the one code under both log targets, so a filter on either of them shows the failure.
void log_install_failure(const CommandError& e) {
  const std::string_view code = ipc::ipc_error_code(e);
  core::log::warn(kFontsTarget, "font error {}", code);
  core::log::warn(kToolsTarget, "tool error {}", code);
}

}  // namespace

ToolDirs tool_dirs(const workspace::Workspace& ws) {
  ToolDirs dirs;
  dirs.tools = ws.root() / "tools";
  std::error_code ec;
  // With an error code the call does not throw: when the link cannot be read, resources stays
  // empty and the tools folder is still answered.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) dirs.resources.push_back(exe.parent_path());
  return dirs;
}

Res<fs::path> font_folders() {
  // An unset, empty or relative value falls through to the next variable: XDG_DATA_HOME=data with
  // HOME=/home/u gives /home/u/.local/share/fonts.
  if (const char* d = std::getenv("XDG_DATA_HOME"); d != nullptr && *d == '/') return fs::path(d) / "fonts";
  if (const char* h = std::getenv("HOME"); h != nullptr && *h == '/') return fs::path(h) / ".local/share/fonts";
  return core::unexpected(CommandError(Ipc::ToolsIo));
}

std::shared_ptr<ToolsCatalog> tools_catalog() {
  // The lock covers the pointer, not the calls made on the catalogue. The caller's shared_ptr
  // keeps its catalogue alive even when another one is set meanwhile.
  std::lock_guard lock(g_catalog_mutex);
  return g_catalog;
}

void set_tools_catalog(std::shared_ptr<ToolsCatalog> catalog) {
  std::lock_guard lock(g_catalog_mutex);
  // A null argument puts the empty catalogue back, so tools_catalog never answers null and its
  // callers need no check.
  g_catalog = catalog ? std::move(catalog) : std::make_shared<EmptyCatalog>();
}

std::vector<std::string> found_fonts() {
  std::lock_guard lock(g_found_mutex);
  return {g_found.begin(), g_found.end()};
}

void forget_found_fonts() {
  std::lock_guard lock(g_found_mutex);
  g_found.clear();
}

Res<std::vector<std::string>> engine_missing_fonts(const lumara::EngineSettings& engine, const fs::path& check_folder,
                                                   const std::vector<std::string>& families) {
  std::vector<std::string> ask;
  {
    // Held for the filtering only, not while the engine works. Two callers may therefore ask about
    // one family; inserting it twice leaves one entry.
    std::lock_guard lock(g_found_mutex);
    for (const std::string& f : families)
      if (!g_found.contains(f)) ask.push_back(f);
  }
  if (ask.empty()) return std::vector<std::string>{};
  std::error_code ec;
  fs::create_directories(check_folder, ec);
  if (ec) return core::unexpected(CommandError(Ipc::WorkspaceIo));
  auto session = lumara::start_session(engine, check_folder);
  if (!session) return core::unexpected(engine_error_to_ipc(session.error()));
  if (auto doc = lumara::session_new_document(*session, 8, 8); !doc)
    return core::unexpected(engine_error_to_ipc(doc.error()));
  std::vector<std::string> missing;
  for (const std::string& family : ask) {
    auto faces = lumara::session_list_fonts(*session, family);
    // An engine error ends the call, but the families found before it stay remembered, so a retry
    // asks about fewer.
    if (!faces) return core::unexpected(engine_error_to_ipc(faces.error()));
    if (faces->empty()) {
      missing.push_back(family);
    } else {
      std::lock_guard lock(g_found_mutex);
      g_found.insert(family);
    }
  }
  return missing;
}

Res<std::vector<std::string>> check_template_fonts(const workspace::Workspace& ws, const lumara::EngineSettings& engine,
                                                   const tmpl::Manifest& manifest) {
  // Resolved first, so a user without a font folder is refused before an engine starts, even if no
  // font would turn out missing.
  auto user_fonts = PELMORA_TRY(font_folders());
  // (family, PostScript name) of every manifest font, and Vazir always.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const tmpl::ManifestFontsItem& f : manifest.fonts) pairs.emplace_back(f.family.value_or(f.postscript_name), f.postscript_name);
  if (std::none_of(pairs.begin(), pairs.end(), [](const auto& p) { return p.first == "Vazir"; }))
    pairs.emplace_back("Vazir", "Vazir-Regular");
  const fs::path check_folder = ws.root() / "cache" / "fonts-check";

  std::vector<std::string> families;
  for (const auto& p : pairs) families.push_back(p.first);
  auto missing = PELMORA_TRY(engine_missing_fonts(engine, check_folder, families));
  if (missing.empty()) return std::vector<std::string>{};

  // Substitutes named by the manifest stand in for their families.
  std::vector<std::string> taken;
  for (const std::string& family : missing) {
    std::string use = family;
    for (const tmpl::ManifestFontsItem& f : manifest.fonts) {
      // The first font of the family that is marked Substitute and names one decides. Its name is
      // also added to pairs, so the lookup further down has an entry for it.
      if (f.status != tmpl::ManifestFontsItemStatus::Substitute || !f.substitute) continue;
      if (f.family.value_or(f.postscript_name) != family) continue;
      use = *f.substitute;
      pairs.emplace_back(use, use);
      break;
    }
    if (taken.empty() || taken.back() != use) taken.push_back(std::move(use));
  }
  auto still = PELMORA_TRY(engine_missing_fonts(engine, check_folder, taken));
  if (still.empty()) return std::vector<std::string>{};

  const auto catalog = tools_catalog();
  const ToolDirs dirs = tool_dirs(ws);
  std::vector<std::string> installed;
  for (const std::string& family : still) {
    std::string alternative;
    for (const auto& p : pairs)
      if (p.first == family) {
        alternative = p.second;
        break;
      }
    auto font = catalog->font_for_family(family);
    // The family name is tried first, then the PostScript name from its first pair: for the Vazir
    // entry added above that is Vazir-Regular.
    if (!font && !alternative.empty()) font = catalog->font_for_family(alternative);
    if (!font) return core::unexpected(CommandError(Ipc::TemplateFontMissing));
    // Two families can lead to the same catalogue font, which is then installed once.
    if (std::find(installed.begin(), installed.end(), *font) != installed.end()) continue;
    if (auto done = catalog->install_font(*font, user_fonts, dirs); !done) {
      log_install_failure(done.error());
      return core::unexpected(done.error());
    }
    core::log::info(kFontsTarget, "font {} installed for a template", *font);
    installed.push_back(*font);
  }
  // A finished install is not taken as proof: a new session has to list the faces. The families in
  // still were never remembered, so the engine is really asked without forgetting anything first.
  auto last = PELMORA_TRY(engine_missing_fonts(engine, check_folder, still));
  if (!last.empty()) return core::unexpected(CommandError(Ipc::TemplateFontMissing));
  return installed;
}

Res<void> install_from_tools_manifest(const workspace::Workspace& ws, std::string_view font_id) {
  auto user_fonts = PELMORA_TRY(font_folders());
  if (auto done = tools_catalog()->install_font(font_id, user_fonts, tool_dirs(ws)); !done) {
    if (done.error() != CommandError(Ipc::ToolsUnknown)) log_install_failure(done.error());
    return core::unexpected(done.error());
  }
  // Drops all remembered families, so the next check puts each of them to the engine again with
  // the new font in place.
  forget_found_fonts();
  return {};
}

Res<void> setup_fonts_step(const workspace::Workspace& ws) {
  auto user_fonts = PELMORA_TRY(font_folders());
  for (const std::string& id : tools_catalog()->fonts_to_install(user_fonts, tool_dirs(ws)))
    if (auto done = install_from_tools_manifest(ws, id); !done) return done;
  return {};
}

Res<void> install_tool_with_fonts(ToolsCatalog& catalog, std::string_view tool_id, const ToolDirs& dirs) {
  PELMORA_TRY(catalog.install_tool(tool_id, dirs));
  if (auto placed = catalog.place_shipped_fonts(dirs); !placed) {
    core::log::warn(kToolsTarget, "tool {} installed, its shipped fonts not placed beside it: {}", tool_id,
                    ipc::ipc_error_code(placed.error()));
    return placed;
  }
  return {};
}

void install_missing_tools(AppHandle& app) {
  const auto ws = app.state().try_get_shared<workspace::Workspace>();
  // Without a workspace in the app's state there is no tools folder to fill.
  if (!ws) return;
  const auto catalog = tools_catalog();
  const ToolDirs dirs = tool_dirs(*ws);
  const std::vector<std::string> ids = catalog->tools_to_install(dirs);
  for (const std::string& id : ids) {
    if (auto done = install_tool_with_fonts(*catalog, id, dirs); done) {
      core::log::info(kToolsTarget, "tool {} installed", id);
    } else {
      core::log::warn(kToolsTarget, "tool {} not installed: {}", id, ipc::ipc_error_code(done.error()));
    }
  }
  // With every tool ready, the fonts are placed again all the same (a folder someone emptied).
  if (!ids.empty()) return;
  // Reached only when the list was empty; otherwise the placing was left to
  // install_tool_with_fonts.
  if (auto placed = catalog->place_shipped_fonts(dirs); !placed)
    core::log::warn(kToolsTarget, "shipped fonts not placed beside the tools: {}", ipc::ipc_error_code(placed.error()));
}

}  // namespace studio
