#pragma once
// The template fill: a new project of an installed template, its photo slots filled (the product
// cut out of the photo where a slot asks for it), its text slots set from the caller's texts, the
// brand's name and contact, stored as one edit and exported for a network and format. Shared by
// the fill command, a photo-studio picture put into a template, the assistant and the catalogue.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "context/templates/template_projects.hpp"
#include "imageai/engine.hpp"
#include "models/host.hpp"

namespace studio {

struct FillRequest {
  std::string template_id;
  std::optional<std::string> folder;
  std::optional<std::string> rel_path;
  std::map<std::string, std::string> texts;
  std::optional<std::string> brief;
  std::string network;
  std::string format;
  bool consent = false;
};

// What a fill tells its caller while it works.
struct CutoutStarted {
  std::string engine;
  std::size_t position = 0;  // 1-based among the photos chosen for a cut-out
  std::size_t count = 0;
};
struct CutoutSkipped {
  std::string code;  // the "imageai." code of the failure
};
using FillNotice = std::variant<CutoutStarted, CutoutSkipped>;

class FillReporter {
 public:
  virtual ~FillReporter() = default;
  virtual void report(const FillNotice& notice) = 0;
};

struct FillPhoto {
  std::string folder;
  std::string rel_path;
};

struct FillInputs {
  std::string template_id;
  std::vector<std::string> brand_colors;
  std::string title;
  std::vector<FillPhoto> photos;
  std::optional<std::filesystem::path> made_picture;
  std::map<std::string, std::string> texts;  // by slot id or by role
  std::string network;
  std::string format;
  imageai::ImageEngine* cutout = nullptr;  // none: no cut-outs
  FillReporter* reporter = nullptr;        // none: a cut-out failure ends the fill
};

struct FillResult {
  TemplateProjectView view;
  ProjectExport exported;
};

// The text unchanged while something other than white space is left in it; none for a blank text
// or one that is not UTF-8.
std::optional<std::string> non_blank_text(std::string_view text);

core::Result<FillResult, CommandError> fill_template_from_inputs(const ProjectContext& ctx,
                                                                 const lumara::EngineSettings& engine,
                                                                 const FillInputs& inputs);

// A text slot that a brief may write.
struct TextSlotSpec {
  std::string slot_id;
  std::string role;
  std::uint32_t max_chars = 0;
  std::optional<std::uint32_t> lines;
  friend bool operator==(const TextSlotSpec&, const TextSlotSpec&) = default;
};

// The installed template's "type" slots with a 32-bit max_chars whose sample is no contact detail.
core::Result<std::vector<TextSlotSpec>, CommandError> template_text_slots(const workspace::Workspace& ws,
                                                                          const tmpl::CacheScope& scope,
                                                                          std::string_view template_id);

// The texts of those slots written from a brief in one model call: slot id to a text fitted to its
// slot, as story texts or post texts.
core::Result<std::map<std::string, std::string>, CommandError> write_slot_texts(
    const workspace::Workspace& ws, const Secrets& secrets, models::RoutingHost& host, std::string_view brand_id,
    std::string_view brief, const std::vector<TextSlotSpec>& slots, bool story);

core::Result<std::string, CommandError> project_template_id(const ProjectContext& ctx, std::string_view project_id);


// The cut-out engine of the person's image engine choice; none until the image engines are built.
using CutoutEngineSource =
    std::function<std::shared_ptr<imageai::ImageEngine>(const workspace::Workspace& ws, const Secrets& secrets)>;
CutoutEngineSource cutout_engine_source();
void set_cutout_engine_source(CutoutEngineSource source);

}  // namespace studio

template <>
struct pjson::Describe<studio::FillRequest> {
  using R = studio::FillRequest;
  static constexpr auto desc = pjson::record<R>(
      "FillRequest", pjson::Unknown::Skip, pjson::fld<&R::template_id>("template_id"),
      pjson::fld<&R::folder>("folder", pjson::optional), pjson::fld<&R::rel_path>("rel_path", pjson::optional),
      pjson::fld<&R::texts>("texts", pjson::defaulted), pjson::fld<&R::brief>("brief", pjson::optional_default),
      pjson::fld<&R::network>("network"), pjson::fld<&R::format>("format"),
      pjson::fld<&R::consent>("consent", pjson::defaulted));
};
template <>
struct pjson::Describe<studio::TextSlotSpec> {
  using R = studio::TextSlotSpec;
  static constexpr auto desc = pjson::record<R>(
      "TextSlotSpec", pjson::Unknown::Skip, pjson::fld<&R::slot_id>("slot_id"), pjson::fld<&R::role>("role"),
      pjson::fld<&R::max_chars>("max_chars"), pjson::fld<&R::lines>("lines", pjson::optional_default));
};
