#include "imageai/set_row.hpp"

#include <algorithm>

namespace imageai {

ModelSetRow model_set_row(const Catalog& catalog, const Tier& tier, std::string_view gpu_vendor, float vram_gb,
                          const ModelSet& set) {
  ModelSetRow row;
  row.id = set.id;
  row.title_fa = set.title_fa;
  row.benefit_fa = set.benefit_fa;
  row.tasks = set.tasks;
  row.models = set.models;
  auto listed = [&](const std::vector<std::string>& ids) { return std::find(ids.begin(), ids.end(), set.id) != ids.end(); };
  row.standing = listed(tier.recommended) ? "recommended" : listed(tier.optional) ? "optional" : "other";
  row.fits = gpu_vendor != "none" && static_cast<double>(vram_gb) + 0.5 >= static_cast<double>(set.min_vram_gb);
  row.gated = std::any_of(set.models.begin(), set.models.end(), [&](const std::string& id) {
    const Model* m = find_model(catalog, id);
    return m != nullptr && m->gated;
  });
  row.licence_ids = set_licence_ids(catalog, set);
  for (const std::string& id : row.licence_ids)
    if (auto it = catalog.licences.find(id); it != catalog.licences.end()) row.licences.push_back(it->second);
  row.bytes = set_download_bytes(catalog, set);
  row.min_vram_gb = set.min_vram_gb;
  return row;
}

}  // namespace imageai
