/*
 * Gathers what is known about a ComfyUI into one value that is written as JSON for the page. The
 * nesting runs from the view to a workflow, to a folder with missing models, to the model files
 * offered for it. What is found in the folder and what a running server reports are kept in
 * separate members, so they may differ. The inner records can be compared with ==, but the whole
 * view declares no equality.
 */
#pragma once
// What the ComfyUI page shows: the chosen ComfyUI, the server that answers, the workflows it can
// run and the model files each still lacks, and the warnings about it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "imageai/discovery.hpp"
#include "json/engine.hpp"

namespace studio {

struct ComfyModelChoice {
  std::string id;
  std::string file;
  std::uint64_t bytes = 0;
  std::string licence;
  friend bool operator==(const ComfyModelChoice&, const ComfyModelChoice&) = default;
};

struct ComfyMissingModels {
  std::string folder;
  std::vector<ComfyModelChoice> choices;
  friend bool operator==(const ComfyMissingModels&, const ComfyMissingModels&) = default;
};

struct ComfyWorkflowState {
  std::string id;
  std::string title_fa;
  std::string purpose;
  // A stored flag, not worked out from the two lists below, so the code that fills the record has
  // to keep all three in agreement.
  bool ready = false;
  std::vector<std::string> missing_nodes;
  std::vector<ComfyMissingModels> missing;
  friend bool operator==(const ComfyWorkflowState&, const ComfyWorkflowState&) = default;
};

struct ComfyView {
  std::string mode = "none";
  std::optional<std::string> layout;
  std::optional<std::string> comfy_dir;
  // Kept apart from live_version: a folder may have a version while no server is running, and then
  // only this one is set.
  std::optional<std::string> version;
  bool python = false;
  std::string running = "stopped";  // "studio", "external", "stopped"
  // None is the value for no known port; 0 is not used as a mark for it by the type.
  std::optional<std::uint16_t> port;
  std::optional<std::string> live_version;
  // False until set, which lets a reader tell "the server was not asked" from "it was asked and
  // lacks something".
  bool checked_live = false;
  std::vector<ComfyWorkflowState> workflows;
  std::vector<imageai::ComfyModelFile> models;
  std::vector<std::string> warnings_fa;
  std::optional<std::string> previous;
  bool community_mcp = false;
  std::vector<std::string> foreign_nodes;
  bool broken = false;
  bool repairable = false;
};

}  // namespace studio

template <>
struct pjson::Describe<studio::ComfyModelChoice> {
  using R = studio::ComfyModelChoice;
  static constexpr auto desc =
      pjson::record<R>("ComfyModelChoice", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::file>("file"),
                       pjson::fld<&R::bytes>("bytes"), pjson::fld<&R::licence>("licence"));
};

template <>
struct pjson::Describe<studio::ComfyMissingModels> {
  using R = studio::ComfyMissingModels;
  // The missing files are grouped by folder, so a workflow lacking files in two folders has two
  // such entries, each with its own choices.
  static constexpr auto desc = pjson::record<R>("ComfyMissingModels", pjson::Unknown::Skip,
                                                pjson::fld<&R::folder>("folder"), pjson::fld<&R::choices>("choices"));
};

template <>
struct pjson::Describe<studio::ComfyWorkflowState> {
  using R = studio::ComfyWorkflowState;
  static constexpr auto desc = pjson::record<R>(
      "ComfyWorkflowState", pjson::Unknown::Skip, pjson::fld<&R::id>("id"), pjson::fld<&R::title_fa>("title_fa"),
      pjson::fld<&R::purpose>("purpose"), pjson::fld<&R::ready>("ready"),
      pjson::fld<&R::missing_nodes>("missing_nodes"), pjson::fld<&R::missing>("missing"));
};

template <>
struct pjson::Describe<studio::ComfyView> {
  using R = studio::ComfyView;
  // The optional members have no optional_default or skip option, so their keys stay in the JSON
  // with null when there is no value. A member added to the struct does not reach the page until
  // it is also listed here.
  static constexpr auto desc = pjson::record<R>(
      "ComfyView", pjson::Unknown::Skip, pjson::fld<&R::mode>("mode"), pjson::fld<&R::layout>("layout"),
      pjson::fld<&R::comfy_dir>("comfy_dir"), pjson::fld<&R::version>("version"), pjson::fld<&R::python>("python"),
      pjson::fld<&R::running>("running"), pjson::fld<&R::port>("port"), pjson::fld<&R::live_version>("live_version"),
      pjson::fld<&R::checked_live>("checked_live"), pjson::fld<&R::workflows>("workflows"),
      pjson::fld<&R::models>("models"), pjson::fld<&R::warnings_fa>("warnings_fa"),
      pjson::fld<&R::previous>("previous"), pjson::fld<&R::community_mcp>("community_mcp"),
      pjson::fld<&R::foreign_nodes>("foreign_nodes"), pjson::fld<&R::broken>("broken"),
      pjson::fld<&R::repairable>("repairable"));
};
