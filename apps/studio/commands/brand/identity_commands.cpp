/*
 * Reads and edits the colours, logo, contact lines and on/off switch kept for the selected brand.
 * Each command runs its body through with_scope, which finds the scope first, stops at the first
 * error and otherwise reads the view anew, so the caller sees what is stored after its own change.
 * A logo arrives either as an absolute path or as a relative path under a granted folder.
 */
#include "commands/brand/identity_commands.hpp"

#include "context/common/cloud_context.hpp"
#include "core/ascii.hpp"
#include "core/safe_path.hpp"
#include "core/text.hpp"
#include "lib/command_table.hpp"
#include "lib/errors/media.hpp"
#include "lib/errors/workspace.hpp"
#include "media/files.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

core::Unexpected<CommandError> fail(CommandError e) { return core::unexpected(e); }


using View = core::Result<BrandIdentityView, CommandError>;

// The body gets the scope key and returns a Result<void>, whose error replaces the view. A body
// with nothing to do returns an empty success, which makes the command a plain read.
template <class F>
View with_scope(const workspace::Workspace& ws, F&& body) {
  auto scope = current_brand_scope(ws);
  if (!scope) return fail(scope.error());
  if (auto done = body(*scope); !done) return fail(done.error());
  return brand_identity_view(ws, *scope);
}

View get_brand_identity(workspace::Workspace& ws) {
  return with_scope(ws, [](const std::string&) { return core::Result<void, CommandError>(); });
}

View set_brand_identity(workspace::Workspace& ws, std::vector<std::string> colors, bool enabled,
                        media::LogoPlacement placement, std::optional<BrandContact> contact) {
  return with_scope(ws, [&](const std::string& scope) -> core::Result<void, CommandError> {
    // The stored identity supplies what the caller does not send: the contact lines when contact
    // is absent, and the is_test mark. With nothing stored they start as empty lines and false.
    const auto stored = read_brand_identity(ws, scope);
    BrandContact lines = stored ? stored->contact : BrandContact{};
    // A given contact replaces all three lines together, so a line sent empty is cleared, not
    // kept.
    if (contact) {
      lines.phone = core::trim_white_space(contact->phone);
      lines.address = core::trim_white_space(contact->address);
      lines.website = core::trim_white_space(contact->website);
    }
    if (!is_valid_brand_contact(lines)) return fail(Ipc::IdentityInvalid);
    // Eight colours pass and nine are refused; an empty list is accepted and stores no colours.
    if (colors.size() > 8) return fail(Ipc::IdentityInvalid);
    for (std::string& c : colors) {
      // Changed in place before the check, so " #FFAA00 " is checked, and later stored, as
      // "#ffaa00".
      c = core::ascii_lower(core::trim_white_space(c));
      if (!is_hex_color(c)) return fail(Ipc::IdentityInvalid);
    }
    if (!media::is_valid_logo_placement(placement)) return fail(Ipc::IdentityInvalid);
    // Switching on needs a logo already stored for this scope. With enabled false, colours and
    // contact can be saved before there is a logo.
    if (enabled && !identity_logo_exists(ws, scope)) return fail(Ipc::IdentityInvalid);
    // colors and lines are moved from here, so every check on them has to come earlier.
    BrandIdentity identity{std::move(colors), placement, enabled, stored && stored->is_test, std::move(lines)};
    return write_brand_identity(ws, scope, identity);
  });
}

View clear_brand_identity(workspace::Workspace& ws) {
  return with_scope(ws, [&](const std::string& scope) -> core::Result<void, CommandError> {
    std::error_code ec;
    // This overload reports through ec instead of throwing, and a folder that does not exist is no
    // error. The command's result depends on the setting write alone.
    std::filesystem::remove_all(identity_folder(ws, scope), ec);
    // The key stays in the settings with the JSON text null as its value.
    if (auto w = workspace::set_setting_text(ws, identity_setting_key(scope), "null"); !w)
      return fail(workspace_error_to_ipc(std::move(w).error()));
    return {};
  });
}

View import_brand_logo_file(workspace::Workspace& ws, const AbsolutePath& path) {
  return with_scope(ws, [&](const std::string& scope) -> core::Result<void, CommandError> {
    // Loaded completely before anything is stored, so a file that does not load leaves the present
    // logo in place.
    auto logo = load_logo_file(path.path());
    if (!logo) return fail(logo.error());
    return set_identity_logo(ws, scope, *logo);
  });
}

View import_brand_logo(workspace::Workspace& ws, const AbsolutePath& folder, const RelativePath& rel_path) {
  return with_scope(ws, [&](const std::string& scope) -> core::Result<void, CommandError> {
    // The folder must resolve as granted before the relative part is checked and opened under it.
    // A grant error is passed on as it is, while a refused path and a file that does not open both
    // answer IdentityLogoInvalid.
    auto granted = resolve_granted_path(ws, folder.text());
    if (!granted) return fail(granted.error());
    auto rel = core::validate_relative_path(rel_path.text());
    if (!rel) return fail(Ipc::IdentityLogoInvalid);
    auto file = core::open_file_under_root(*granted, *rel);
    if (!file) return fail(Ipc::IdentityLogoInvalid);
    auto logo = load_logo_file(*file);
    if (!logo) return fail(logo.error());
    return set_identity_logo(ws, scope, *logo);
  });
}

View create_test_identity(workspace::Workspace& ws) {
  return with_scope(ws, [&](const std::string& scope) { return make_test_identity(ws, scope); });
}

}  // namespace

void register_identity_commands(CommandTable& t) {
  t.task("get_brand_identity", &get_brand_identity, state<workspace::Workspace>("workspace"));
  t.task("set_brand_identity", &set_brand_identity, state<workspace::Workspace>("workspace"),
         arg<std::vector<std::string>>("colors"), arg<bool>("enabled"), arg<media::LogoPlacement>("placement"),
         arg<std::optional<BrandContact>>("contact"));
  t.task("clear_brand_identity", &clear_brand_identity, state<workspace::Workspace>("workspace"));
  t.task("import_brand_logo_file", &import_brand_logo_file, state<workspace::Workspace>("workspace"),
         arg<AbsolutePath>("path", bad_path(Ipc::IdentityLogoInvalid)));
  t.task("import_brand_logo", &import_brand_logo, state<workspace::Workspace>("workspace"),
         arg<AbsolutePath>("folder", bad_path(Ipc::FolderNotGranted)),
         arg<RelativePath>("relPath", bad_path(Ipc::IdentityLogoInvalid)));
  t.task("create_test_identity", &create_test_identity, state<workspace::Workspace>("workspace"));
}

}  // namespace studio
