/*
 * Declares what the template commands give back and how those records turn into JSON. The two
 * reading commands answer with a vector of records or a CommandError, and the pjson descriptions
 * after the namespace fix the JSON key of each described field. The keys are string literals apart
 * from the member names, so a member can be renamed without changing the JSON, while changing a
 * literal changes what the other side must send or read.
 */
#pragma once
// The template commands of the first front end that stay registered: three that only answer that
// their feature is gone, the layer tree of a layered file of the workspace, and the usable rows of
// the workspace's `templates` table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "json/describe.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"
#include "lumara/error.hpp"
#include "workspace/templates.hpp"
#include "workspace/workspace.hpp"

namespace studio {

class CommandTable;

struct FillPlaceholderRequest {
  std::string layer_name;
  std::string value;
};

// All four numbers are signed, so a layer that begins left of or above the origin fits as it is,
// for example x = -20 with width = 100.
struct LayerBounds {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const LayerBounds&, const LayerBounds&) = default;
};

// One layer of the tree. It holds no children: the tree comes back as a flat vector, and path and
// depth tell where a layer belongs.
struct LayerInfo {
  std::uint64_t id = 0;
  std::vector<std::uint64_t> path;
  std::uint64_t depth = 0;
  std::string name;
  std::string kind;  // "group", "text" or "image"
  std::string engine_kind;
  std::optional<std::string> role;  // always null
  bool visible = true;
  bool locked = false;
  std::optional<LayerBounds> bounds;
  std::optional<std::string> text;
  std::optional<std::string> font;
  friend bool operator==(const LayerInfo&, const LayerInfo&) = default;
};

// Logs "operation error <code>" at Warn under studio_lib::commands::template; the engine's code.
CommandError template_engine_error_to_ipc(const lumara::EngineError& error);

core::Result<std::vector<LayerInfo>, CommandError> get_layer_info(workspace::Workspace& ws, const AbsolutePath& psd_path);
core::Result<std::vector<workspace::TemplateRow>, CommandError> list_templates(AppHandle& app, workspace::Workspace& ws);

void register_template_commands(CommandTable& t);

}  // namespace studio

template <>
struct pjson::Describe<studio::FillPlaceholderRequest> {
  using R = studio::FillPlaceholderRequest;
  static constexpr auto desc = pjson::record<R>("FillPlaceholderRequest", pjson::Unknown::Skip,
                                                pjson::fld<&R::layer_name>("layer_name"), pjson::fld<&R::value>("value"));
};
template <>
struct pjson::Describe<studio::LayerBounds> {
  using R = studio::LayerBounds;
  static constexpr auto desc = pjson::record<R>("LayerBounds", pjson::Unknown::Skip, pjson::fld<&R::x>("x"),
                                                pjson::fld<&R::y>("y"), pjson::fld<&R::width>("width"),
                                                pjson::fld<&R::height>("height"));
};
// The four optional members, role, bounds, text and font, carry optional_default; a new
// std::optional member should be described the same way, and a new member without an entry here
// stays out of the JSON.
template <>
struct pjson::Describe<studio::LayerInfo> {
  using R = studio::LayerInfo;
  static constexpr auto desc = pjson::record<R>(
      "LayerInfo", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::path>("path"),
      pjson::fld<&R::depth>("depth"), pjson::fld<&R::name>("name"), pjson::fld<&R::kind>("kind"),
      pjson::fld<&R::engine_kind>("engine_kind"), pjson::fld<&R::role>("role", pjson::optional_default),
      pjson::fld<&R::visible>("visible"), pjson::fld<&R::locked>("locked"),
      pjson::fld<&R::bounds>("bounds", pjson::optional_default), pjson::fld<&R::text>("text", pjson::optional_default),
      pjson::fld<&R::font>("font", pjson::optional_default));
};
// Describes a type of the workspace namespace. A second specialisation for TemplateRow in the same
// source file would be a redefinition, so code that needs this one includes this header.
template <>
struct pjson::Describe<workspace::TemplateRow> {
  using R = workspace::TemplateRow;
  static constexpr auto desc = pjson::record<R>(
      "TemplateRow", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::name>("name"),
      pjson::fld<&R::category>("category"), pjson::fld<&R::thumbnail_url>("thumbnail_url", pjson::optional_default),
      pjson::fld<&R::psd_path>("psd_path"), pjson::fld<&R::manifest>("manifest", pjson::optional_default),
      pjson::fld<&R::cached_at>("cached_at"), pjson::fld<&R::status>("status"),
      pjson::fld<&R::server_origin>("server_origin"));
};
