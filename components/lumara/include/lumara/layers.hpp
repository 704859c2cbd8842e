#pragma once
// A document's layer tree as a flat list in tree order (each layer before its children, a layer's
// whole subtree before its next sibling), and a layer's index path by its id.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "lumara/records.hpp"

namespace lumara {

using LayerPath = std::vector<std::size_t>;

struct LayerEntry {
  LayerPath path;              // the index in each list from the top down to the layer's own
  const Layer* layer = nullptr;  // refers into the document, which must outlive the entry
  std::size_t depth = 0;       // 0 at the top level; always path.size() - 1
};

std::vector<LayerEntry> flatten_layers(const DocumentInfo& doc);

// The path of the first layer in tree order whose id is `id`.
std::optional<LayerPath> find_layer_path(const DocumentInfo& doc, std::uint64_t id);

// The layer at `path` (top-level list, then `children` by index), or nullptr.
const Layer* layer_at(const DocumentInfo& doc, const LayerPath& path);

// The size, width and height, of a picture that goes into the layer unstretched: a smart object's
// frame where the engine tells it (a turned or perspective frame's box is larger, and of another
// shape), else the layer's bounds; none without either.
std::optional<std::array<std::int64_t, 2>> picture_frame_size(const Layer& layer);

}  // namespace lumara
