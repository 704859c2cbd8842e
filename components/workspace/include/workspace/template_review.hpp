#pragma once
// The curation review state of a template in a scope: draft, reviewing, approved or rejected.

#include <cstdint>
#include <string_view>

#include "workspace/workspace.hpp"

namespace workspace {

enum class ReviewStatus : std::uint8_t { Draft, Reviewing, Approved, Rejected };

// "draft", "reviewing", "approved" or "rejected".
std::string_view review_status_word(ReviewStatus status) noexcept;

// The stored state; no row, NULL or an unknown word read as Draft.
WsResult<ReviewStatus> read_template_review(const Workspace& ws, std::string_view scope_key,
                                            std::string_view template_id);

WsResult<void> write_template_review(const Workspace& ws, std::string_view scope_key, std::string_view template_id,
                                     ReviewStatus status);

}  // namespace workspace
