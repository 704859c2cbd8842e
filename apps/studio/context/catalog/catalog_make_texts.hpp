#pragma once
// The fixed texts and small lookups of catalogue making: kind labels and output titles, the
// product brief that goes into the model prompts (with the scenario's goal in front of it), the
// check of a written text against the scenario's answers, the colour behind a cut-out, the ready
// accounts of a platform, an output's planned time, and the assistant's library staging request.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/catalog/catalog_make_plan.hpp"
#include "context/common/cloud_context.hpp"
#include "records/library_records.hpp"
#include "workspace/catalog.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::size_t kProductBriefChars = 1900;
inline constexpr std::string_view kFallbackBackdropColour = "#f3e6d3";

std::string kind_label(std::string_view kind);
std::string series_step_label(std::string_view step);
// The trimmed text (past 48 characters cut back to a word end and "…"), " — " and the kind label.
std::string output_title(std::string_view text, std::string_view kind);
// "محصول: " and the name, then the category, colours, details and the person's description that
// are given; at most 1900 characters.
std::string product_brief(const workspace::Product& product, std::string_view description);
std::string scenario_product_brief(const workspace::Product& product, std::string_view description,
                                   const std::optional<ScenarioContext>& context);
// "scenario:" code ":" first parameter, one per problem the scenario's number checks find.
std::vector<std::string> check_scenario_answers(const std::optional<ScenarioContext>& context,
                                                std::string_view product_id, std::string_view text);

// The formats whose templates suit a kind: story 9x16, post 4x5 and 1x1 for a story; post 4x5 and
// 1x1 and carousel pages for a post; none for other kinds.
std::vector<std::string_view> template_formats_for_kind(std::string_view kind);
// The brand's installed templates with a photo place, in the cache's order, as choices.
std::vector<TemplateChoice> installed_photo_templates(const workspace::Workspace& ws, const CloudContext& cloud);
// The templates with a photo place that suit the kind and are posts: the brand's installed ones,
// then the library's not among them (in id order).
std::vector<TemplateChoice> templates_for_kind(const workspace::Workspace& ws, const CloudContext& cloud,
                                               std::string_view kind);
// One pair per kind, in the given order: the kind and its templates by `templates_for_kind`.
std::vector<std::pair<std::string, std::vector<TemplateChoice>>> kind_template_pairs(
    const workspace::Workspace& ws, const CloudContext& cloud, const std::vector<std::string>& kinds);

// The scenario's wishes of a template: an occasion and whether it is a promotion.
struct TemplateQueryHint {
  std::optional<std::string> occasion;
  bool promotion = false;
};
// Of the three best-ranked candidates for the product (equal ranks: the smaller id first), the one
// at `rotation` modulo their number, so that a job's products take turns; none without
// candidates or a brand scope.
std::optional<std::string> choose_template(const workspace::Workspace& ws, const CloudContext& cloud,
                                           const std::vector<TemplateChoice>& candidates,
                                           const workspace::Product& product, std::string_view kind,
                                           std::uint32_t rotation, const TemplateQueryHint& query);

// The brand identity's first colour, else "#f3e6d3".
std::string brand_backdrop_colour(const workspace::Workspace& ws, std::string_view scope_key);
// The ids of the saved brand's ready accounts of the platform, in the brand's order.
std::vector<std::string> ready_account_ids(const workspace::Workspace& ws, std::string_view brand_id,
                                           std::string_view platform);
// The request's time for "product:kind", else none.
std::optional<std::uint64_t> output_publish_time(const std::map<std::string, std::uint64_t>& times,
                                                 const workspace::Product& product, std::string_view kind);

// The assistant's "library.stage" arguments as the library staging job's request: a cut-out, or
// an edit on a colour (preferred) or a drawn backdrop ("photo.backdrop_invalid" with neither).
// Consent is given on the library page, never by the assistant.
core::Result<StageRequest, CommandError> stage_request_from_tool(const workspace::Workspace& ws,
                                                                 const std::vector<std::string>& files,
                                                                 const std::optional<std::string>& shoot,
                                                                 std::string_view stage,
                                                                 const std::optional<std::string>& color,
                                                                 const std::optional<std::string>& prompt,
                                                                 const std::optional<std::string>& format);

}  // namespace studio
