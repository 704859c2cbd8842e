/*
 * Walks the layer tree of a document depth first and addresses a layer by the child indices that
 * lead to it from the top list. Such a path can be collected for the whole tree or searched by id,
 * and layer_at turns it back into a layer. The layer pointers handed out point into the
 * DocumentInfo, so they hold only while it lives and its lists stay unchanged.
 */
#include "lumara/layers.hpp"

namespace lumara {

namespace {

void walk(const std::vector<Layer>& list, LayerPath& path, std::vector<LayerEntry>& out) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    path.push_back(i);
    out.push_back(LayerEntry{path, &list[i], path.size() - 1});
    walk(list[i].children, path, out);
    path.pop_back();
  }
}

bool find(const std::vector<Layer>& list, std::uint64_t id, LayerPath& path) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    path.push_back(i);
    // On a hit the index is left on `path`, so the full way down remains when the recursion
    // unwinds.
    if (list[i].id == id || find(list[i].children, id, path)) return true;
    path.pop_back();
  }
  return false;
}

}  // namespace

std::vector<LayerEntry> flatten_layers(const DocumentInfo& doc) {
  std::vector<LayerEntry> out;
  LayerPath path;
  walk(doc.layers, path, out);
  return out;
}

std::optional<LayerPath> find_layer_path(const DocumentInfo& doc, std::uint64_t id) {
  LayerPath path;
  if (find(doc.layers, id, path)) return path;
  return std::nullopt;
}

const Layer* layer_at(const DocumentInfo& doc, const LayerPath& path) {
  const std::vector<Layer>* list = &doc.layers;
  // Stays null for an empty path, which names no layer.
  const Layer* at = nullptr;
  for (const std::size_t i : path) {
    if (i >= list->size()) return nullptr;
    at = &(*list)[i];
    list = &at->children;
  }
  return at;
}

std::optional<std::array<std::int64_t, 2>> picture_frame_size(const Layer& layer) {
  if (layer.frame_size) return layer.frame_size;
  if (layer.bounds) return std::array<std::int64_t, 2>{(*layer.bounds)[2], (*layer.bounds)[3]};
  return std::nullopt;
}

}  // namespace lumara
