#pragma once
// The review status of the templates in a brand's template cache ("draft", "reviewing",
// "approved", "rejected"): the listing by status and the status change, for the curation commands
// and the assistant's template review tool. Blocking (database, cache files).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "lib/codec.hpp"
#include "records/library_records.hpp"
#include "template/cache.hpp"
#include "template/manifest.hpp"
#include "workspace/template_review.hpp"
#include "workspace/workspace.hpp"

namespace studio {

// The selected brand's validated cache scope: the cloud context's error, or
// "auth.brand_unavailable" when the scope cannot be built.
core::Result<tmpl::CacheScope, CommandError> selected_brand_scope(const workspace::Workspace& ws);

// "Post4x5", "Post1x1", "Story9x16", "CarouselCover", "CarouselPage", "Pin2x3" or "WebCover".
std::string_view format_display_name(tmpl::ManifestFormatsItem format) noexcept;

// Every head of the scope's cache in template id order whose status matches `status` (trimmed,
// ASCII lower case; none or blank: all; a text that is no status name: none at all).
// "template.not_found" when the cache cannot be opened or listed; a status read failure is its
// workspace code.
core::Result<std::vector<ReviewTemplateRow>, CommandError> list_templates_by_review_status(
    const workspace::Workspace& ws, const tmpl::CacheScope& scope, const std::optional<std::string>& status);

// Sets the template's review status; "template.not_found" when the scope's cache has no head for it.
core::Result<void, CommandError> check_template_cached(const workspace::Workspace& ws, const tmpl::CacheScope& scope,
                                                       std::string_view template_id, workspace::ReviewStatus status);

}  // namespace studio
