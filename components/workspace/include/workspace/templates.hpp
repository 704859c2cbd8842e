#pragma once
// The read side of the old `templates` table, which nothing in the studio writes any more.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "workspace/workspace.hpp"

namespace workspace {

struct TemplateRow {
  std::string id{};
  std::string name{};
  std::string category{};
  std::optional<std::string> thumbnail_url{};
  std::string psd_path{};
  std::optional<nlohmann::json> manifest{};
  std::uint64_t cached_at = 0;
  std::string status{};
  std::string server_origin{};
};

// Every row, or those whose status equals `status` exactly; newest `cached_at` first, then by id.
// A manifest that is not valid JSON fails the whole listing with Data.
WsResult<std::vector<TemplateRow>> list_template_rows(const Workspace& ws, std::optional<std::string_view> status);

}  // namespace workspace
