#pragma once
// Where each picture task runs: the person's stored choice per task ("image_engine_choice"), the
// facts of this moment (ComfyUI and its ready workflows, the cut-out model, the cloud's image
// models) and the route rule that turns the two into one engine per task. Nothing is cached: every
// call reads the settings afresh. Every call here is blocking.

#include <optional>
#include <string>
#include <vector>

#include "json/describe.hpp"
#include "lib/codec.hpp"
#include "records/engine_choice.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::string_view kEngineChoiceKey = "image_engine_choice";

// The local workflows that make each task ready on ComfyUI.
inline constexpr std::string_view kGenerateWorkflow = "txt2img.zimage.v1";
inline constexpr std::string_view kEditWorkflow = "inpaint.zimage.v1";
inline constexpr std::string_view kEditUnionWorkflow = "inpaint.zimage-union.v1";
inline constexpr std::string_view kCutoutWorkflow = "cutout.birefnet.v1";

// What the route rule decides on, gathered fresh for each decision.
struct EngineFacts {
  std::vector<std::string> workflows;  // ready ComfyUI workflows; empty without ComfyUI
  bool onnx_cutout = false;            // the cut-out model on this PC is on and ready
  bool comfy_known = false;            // a ComfyUI installation is configured
  bool dev_local = false;              // the developer asks for local models
  bool cloud_generate = false;         // the cloud provider has a generate model
  bool cloud_edit = false;             // ... an edit model (which also cuts out)
};

enum class Engine : std::uint8_t { Onnx, Comfy, Cloud, None };

struct Leg {
  Engine engine = Engine::None;
  bool fallback = false;  // runs on ComfyUI with a cloud engine behind it
  bool ready = false;     // the engine can do the task now
  friend bool operator==(const Leg&, const Leg&) = default;
};

struct Route {
  Leg generate, edit, cutout;
  friend bool operator==(const Route&, const Route&) = default;
};

struct RouteView {
  EngineChoice choice;
  Route route;
  bool comfy_known = false;
  bool onnx_cutout = false;
  bool cloud_generate = false;
  bool cloud_edit = false;
};

struct CloudImageProvider {
  std::string name;
  std::string endpoint;  // normalised
  std::optional<std::string> generate_model;
  std::optional<std::string> edit_model;
};

// The stored choice; all "auto" when absent or unreadable.
EngineChoice load_engine_choice(const workspace::Workspace& ws);
// The provider of the first cloud candidates of picture edits and generation, with its models.
std::optional<CloudImageProvider> cloud_image_provider(const workspace::Workspace& ws);
EngineFacts gather_engine_facts(const workspace::Workspace& ws);
// The route rule: pure.
Route resolve_image_routes(const EngineChoice& choice, const EngineFacts& facts);
Route current_image_routes(const workspace::Workspace& ws);
RouteView route_view_of(const EngineChoice& choice, const EngineFacts& facts);
RouteView image_route_view(const workspace::Workspace& ws);
// At least one task runs on ComfyUI or the cut-out model of this PC.
bool any_image_task_on_this_pc(const workspace::Workspace& ws);
// Stores the choice and answers the view computed from it; a store failure is its workspace code.
core::Result<RouteView, CommandError> save_engine_choice(const workspace::Workspace& ws, const EngineChoice& choice);

}  // namespace studio

template <>
struct pjson::DescribeEnum<studio::Engine> {
  static constexpr auto desc = pjson::enumeration<studio::Engine>("Engine", "onnx", "comfy", "cloud", "none");
};
template <>
struct pjson::Describe<studio::Leg> {
  using R = studio::Leg;
  static constexpr auto desc = pjson::record<R>("Leg", pjson::Unknown::Skip, pjson::fld<&R::engine>("engine"),
                                                pjson::fld<&R::fallback>("fallback"), pjson::fld<&R::ready>("ready"));
};
template <>
struct pjson::Describe<studio::Route> {
  using R = studio::Route;
  static constexpr auto desc = pjson::record<R>("Route", pjson::Unknown::Skip, pjson::fld<&R::generate>("generate"),
                                                pjson::fld<&R::edit>("edit"), pjson::fld<&R::cutout>("cutout"));
};
template <>
struct pjson::Describe<studio::RouteView> {
  using R = studio::RouteView;
  static constexpr auto desc = pjson::record<R>(
      "RouteView", pjson::Unknown::Skip, pjson::fld<&R::choice>("choice"), pjson::fld<&R::route>("route"),
      pjson::fld<&R::comfy_known>("comfy_known"), pjson::fld<&R::onnx_cutout>("onnx_cutout"),
      pjson::fld<&R::cloud_generate>("cloud_generate"), pjson::fld<&R::cloud_edit>("cloud_edit"));
};
