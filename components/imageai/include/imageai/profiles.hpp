#pragma once
// The prompt profiles of the image models: one per model family, recognised by a model name or a
// ComfyUI workflow id, with the prompt's length cap, the family's way of editing part of a picture
// and its prompt-writing rules. The document is compiled in and read once.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "imageai/engine.hpp"
#include "json/engine.hpp"

namespace imageai {

struct ModelProfile {
  std::string id;
  std::string title;
  std::vector<std::string> match;      // lower-case fragments of model names
  std::vector<std::string> workflows;  // workflow ids whose prompts follow this profile
  std::string language;
  std::string style;
  std::uint64_t max_chars = 0;
  bool negative = false;
  EditKind edit = EditKind::None;
  std::vector<std::string> guide;
  friend bool operator==(const ModelProfile&, const ModelProfile&) = default;
};

// The document's root.
struct ImageModels {
  std::string schema;
  std::uint32_t version = 0;
  std::string default_id;
  std::vector<ModelProfile> profiles;
};

inline constexpr std::string_view kImageModelsSchema = "pelmora.image-models/1";

// The compiled-in document's text.
std::string_view image_models_text();

// Reads a document strictly: every member required, no other member, values of their types, only
// white space after the root. The error names the member at fault, the line and the column.
core::Result<ImageModels, pjson::JsonError> parse_image_models(std::string_view text);

// The compiled-in document, read on first use; a document that does not read, carries another
// schema or has no default profile stops the program.
const ImageModels& image_models();
const std::vector<ModelProfile>& all_profiles();
const ModelProfile& default_profile();

// The first profile, in document order, one of whose match words occurs in the model name
// lower-cased; the default profile when none does.
const ModelProfile& profile_for_model(std::string_view model);
// The first profile listing exactly this workflow id; the default profile when none does.
const ModelProfile& profile_for_workflow(std::string_view workflow);
// The profile with this id; the default profile when none has it.
const ModelProfile& profile_by_id(std::string_view id);

// Where the picture work of an image target runs.
enum class TargetPlace : std::uint8_t { Cloud, ThisPc, None };

// The image model a prompt is written for.
struct ImageTarget {
  TargetPlace place = TargetPlace::None;
  std::string provider;
  std::string model;
  std::string profile;
  std::string title;
  EditKind edit = EditKind::None;
  std::uint64_t max_chars = 0;
  friend bool operator==(const ImageTarget&, const ImageTarget&) = default;
};

// The profile of a target: on this PC the workflow lookup first and, when it gives the default
// profile, the model-name lookup on the same identifier; elsewhere the model-name lookup.
const ModelProfile& profile_for_target(TargetPlace place, std::string_view model);
// The target of a place, provider and model with its profile's members.
ImageTarget make_image_target(TargetPlace place, std::string provider, std::string model);

}  // namespace imageai

template <>
struct pjson::Describe<imageai::ModelProfile> {
  using R = imageai::ModelProfile;
  static constexpr auto desc = pjson::record<R>(
      "ModelProfile", pjson::Unknown::Deny, pjson::fld<&R::id>("id"), pjson::fld<&R::title>("title"),
      pjson::fld<&R::match>("match"), pjson::fld<&R::workflows>("workflows"), pjson::fld<&R::language>("language"),
      pjson::fld<&R::style>("style"), pjson::fld<&R::max_chars>("max_chars"), pjson::fld<&R::negative>("negative"),
      pjson::fld<&R::edit>("edit"), pjson::fld<&R::guide>("guide"));
};

template <>
struct pjson::Describe<imageai::ImageModels> {
  using R = imageai::ImageModels;
  static constexpr auto desc =
      pjson::record<R>("Contract", pjson::Unknown::Deny, pjson::fld<&R::schema>("schema"),
                       pjson::fld<&R::version>("version"), pjson::fld<&R::default_id>("default"),
                       pjson::fld<&R::profiles>("profiles"));
};

template <>
struct pjson::DescribeEnum<imageai::TargetPlace> {
  static constexpr auto desc =
      pjson::enumeration<imageai::TargetPlace>("TargetPlace", "cloud", "this_pc", "none");
};

template <>
struct pjson::Describe<imageai::ImageTarget> {
  using R = imageai::ImageTarget;
  static constexpr auto desc = pjson::record<R>(
      "ImageTarget", pjson::Unknown::Skip, pjson::fld<&R::place>("place"), pjson::fld<&R::provider>("provider"),
      pjson::fld<&R::model>("model"), pjson::fld<&R::profile>("profile"), pjson::fld<&R::title>("title"),
      pjson::fld<&R::edit>("edit"), pjson::fld<&R::max_chars>("max_chars"));
};
