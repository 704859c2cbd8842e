#pragma once
// The cloud command call (settings, selected brand and stored token into an opened session) and
// the person's access on the selected brand with its 300-second cache.

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "lib/studio_secrets.hpp"
#include "pelmora/client.hpp"
#include "records/account_records.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The opened session of the selected brand; it confirms the token with "/api/session" first.
core::Result<pelmora::CloudClient, CommandError> cloud_call(const workspace::Workspace& ws, const Secrets& secrets);
// While one lives on a thread, the sessions opened there by cloud_call mark every request as made
// by the assistant (its steps call the commands' bodies).
class AssistantCallScope {
 public:
  AssistantCallScope();
  ~AssistantCallScope();
  AssistantCallScope(const AssistantCallScope&) = delete;
  AssistantCallScope& operator=(const AssistantCallScope&) = delete;

 private:
  bool before_;
};

// The same, with every request marked as made by the assistant.
core::Result<pelmora::CloudClient, CommandError> cloud_call_as_assistant(const workspace::Workspace& ws,
                                                                         const Secrets& secrets);

// Fetches and caches the access of the selected brand's tenant; never fails (the view carries the
// error code and the entry stored before).
BrandAccessView access_refresh_body(const workspace::Workspace& ws, const Secrets& secrets);
// The permissions of the selected brand: from a cache entry at most 300 s old, else refreshed
// (a stale entry survives a failed refresh); none when no access is known.
std::optional<std::vector<std::string>> current_access(const workspace::Workspace& ws, const Secrets& secrets);
// The cached access of the selected brand, whatever its age; none when nothing is stored.
std::optional<Access> load_brand_access(const workspace::Workspace& ws);
// "viewer", "editor" or "owner" by the cached level; empty when unknown.
std::string current_brand_role(const workspace::Workspace& ws);
bool has_permission(const workspace::Workspace& ws, std::string_view permission);

// The stored access view of the selected brand; refreshed when none is stored.
BrandAccessView access_view(workspace::Workspace& ws, Secrets& secrets);

}  // namespace studio
