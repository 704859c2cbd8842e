#pragma once
// The eight ComfyUI workflows compiled into the program (a manifest and a prompt graph each), their
// check against what a running ComfyUI offers, the filling of a graph with the chosen model files
// and the caller's named inputs, and the six picture operations of the ComfyUI engine.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "imageai/catalog.hpp"
#include "imageai/comfy.hpp"
#include "imageai/engine.hpp"
#include "json/engine.hpp"

namespace imageai {

inline constexpr std::string_view kWorkflowManifestSchema = "pelmora.workflow-manifest/2";
// Appended to every prompt the ComfyUI and cloud engines send.
inline constexpr std::string_view kPromptSuffix = ", no text, no letters, no logo, no watermark";

struct WorkflowOutput {
  std::string node, kind;
};

struct WorkflowSlot {
  std::string node, input, folder;
  std::vector<std::string> any_of;      // catalogue model ids, the preferred first
  std::vector<std::string> also_files;  // plain file names accepted when no catalogue model is offered
};

struct Manifest {
  std::string schema, id;
  std::uint32_t version = 0;
  std::string purpose, title_fa;
  std::vector<std::string> tags;
  std::string family, comfyui_min;
  nlohmann::json inputs;  // a JSON Schema of the named inputs; only its "required" list is applied
  std::map<std::string, std::string> bindings;  // named input → "<node>.inputs.<input>"
  std::vector<WorkflowOutput> outputs;
  std::vector<WorkflowSlot> slots;
  std::vector<std::string> nodes;  // every node class the graph uses
  float vram_gb = 0;
  float est_seconds = 0;
  std::string notes;
};

struct WorkflowEntry {
  Manifest manifest;
  nlohmann::json graph;  // node id → {"class_type", "inputs"}
};

struct ChosenFile {
  std::string file;
  std::optional<std::string> model;  // none for a plain file of also_files
  friend bool operator==(const ChosenFile&, const ChosenFile&) = default;
};

struct MissingModel {
  std::string folder;
  std::vector<std::string> any_of;
  friend bool operator==(const MissingModel&, const MissingModel&) = default;
};

struct WorkflowNeeds {
  std::vector<std::string> missing_nodes;
  std::vector<MissingModel> missing_models;
  std::vector<ChosenFile> chosen;
  std::uint64_t need_mb = 0;
  bool ready = false;
};

// Named inputs in ascending key order; uploads as (input name, picture bytes) in order.
using NamedInputs = std::map<std::string, nlohmann::json>;
using Uploads = std::vector<std::pair<std::string, std::string>>;

struct FilledGraph {
  nlohmann::json graph;
  std::uint64_t need_mb = 0;
};

// The eight workflows in their fixed order, read on first use (a text that does not read stops the
// program).
const std::vector<WorkflowEntry>& workflow_manifests();
const WorkflowEntry* find_workflow(std::string_view id);
// Reads one manifest text strictly (every key required, no other key, none twice).
core::Result<Manifest, pjson::JsonError> parse_manifest(std::string_view text);

// The texts ComfyUI allows for a node class's input ("required" first, then "optional"): the list
// itself or the "options" of a ["COMBO", {...}] specification; none otherwise.
std::vector<std::string> combo_options(const nlohmann::json& object_info, std::string_view node_class,
                                       std::string_view input);
// The workflow against a running ComfyUI's /object_info: missing node classes, the file chosen for
// each model slot (catalogue models first, then plain files) and the card memory needed.
WorkflowNeeds workflow_needs(const WorkflowEntry& entry, const nlohmann::json& object_info,
                             const Catalog& catalog = image_engines_catalog());
// The graph to queue: slots and named inputs written into a copy, then checked.
ImageAiResult<FilledGraph> fill_graph(const WorkflowEntry& entry, const nlohmann::json& object_info,
                                      const NamedInputs& inputs, const Catalog& catalog = image_engines_catalog());
// The error of a workflow that is not ready: `WorkflowUnavailable` with its first missing node
// class, else its first slot without a file as "folder (id | id)".
ImageAiError workflow_not_ready_error(const WorkflowNeeds& needs);
// The first problem of a filled graph against /object_info ("workflow", a class name, or
// "Class.input=value"), or none.
std::optional<std::string> check_graph(const nlohmann::json& graph, const nlohmann::json& object_info);

// Checks the workflow, the card's free memory, uploads the pictures, fills and runs the graph.
ImageAiResult<std::string> run_workflow(const ComfyClient& client, std::string_view id, NamedInputs inputs,
                                        const Uploads& uploads);
bool workflow_ready(const ComfyClient& client, std::string_view id);
// What ComfyUI on this PC can do now: "comfy-local", "this_pc", the cut-out, generation and mask
// editing workflows that are ready, and the free card memory when it can be read.
ImageAiResult<EngineStatus> comfy_engine_status(const ComfyClient& client);

// The picture operations (their callers check prompts, sizes and pictures first, except where
// noted).
ImageAiResult<std::string> comfy_generate(const ComfyClient& client, const GenerateRequest& request);
ImageAiResult<std::string> comfy_edit(const ComfyClient& client, const EditRequest& request);
// Checks the prompt, the sizes (256 to 2048) and the picture (1 byte to 25 MiB) itself.
ImageAiResult<std::string> comfy_edit_reference(const ComfyClient& client, std::string_view picture,
                                                std::string_view prompt, std::uint64_t seed, std::uint32_t width,
                                                std::uint32_t height);
// Checks the prompt, the sizes and that the paddings add up itself.
ImageAiResult<std::string> comfy_outpaint(const ComfyClient& client, const OutpaintRequest& request);
ImageAiResult<std::string> comfy_upscale(const ComfyClient& client, std::string_view picture);
ImageAiResult<std::string> comfy_cutout(const ComfyClient& client, std::string_view picture);

// The prompt as sent: trimmed of white space, then the suffix.
std::string prompt_with_suffix(std::string_view prompt);

}  // namespace imageai

template <>
struct pjson::Describe<imageai::WorkflowOutput> {
  using R = imageai::WorkflowOutput;
  static constexpr auto desc =
      pjson::record<R>("Output", pjson::Unknown::Deny, pjson::fld<&R::node>("node"), pjson::fld<&R::kind>("kind"));
};

template <>
struct pjson::Describe<imageai::WorkflowSlot> {
  using R = imageai::WorkflowSlot;
  static constexpr auto desc = pjson::record<R>(
      "Slot", pjson::Unknown::Deny, pjson::fld<&R::node>("node"), pjson::fld<&R::input>("input"),
      pjson::fld<&R::folder>("folder"), pjson::fld<&R::any_of>("any_of"), pjson::fld<&R::also_files>("also_files"));
};

template <>
struct pjson::Describe<imageai::Manifest> {
  using R = imageai::Manifest;
  static constexpr auto desc = pjson::record<R>(
      "Manifest", pjson::Unknown::Deny, pjson::fld<&R::schema>("schema"), pjson::fld<&R::id>("id"),
      pjson::fld<&R::version>("version"), pjson::fld<&R::purpose>("purpose"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::tags>("tags"), pjson::fld<&R::family>("family"), pjson::fld<&R::comfyui_min>("comfyui_min"),
      pjson::fld<&R::inputs>("inputs"), pjson::fld<&R::bindings>("bindings"), pjson::fld<&R::outputs>("outputs"),
      pjson::fld<&R::slots>("slots"), pjson::fld<&R::nodes>("nodes"), pjson::fld<&R::vram_gb>("vram_gb"),
      pjson::fld<&R::est_seconds>("est_seconds"), pjson::fld<&R::notes>("notes"));
};
