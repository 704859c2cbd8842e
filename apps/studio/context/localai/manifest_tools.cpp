/*
 * Answers questions about tools and fonts by combining the compiled-in manifest with what is found
 * on disk, and installs single entries by id. The catalogue class keeps no state: its methods load
 * the manifest, turn the caller's folders into search paths through tool_paths and leave the work
 * to the tools library. Library errors pass through tool_error_to_ipc, so callers see only command
 * errors. The two status functions at the end take a manifest from the caller instead and flatten
 * each probe result into plain fields for display.
 */
#include "context/localai/manifest_tools.hpp"

#include "core/try.hpp"
#include "ipc/ipc_error.hpp"

namespace studio {
namespace {

namespace fs = std::filesystem;
using Ipc = ipc::IpcError;
template <class T>
using Res = core::Result<T, CommandError>;

// Flattens a probe into state name, path, source and found version. Only a ready tool has a path
// and source, and only a wrong version reports what was found. A probe that is none of the three
// tested kinds is reported as missing.
ToolStateFields state_fields(const tools::ToolProbe& probe) {
  if (const auto* r = std::get_if<tools::Ready>(&probe))
    return {"ready", r->path.string(), std::string(r->source == tools::ToolSource::studio ? "studio" : "system"), std::nullopt};
  if (const auto* w = std::get_if<tools::WrongVersion>(&probe)) return {"wrong_version", std::nullopt, std::nullopt, w->found};
  if (std::holds_alternative<tools::Corrupt>(probe)) return {"corrupt", std::nullopt, std::nullopt, std::nullopt};
  return {"missing", std::nullopt, std::nullopt, std::nullopt};
}

class ManifestToolsCatalog final : public ToolsCatalog {
 public:
  std::optional<std::string> font_for_family(std::string_view family) const override {
    // Held in a local because the lookup returns a pointer that is read afterwards; the id is
    // copied out before the manifest goes away.
    const tools::Manifest m = tools::load_tools_manifest();
    if (const tools::Font* f = tools::font_for_family(m.fonts, family)) return f->id;
    return std::nullopt;
  }

  // Needs two matches: a font that covers the family, then the file within that font for this very
  // family. Missing either one gives nullopt.
  std::optional<std::string> postscript_name_for_family(std::string_view family) const override {
    const tools::Manifest m = tools::load_tools_manifest();
    if (const tools::Font* f = tools::font_for_family(m.fonts, family))
      if (const tools::FontFile* file = tools::font_file_for_family(*f, family)) return file->postscript_name;
    return std::nullopt;
  }

  // Installs the first font whose id matches and ends the search there, on success as on failure.
  // An id that is not in the manifest gives ToolsUnknown without touching the disk.
  Res<void> install_font(std::string_view font_id, const fs::path& user_fonts, const ToolDirs& dirs) override {
    const tools::Manifest m = tools::load_tools_manifest();
    for (const tools::Font& f : m.fonts) {
      if (f.id != font_id) continue;
      tools::FileFontRegistry registry(user_fonts);
      if (auto done = tools::install_font(f, user_fonts, tool_paths(dirs).resource_dirs, registry); !done)
        return core::unexpected(tool_error_to_ipc(done.error()));
      return {};
    }
    return core::unexpected(CommandError(Ipc::ToolsUnknown));
  }

  // Returns the ids the library marks as installable, in the order it lists them; an empty list
  // means there is nothing to install.
  std::vector<std::string> fonts_to_install(const fs::path& user_fonts, const ToolDirs& dirs) override {
    const tools::Manifest m = tools::load_tools_manifest();
    tools::FileFontRegistry registry(user_fonts);
    std::vector<std::string> ids;
    for (const tools::FontState& s : tools::list_font_states(m.fonts, user_fonts, tool_paths(dirs).resource_dirs, registry))
      if (s.installable) ids.push_back(s.id);
    return ids;
  }

  std::vector<std::string> tools_to_install(const ToolDirs& dirs) override {
    std::vector<std::string> ids;
    for (const tools::ToolState& s : tools::list_tool_states(tools::load_tools_manifest(), tool_paths(dirs)))
      if (s.installable) ids.push_back(s.id);
    return ids;
  }

  // Follows the same path as install_font: first matching id, library error translated,
  // ToolsUnknown when the loop finds nothing.
  Res<void> install_tool(std::string_view tool_id, const ToolDirs& dirs) override {
    const tools::Manifest m = tools::load_tools_manifest();
    for (const tools::Tool& t : m.tools) {
      if (t.id != tool_id) continue;
      if (auto done = tools::install_tool(t, tool_paths(dirs)); !done) return core::unexpected(tool_error_to_ipc(done.error()));
      return {};
    }
    return core::unexpected(CommandError(Ipc::ToolsUnknown));
  }

  Res<void> place_shipped_fonts(const ToolDirs& dirs) override {
    if (auto done = tools::place_shipped_fonts(tools::load_tools_manifest().fonts, tool_paths(dirs)); !done)
      return core::unexpected(tool_error_to_ipc(done.error()));
    return {};
  }
};

}  // namespace

// One resource folder may expand into several places, which are appended in order. Two folders
// expanding to two places and one place give three entries, those of the first folder ahead.
tools::ToolPaths tool_paths(const ToolDirs& dirs) {
  tools::ToolPaths p{dirs.tools, {}};
  for (const fs::path& d : dirs.resources)
    for (fs::path& place : tools::expand_resource_folder(d)) p.resource_dirs.push_back(std::move(place));
  return p;
}

CommandError tool_error_to_ipc(tools::ToolError e) {
  // Without a default case a compiler can warn when a new error is added and not mapped here. The
  // return after the switch catches values outside the enumeration and reports them as an I/O
  // error.
  switch (e) {
    case tools::ToolError::unknown: return CommandError(Ipc::ToolsUnknown);
    case tools::ToolError::no_source: return CommandError(Ipc::ToolsNoSource);
    case tools::ToolError::hash_mismatch: return CommandError(Ipc::ToolsHashMismatch);
    case tools::ToolError::download: return CommandError(Ipc::ToolsDownload);
    case tools::ToolError::io: return CommandError(Ipc::ToolsIo);
  }
  return CommandError(Ipc::ToolsIo);
}

std::shared_ptr<ToolsCatalog> make_manifest_tools_catalog() { return std::make_shared<ManifestToolsCatalog>(); }

// The listed states belong to this call alone, so their strings are moved out rather than copied.
std::vector<ToolStatus> tool_statuses(const tools::Manifest& manifest, const ToolDirs& dirs) {
  std::vector<ToolStatus> out;
  for (tools::ToolState& s : tools::list_tool_states(manifest, tool_paths(dirs)))
    out.push_back({std::move(s.id), std::move(s.name), std::move(s.purpose_fa), std::move(s.version), std::move(s.licence),
                   state_fields(s.state), s.installable});
  return out;
}

Res<std::vector<FontStatus>> font_statuses(const tools::Manifest& manifest, const ToolDirs& dirs) {
  // Font states depend on the user's fonts folder, so failing to find it ends the call with that
  // error; tool_statuses has no such step and returns a plain list.
  auto user_fonts = PELMORA_TRY(font_folders());
  tools::FileFontRegistry registry(user_fonts);
  std::vector<FontStatus> out;
  for (tools::FontState& s : tools::list_font_states(manifest.fonts, user_fonts, tool_paths(dirs).resource_dirs, registry))
    out.push_back({std::move(s.id), std::move(s.family), std::move(s.purpose_fa), std::move(s.licence),
                   std::string(tools::font_status_name(s.state)), s.installable});
  return out;
}

}  // namespace studio
