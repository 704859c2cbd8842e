#pragma once
// The checks of a caption before it is shown as finished, queued or sent: against its platform
// format (whether it takes a caption, the length and hashtag limits) and the brand's blocked terms.

#include <cstddef>
#include <string_view>
#include <vector>

#include "brand/formats.hpp"
#include "brand/policy.hpp"
#include "brand/text.hpp"

namespace brand {

// The caption's issues, in this order: "caption.not_allowed" ("format": the row's label) alone when
// the row takes no caption and the caption is not blank; else each blocked term the folded caption
// contains ("caption.blocked_term", "term": as the policy lists it, trimmed) or, without a policy,
// "caption.policy_unknown"; then "caption.too_long" ("length", "limit") and
// "caption.too_many_hashtags" ("count", "limit"). The caption is trimmed of White_Space first.
std::vector<TextIssue> check_caption(const BrandPolicy* policy, const PlatformFormat& row, std::string_view caption);

// The words (between runs of White_Space) that begin with "#" followed by a letter or digit.
std::size_t count_hashtags(std::string_view text);

}  // namespace brand
