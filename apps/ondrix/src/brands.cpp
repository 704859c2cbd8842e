/*
 * Answers the brands resource from the workspace, read anew for each request: the stored brands
 * and the selected id become one JSON object, which travels as serialised text inside the resource
 * reply. The list entry is fixed and touches no workspace.
 */
#include "json/value.hpp"
#include "ondrix.hpp"
#include "records/signin.hpp"
#include "workspace/selected_brand.hpp"
#include "workspace/settings.hpp"

namespace ondrix {

using json = nlohmann::json;

json brands_resource(const workspace::Workspace& ws) {
  json brands = json::array();
  // A failed read and a setting never stored both leave the array empty, so the reply keeps its
  // shape.
  auto stored = workspace::get_setting<std::vector<studio::Brand>>(ws, studio::kBrandsKey);
  if (stored && *stored) {
    for (const studio::Brand& b : **stored)
      brands.push_back(json{{"id", b.id}, {"name", b.name}, {"organisation", b.tenant_name}});
  }
  json selected = nullptr;
  if (auto brand = workspace::read_selected_brand(ws); brand && *brand) selected = (*brand)->brand_id;
  return json{{"brands", std::move(brands)}, {"selected", std::move(selected)}};
}

json brands_resource_entry() {
  return json{
      {"description", "The brands a tool call may name with `brand`, and the selected one."},
      {"mimeType", "application/json"},
      {"name", "brands"},
      {"title", "برند‌های من"},
      {"uri", kBrandsUri},
  };
}

json read_brands_resource(const workspace::Workspace& ws) {
  return json{{"contents", json::array({json{{"mimeType", "application/json"},
                                             {"text", pjson::value_to_text(brands_resource(ws))},
                                             {"uri", kBrandsUri}}})}};
}

}  // namespace ondrix
