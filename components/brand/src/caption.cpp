/*
 * Checks a caption against one platform row and, when one is given, the brand's policy, and
 * collects the problems as issue codes with their values. Whether the row takes captions at all is
 * settled first; blocked terms, length and hashtags follow in that order, all measured on the
 * trimmed text.
 */
#include "brand/caption.hpp"

#include <string>

#include "chars.hpp"
#include "core/text.hpp"

namespace brand {

core::Result<BrandPolicy, pjson::JsonError> parse_brand_policy(std::string_view text) {
  return pjson::from_text<BrandPolicy>(text, pjson::Mode::Bytes);
}

std::size_t count_hashtags(std::string_view text) {
  detail::Scalars t(text);
  std::size_t n = 0;
  for (std::string_view word : core::split_white_space(t.view())) {
    // The size test keeps the read at position 1 inside the word. "#sale" counts; "#", "##sale"
    // and "#-" do not.
    if (word.size() < 2 || word.front() != '#') continue;
    std::size_t pos = 1;
    if (core::is_alphanumeric(core::next_scalar(word, pos))) ++n;
  }
  return n;
}

std::vector<TextIssue> check_caption(const BrandPolicy* policy, const PlatformFormat& row, std::string_view caption) {
  detail::Scalars text(caption);
  const std::string_view trimmed = core::trim_white_space(text.view());
  std::vector<TextIssue> issues;
  if (!format_allows_caption(row)) {
    if (!trimmed.empty()) issues.push_back({"caption.not_allowed", {{"format", row.label_fa}}});
    return issues;
  }
  if (policy) {
    const std::string folded = fold_for_match(trimmed);
    for (const std::string& entry : policy->blocked_terms) {
      detail::Scalars term_text(entry);
      const std::string_view term = core::trim_white_space(term_text.view());
      const std::string needle = fold_for_match(term);
      // A plain substring search: the term "art" also hits "smart". An empty needle is skipped
      // because find would report it in every caption.
      if (!needle.empty() && folded.find(needle) != std::string::npos)
        issues.push_back({"caption.blocked_term", {{"term", std::string(term)}}});
    }
  } else {
    // A null policy is reported, yet the length and hashtag checks still run.
    issues.push_back({"caption.policy_unknown", {}});
  }
  const std::size_t length = core::scalar_count(trimmed);
  if (const auto limit = format_text_limit(row); limit && length > *limit)
    issues.push_back({"caption.too_long", {{"length", std::to_string(length)}, {"limit", std::to_string(*limit)}}});
  const std::size_t hashtags = count_hashtags(trimmed);
  if (row.hashtags != 0 && hashtags > row.hashtags)
    issues.push_back(
        {"caption.too_many_hashtags", {{"count", std::to_string(hashtags)}, {"limit", std::to_string(row.hashtags)}}});
  return issues;
}

}  // namespace brand
