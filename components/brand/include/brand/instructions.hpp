#pragma once
// The brand's rules as the short block of English instruction lines that every writing prompt
// carries, one instruction a line, chosen by what the prompt is for and cut to a character budget.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brand/book.hpp"

namespace brand {

enum class PromptPurpose : std::uint8_t { Caption, Post, Article, Image, PhotoFix, AssistantPlan };

// The book's instruction lines for `purpose`, joined by line feeds, with no line feed at the end.
// `format` is the post's format name ("story" and "carousel" add their rules). Lines are added in
// their fixed order while the text stays within `budget` characters; the first line that does not
// fit ends the block. Empty when nothing applies.
std::string render_brand_instructions(const BrandBook& book, PromptPurpose purpose, std::string_view format,
                                      std::size_t budget);

// The text on one line: runs of White_Space as one space, none at the ends, at most 600 characters
// (a cut may leave one trailing space).
std::string tidy_prompt_text(std::string_view text);

// One line per element, in order, empty elements included: "«item»";
// "say «use» instead of «instead_of»"; "«title» from…to" (the dates as stored).
std::vector<std::string> quote_items(const std::vector<std::string>& items);
std::vector<std::string> preferred_term_lines(const std::vector<Preferred>& terms);
std::vector<std::string> campaign_lines(const std::vector<Campaign>& campaigns);

}  // namespace brand
