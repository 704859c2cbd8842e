#pragma once
// The cleaning of texts that come from people and from models (a product's name, a model's facts):
// trimmed, control characters dropped, cut to a number of characters; or trimmed and lower-cased.

#include <cstddef>
#include <string>
#include <string_view>

namespace studio {

// Trimmed of White_Space, every control character (U+0000-U+001F, U+007F-U+009F) dropped, then cut
// after `limit` characters (Unicode scalar values). Ill-formed UTF-8 is read lossily.
std::string clean_text(std::string_view text, std::size_t limit);
// Read lossily, trimmed of White_Space and lower-cased (full mapping).
std::string trimmed_lower(std::string_view text);

}  // namespace studio
