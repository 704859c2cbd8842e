#pragma once
// The cloud's web panel in a window of its own: which features it has (the parity manifest's
// `panel_features`), the address to open for a panel path (signed in with a one-time ticket where
// one can be had) and the window itself, labelled "panel".

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::string_view kPanelLabel = "panel";
inline constexpr std::string_view kPanelTitle = "پلمورا — پنل";

// True when `feature` is, byte for byte, an entry of the manifest's `panel_features` (the manifest
// is read anew on each call).
bool is_panel_feature(std::string_view feature);

// "/app/t/<tenant>/b/<brand>/<feature>".
std::string panel_feature_path(std::string_view tenant_id, std::string_view brand_id, std::string_view feature);

// The address to open for `path`: the session's origin and the redeem address of a fresh ticket,
// else `server_url` without its trailing "/" followed by `path`. Never fails; logs nothing (the
// ticket is a credential).
std::string panel_ticket(std::string_view server_url, std::string_view path, const workspace::Workspace& ws,
                         const Secrets& secrets);

// Builds the window "panel" at `url`, or moves the open one there and gives it the focus.
core::Result<void, CommandError> open_panel_window(AppHandle& app, std::string_view url);

}  // namespace studio
