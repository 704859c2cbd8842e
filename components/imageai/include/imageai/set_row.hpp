#pragma once
// One row of the image model-set listing: a catalogue set as the PC's card and the chosen hardware
// tier see it (recommended, optional or other; whether it fits the card; whether it needs an
// account with the model host), with its licences and sizes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "imageai/catalog.hpp"

namespace imageai {

struct ModelSetRow {
  std::string id, title_fa, benefit_fa;
  std::vector<std::string> tasks, models;
  std::string standing;  // "recommended", "optional" or "other"
  bool fits = false;
  bool gated = false;
  std::vector<std::string> licence_ids;  // sorted, each once
  std::vector<Licence> licences;         // the records of `licence_ids` the catalogue holds
  std::uint64_t bytes = 0;               // models and node packs
  std::uint32_t min_vram_gb = 0;
};

// The card fits when its vendor is not "none" and its memory plus 0.5 GB reaches the set's minimum.
ModelSetRow model_set_row(const Catalog& catalog, const Tier& tier, std::string_view gpu_vendor, float vram_gb,
                          const ModelSet& set);

}  // namespace imageai
