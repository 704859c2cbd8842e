#pragma once
// The first-run setup: the checklist compiled into the program, the person's stored answers and
// the view of every item's state on this PC, and the recording and preparation behind the setup
// commands. No window code: the assistant and the MCP server build the same view.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "imageai/catalog.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "records/setup_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class AppHandle;
struct FontStatus;

inline constexpr std::string_view kSetupStateKey = "setup_state";

// What the local AI features tell the checklist about one of them ("cutout", "vision").
struct LocalFeatureFacts {
  std::string state;                          // "ready" when installed and usable
  std::optional<std::string> verdict_status;  // "unavailable" when this PC cannot run it
  std::optional<std::string> verdict_reason;
  std::optional<std::string> error;           // the recorded failure of a "failed" state
};

// Where the checklist's facts and preparation steps come from; the studio's own are
// `studio_setup_sources()`, tests set their own.
struct SetupSources {
  std::function<std::optional<LocalFeatureFacts>(const workspace::Workspace&, std::string_view feature)> local_feature;
  // This PC's tier with its advice and the ComfyUI build it would get.
  std::function<imageai::TierAdvice(const workspace::Workspace&)> machine_fit;
  // Whether generate, edit and cutout each have a ready route.
  std::function<bool(const workspace::Workspace&)> image_routes_ready;
  // Whether the image engine overview advises a recommended set; its failure (no signed-in brand).
  std::function<core::Result<bool, CommandError>(const workspace::Workspace&, const Secrets&)> models_advised;
  std::function<core::Result<std::vector<FontStatus>, CommandError>(const workspace::Workspace&)> fonts;
  // The folder of the running program; none when it cannot be told.
  std::function<std::optional<std::filesystem::path>()> program_folder;
  // Preparation steps.
  std::function<core::Result<void, CommandError>(AppHandle&, const workspace::Workspace&, std::string_view feature,
                                                 bool on)>
      set_local_feature;
  std::function<core::Result<void, CommandError>(const workspace::Workspace&)> install_fonts;
  std::function<core::Result<void, CommandError>(const workspace::Workspace&)> install_library_templates;
};

// The studio's sources: Local AI, the image engines, the fonts and the library templates.
const SetupSources& studio_setup_sources();

// The embedded checklist, parsed anew on every call (it is fixed at build time: a checklist that
// does not read stops the program).
setup::Checklist setup_checklist();
// The stored answers; a fresh state when absent or unreadable.
setup::SetupState load_setup_state(const workspace::Workspace& ws);

// The chosen rule: required items always, else the stored choice, else the default unless the
// item's group belongs to an advanced stage.
bool is_item_chosen(const setup::Checklist& checklist, const setup::SetupState& state, const setup::Item& item);
// The settings read and a session secret is stored for their server address.
bool is_signed_in(const workspace::Workspace& ws, const Secrets& secrets);

// Status, reason, chosen, advanced and new of every item, in checklist order.
std::vector<setup::ItemView> setup_item_states(const workspace::Workspace& ws, const Secrets& secrets,
                                               const setup::Checklist& checklist, const setup::SetupState& state,
                                               const SetupSources& sources);
// The whole view; never fails.
setup::SetupView setup_checklist_view(const workspace::Workspace& ws, const Secrets& secrets,
                                      const SetupSources& sources = studio_setup_sources());

// Merges the chosen scenarios into the choices and stores the route, the fix-memory switch and the
// state in one transaction: "setup.invalid" (nothing stored) for a scenario a stage does not have.
core::Result<void, CommandError> record_setup_choices(const workspace::Workspace& ws,
                                                      const std::map<std::string, bool>& choices,
                                                      const std::map<std::string, std::string>& scenarios);

struct SetupPrepared {
  setup::SetupView view;
  std::map<std::string, std::string> failed;  // "setup" or an item id → its error code
};

}  // namespace studio

template <>
struct pjson::Describe<studio::SetupPrepared> {
  using R = studio::SetupPrepared;
  static constexpr auto desc = pjson::record<R>("SetupPrepared", pjson::Unknown::Skip, pjson::fld<&R::view>("view"),
                                                pjson::fld<&R::failed>("failed"));
};
