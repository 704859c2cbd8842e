// The workflows compiled in, their check against what a running ComfyUI offers and the filling of
// their graphs.
#include "imageai/workflows.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "core/text.hpp"
#include "json/value.hpp"

namespace imageai {

// The compiled-in (manifest, graph) texts, generated from src/workflows/.
struct WorkflowTexts {
  std::string_view manifest;
  std::string_view graph;
};
std::vector<WorkflowTexts> workflow_texts();

namespace {

using Kind = ImageAiError::Kind;
using nlohmann::json;

core::Unexpected<ImageAiError> fail(Kind k) { return core::unexpected(ImageAiError::of(k)); }

[[noreturn]] void stop(const char* message) {
  std::fprintf(stderr, "%s\n", message);
  std::abort();
}

const json* member(const json& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(name);
  return it == v.end() ? nullptr : &*it;
}

std::string class_of(const json& graph, std::string_view node) {
  const json* n = member(graph, node);
  const json* c = n != nullptr ? member(*n, "class_type") : nullptr;
  return c != nullptr && c->is_string() ? c->get<std::string>() : std::string();
}

bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// GB to MiB, rounded half away from zero; negative or not a number is 0, too large the largest.
std::uint64_t gb_to_mib(double gb) {
  const double mib = std::round(gb * 1024.0);
  if (!(mib > 0)) return 0;
  if (mib >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(mib);
}

ImageAiError unavailable(std::string missing) { return ImageAiError::workflow_unavailable(std::move(missing)); }

}  // namespace

ImageAiError workflow_not_ready_error(const WorkflowNeeds& needs) {
  if (!needs.missing_nodes.empty()) return unavailable(needs.missing_nodes.front());
  const MissingModel& m = needs.missing_models.front();
  std::string ids;
  for (const auto& id : m.any_of) ids += (ids.empty() ? "" : " | ") + id;
  return unavailable(m.folder + " (" + ids + ")");
}

core::Result<Manifest, pjson::JsonError> parse_manifest(std::string_view text) {
  return pjson::from_text<Manifest>(text, pjson::Mode::Bytes);
}

const std::vector<WorkflowEntry>& workflow_manifests() {
  static std::once_flag once;
  static std::vector<WorkflowEntry>* entries = nullptr;
  std::call_once(once, [] {
    auto* loaded = new std::vector<WorkflowEntry>();
    for (const WorkflowTexts& t : workflow_texts()) {
      auto manifest = parse_manifest(t.manifest);
      if (!manifest) stop("a manifest is valid");
      auto graph = pjson::parse_value(t.graph);
      if (!graph || !graph->is_object()) stop("a graph is valid");
      loaded->push_back({std::move(*manifest), std::move(*graph)});
    }
    entries = loaded;
  });
  return *entries;
}

const WorkflowEntry* find_workflow(std::string_view id) {
  for (const WorkflowEntry& e : workflow_manifests())
    if (e.manifest.id == id) return &e;
  return nullptr;
}

std::vector<std::string> combo_options(const json& object_info, std::string_view node_class, std::string_view input) {
  std::vector<std::string> out;
  const json* cls = member(object_info, node_class);
  const json* inputs = cls != nullptr ? member(*cls, "input") : nullptr;
  if (inputs == nullptr) return out;
  const json* spec = nullptr;
  for (const char* group : {"required", "optional"}) {
    const json* g = member(*inputs, group);
    if (g != nullptr && (spec = member(*g, input)) != nullptr) break;
  }
  if (spec == nullptr || !spec->is_array() || spec->empty()) return out;
  const json& first = spec->front();
  const json* list = nullptr;
  if (first.is_string() && first.get_ref<const std::string&>() == "COMBO") {
    if (spec->size() > 1) list = member((*spec)[1], "options");
  } else if (first.is_array()) {
    list = &first;
  }
  if (list == nullptr || !list->is_array()) return out;
  for (const json& v : *list)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

WorkflowNeeds workflow_needs(const WorkflowEntry& entry, const json& object_info, const Catalog& catalog) {
  WorkflowNeeds needs;
  for (const std::string& cls : entry.manifest.nodes)
    if (member(object_info, cls) == nullptr) needs.missing_nodes.push_back(cls);
  double need_gb = entry.manifest.vram_gb;
  for (const WorkflowSlot& slot : entry.manifest.slots) {
    const std::vector<std::string> options = combo_options(object_info, class_of(entry.graph, slot.node), slot.input);
    bool filled = false;
    for (const std::string& id : slot.any_of) {
      const Model* model = find_model(catalog, id);
      if (model == nullptr || options.empty() || !contains(options, model->file)) continue;
      needs.chosen.push_back({model->file, id});
      need_gb = std::max(need_gb, static_cast<double>(model->vram_gb));
      filled = true;
      break;
    }
    if (!filled)
      for (const std::string& file : slot.also_files)
        if (contains(options, file)) {
          needs.chosen.push_back({file, std::nullopt});
          filled = true;
          break;
        }
    if (!filled) needs.missing_models.push_back({slot.folder, slot.any_of});
  }
  needs.need_mb = gb_to_mib(need_gb);
  needs.ready = needs.missing_nodes.empty() && needs.missing_models.empty();
  return needs;
}

std::optional<std::string> check_graph(const json& graph, const json& object_info) {
  if (!graph.is_object()) return std::string("workflow");
  // The tree keeps keys in byte order: "1", "10", "11", "2", ...
  for (auto it = graph.begin(); it != graph.end(); ++it) {
    const std::string cls = class_of(graph, it.key());
    if (member(object_info, cls) == nullptr) return cls;
    const json* inputs = member(it.value(), "inputs");
    if (inputs == nullptr || !inputs->is_object() || cls == "LoadImage") continue;
    for (auto in = inputs->begin(); in != inputs->end(); ++in) {
      if (!in.value().is_string()) continue;
      const auto options = combo_options(object_info, cls, in.key());
      if (!options.empty() && !contains(options, in.value().get_ref<const std::string&>()))
        return cls + "." + in.key() + "=" + in.value().get<std::string>();
    }
  }
  return std::nullopt;
}

ImageAiResult<FilledGraph> fill_graph(const WorkflowEntry& entry, const json& object_info, const NamedInputs& inputs,
                                      const Catalog& catalog) {
  const WorkflowNeeds needs = workflow_needs(entry, object_info, catalog);
  if (!needs.ready) return core::unexpected(workflow_not_ready_error(needs));
  json graph = entry.graph;
  for (std::size_t i = 0; i < entry.manifest.slots.size(); ++i) {
    const WorkflowSlot& slot = entry.manifest.slots[i];
    graph[slot.node]["inputs"][slot.input] = needs.chosen[i].file;
  }
  if (const json* required = member(entry.manifest.inputs, "required"); required != nullptr && required->is_array())
    for (const json& name : *required)
      if (name.is_string() && !inputs.contains(name.get<std::string>())) return fail(Kind::Failed);
  for (const auto& [name, value] : inputs) {
    auto binding = entry.manifest.bindings.find(name);
    if (binding == entry.manifest.bindings.end()) return fail(Kind::Failed);
    constexpr std::string_view kInputs = ".inputs.";
    const std::string& path = binding->second;
    const auto cut = path.find(kInputs);
    if (cut == std::string::npos) return fail(Kind::Failed);
    const std::string node = path.substr(0, cut);
    std::string input = path.substr(cut + kInputs.size());
    if (const auto again = input.find(kInputs); again != std::string::npos) input.resize(again);
    graph[node]["inputs"][input] = value;
  }
  if (auto problem = check_graph(graph, object_info)) return core::unexpected(unavailable(std::move(*problem)));
  return FilledGraph{std::move(graph), needs.need_mb};
}

}  // namespace imageai
