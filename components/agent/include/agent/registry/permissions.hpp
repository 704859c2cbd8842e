#pragma once
// The permissions each tool needs on the selected brand, keyed by tool name: always "assistant.use",
// and the permissions of the group the tool's row of the tool table names. The planner's
// registry, the executor's check before every step and ondrix's tool list all ask tool_allowed.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

struct PermissionGroup {
  std::span<const std::string_view> needs;  // "assistant.use" first
  std::span<const std::string_view> tools;
};

inline constexpr std::size_t kPermissionGroups = 15;
extern const std::array<PermissionGroup, kPermissionGroups> kToolPermissions;

// The permissions the named tool needs; none for a name without a row.
std::optional<std::span<const std::string_view>> tool_permissions(std::string_view name) noexcept;

// True when the tool has a row, the person's permissions are known (not none) and hold every
// permission the row names.
bool tool_allowed(std::string_view name, const std::optional<std::vector<std::string>>& permissions);

}  // namespace agent
