#pragma once
// Which server, tenant and brand the person works in, and the keys derived from them. Plain
// synchronous helpers over the workspace settings and the selected brand.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

struct CloudContext {
  std::string server;     // the address as stored in the settings
  std::string origin;     // its checked origin
  std::string tenant_id;  // of the selected brand
  std::string brand_id;
};

// The settings' server address (defaults when nothing is stored) checked by the origin rule
// ("server.invalid_origin"), and the selected brand ("auth.brand_unavailable" when none; a read
// failure is its workspace code).
core::Result<CloudContext, CommandError> current_cloud_context(const workspace::Workspace& ws);

// The brand scope key of an origin, tenant and brand: none when the origin breaks the rule or an id
// is not 1 to 100 ASCII letters, digits, "-", ".", ":" or "_".
std::optional<std::string> build_scope_key(std::string_view origin, std::string_view tenant_id,
                                           std::string_view brand_id);
core::Result<std::string, CommandError> current_brand_scope(const workspace::Workspace& ws);
// The person's key within the selected brand; the first call for a brand moves the brand-keyed
// rows of the person's tables to it and leaves the "personal_owner:" marker.
core::Result<std::string, CommandError> personal_scope_key(const workspace::Workspace& ws);
// origin "/" tenant "/" brand.
core::Result<std::string, CommandError> session_key(const workspace::Workspace& ws);

}  // namespace studio
