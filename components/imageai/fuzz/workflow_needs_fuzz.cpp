// A running ComfyUI's /object_info as it may come: reading it against each compiled-in workflow may
// not crash, and what it reports must hold together: one file or one missing entry per model
// slot, each chosen file among the texts ComfyUI offers for that slot, ready only when nothing is
// missing, and a graph filled from a ready workflow passes its own check.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "imageai/workflows.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool offered(const std::vector<std::string>& options, const std::string& file) {
  for (const auto& o : options)
    if (o == file) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto info = nlohmann::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), nullptr, false);
  if (info.is_discarded()) return 0;
  for (const imageai::WorkflowEntry& entry : imageai::workflow_manifests()) {
    const imageai::WorkflowNeeds needs = imageai::workflow_needs(entry, info);
    const auto& slots = entry.manifest.slots;
    check(needs.chosen.size() + needs.missing_models.size() == slots.size());
    check(needs.ready == (needs.missing_nodes.empty() && needs.missing_models.empty()));
    check(static_cast<double>(needs.need_mb) + 1.0 >= static_cast<double>(entry.manifest.vram_gb) * 1024.0);
    if (!needs.ready) {
      check(imageai::workflow_not_ready_error(needs).kind == imageai::ImageAiError::Kind::WorkflowUnavailable);
      continue;
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const std::string cls = entry.graph[slots[i].node].value("class_type", std::string());
      check(offered(imageai::combo_options(info, cls, slots[i].input), needs.chosen[i].file));
    }
    // Filled without the named inputs: either the required ones are missing (Failed), or the graph
    // passed the check that filling ends with.
    const auto filled = imageai::fill_graph(entry, info, {});
    if (filled) check(!imageai::check_graph(filled->graph, info).has_value());
  }
  return 0;
}
