#pragma once
// The fonts templates need. The photo engine renders a template only with the font families it
// finds on the PC; `check_template_fonts` asks it about every family of a template (Vazir always),
// tries the manifest's substitutes, installs what the tools catalogue can provide and asks again.
// Families the engine reported are remembered for the rest of the run (`found_fonts`).
//
// The tools catalogue (the embedded manifest of tools and fonts, their states and installs) is a
// seam: until a catalogue is set, it knows no font and no tool, so a missing family is
// "template.font_missing" and the start-up pass installs nothing.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lumara/engine.hpp"
#include "template/manifest.hpp"
#include "workspace/workspace.hpp"

namespace studio {

struct ToolDirs {
  std::filesystem::path tools;                    // <workspace>/tools: tool id / exe below it
  std::vector<std::filesystem::path> resources;   // the running program's folder, when known
};

// The tools folder of the workspace, and the folder of the running program (/proc/self/exe).
ToolDirs tool_dirs(const workspace::Workspace& ws);

// The current user's font folder: $XDG_DATA_HOME/fonts, else ~/.local/share/fonts; "tools.io" when
// neither variable gives an absolute path.
core::Result<std::filesystem::path, CommandError> font_folders();

// One tool of the tools catalogue as the tools page shows it: its state ("ready" with its path and
// source "studio" or "system", "missing", "wrong_version" with the version found, "corrupt") stands
// between its licence and whether the studio can install it.
struct ToolStateFields {
  std::string state;
  std::optional<std::string> path;
  std::optional<std::string> source;
  std::optional<std::string> found;
  friend bool operator==(const ToolStateFields&, const ToolStateFields&) = default;
};
struct ToolStatus {
  std::string id;
  std::string name;
  std::string purpose_fa;
  std::string version;
  std::string licence;
  ToolStateFields state;
  bool installable = false;
  friend bool operator==(const ToolStatus&, const ToolStatus&) = default;
};
// One font of the catalogue: "ready", "missing", "other" (another file stands where one of its
// files belongs) or "corrupt".
struct FontStatus {
  std::string id;
  std::string family;
  std::string purpose_fa;
  std::string licence;
  std::string state;
  bool installable = false;
  friend bool operator==(const FontStatus&, const FontStatus&) = default;
};

// The tools and fonts the program can install.
class ToolsCatalog {
 public:
  virtual ~ToolsCatalog() = default;
  // The id of the catalogue font that provides the family, none when no font does.
  virtual std::optional<std::string> font_for_family(std::string_view family) const = 0;
  // The PostScript name of that font's file that stands for the family (its Regular face when no
  // file is named after the family); none when no font provides the family or no file of it stands
  // for the family (a named instance of a font shipped as one file).
  virtual std::optional<std::string> postscript_name_for_family(std::string_view) const { return std::nullopt; }
  virtual core::Result<void, CommandError> install_font(std::string_view font_id,
                                                        const std::filesystem::path& user_fonts,
                                                        const ToolDirs& dirs) = 0;
  // The fonts that are missing or corrupt and can be installed, in catalogue order.
  virtual std::vector<std::string> fonts_to_install(const std::filesystem::path& user_fonts, const ToolDirs& dirs) = 0;
  // The tools that are not ready and can be installed, in catalogue order.
  virtual std::vector<std::string> tools_to_install(const ToolDirs& dirs) = 0;
  virtual core::Result<void, CommandError> install_tool(std::string_view tool_id, const ToolDirs& dirs) = 0;
  // The fonts the program ships, beside the workspace's tools, where the engine copied there
  // finds them.
  virtual core::Result<void, CommandError> place_shipped_fonts(const ToolDirs&) { return {}; }
};

// The catalogue in use (an empty one until another is set).
std::shared_ptr<ToolsCatalog> tools_catalog();
void set_tools_catalog(std::shared_ptr<ToolsCatalog> catalog);

// ---- the families the engine reported ----

std::vector<std::string> found_fonts();
void forget_found_fonts();  // after a font was installed

// The families the engine has no face for, in the given order; families it reported before are not
// asked again and no engine starts when none is left to ask. "workspace.io" when the check folder
// cannot be made; the engine's code when it cannot start or answer.
core::Result<std::vector<std::string>, CommandError> engine_missing_fonts(const lumara::EngineSettings& engine,
                                                                          const std::filesystem::path& check_folder,
                                                                          const std::vector<std::string>& families);

// Makes sure the engine sees the template's fonts; answers the ids of the fonts it installed.
core::Result<std::vector<std::string>, CommandError> check_template_fonts(const workspace::Workspace& ws,
                                                                          const lumara::EngineSettings& engine,
                                                                          const tmpl::Manifest& manifest);

// Installs one catalogue font and forgets the engine's answers.
core::Result<void, CommandError> install_from_tools_manifest(const workspace::Workspace& ws, std::string_view font_id);

// The setup step: every installable font that is missing or corrupt, the first failure ends it.
core::Result<void, CommandError> setup_fonts_step(const workspace::Workspace& ws);

// Installs one tool of the catalogue, then places the shipped fonts beside the workspace's tools,
// where the engine installed there finds them: the tools page's install and the start-up pass both
// come here. A placement that fails fails the install with its code ("tools.io",
// "tools.no_source", "tools.hash_mismatch"), though the tool itself stays installed.
core::Result<void, CommandError> install_tool_with_fonts(ToolsCatalog& catalog, std::string_view tool_id,
                                                         const ToolDirs& dirs);

// The start-up pass: every installable tool that is not ready, with the shipped fonts (placed also
// when no tool needed installing); failures are logged and skipped.
void install_missing_tools(AppHandle& app);

}  // namespace studio

template <>
struct pjson::Describe<studio::ToolStateFields> {
  using R = studio::ToolStateFields;
  static constexpr auto desc = pjson::record<R>(
      "ToolState", pjson::Unknown::Skip, pjson::fld<&R::state>("state"),
      pjson::fld<&R::path>("path", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::source>("source", pjson::optional_default, pjson::skip_if_none),
      pjson::fld<&R::found>("found", pjson::optional_default, pjson::skip_if_none));
};
template <>
struct pjson::Describe<studio::ToolStatus> {
  using R = studio::ToolStatus;
  static constexpr auto desc = pjson::record<R>(
      "ToolStatus", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::name>("name"),
      pjson::fld<&R::purpose_fa>("purpose_fa"), pjson::fld<&R::version>("version"), pjson::fld<&R::licence>("licence"),
      pjson::fld<&R::state>("state", pjson::flatten), pjson::fld<&R::installable>("installable"));
};
template <>
struct pjson::Describe<studio::FontStatus> {
  using R = studio::FontStatus;
  static constexpr auto desc = pjson::record<R>(
      "FontStatus", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::family>("family"),
      pjson::fld<&R::purpose_fa>("purpose_fa"), pjson::fld<&R::licence>("licence"), pjson::fld<&R::state>("state"),
      pjson::fld<&R::installable>("installable"));
};
