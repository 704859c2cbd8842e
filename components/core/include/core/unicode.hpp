#pragma once
// Unicode character classes and case mapping. Apart from core/text.hpp: the case mapping is ICU's,
// and the launcher slice of core compiles the text rules with no ICU library to link.

#include <string>
#include <string_view>

namespace core {

// The control characters, general category Cc: U+0000..U+001F and U+007F..U+009F.
constexpr bool is_control(char32_t c) noexcept { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// The full Unicode lower-case mapping in the root locale, with its context rules (a final capital
// sigma becomes "ς"; "İ" becomes "i" and a combining dot). Ill-formed UTF-8 is read as ICU reads it:
// each bad sequence one U+FFFD.
std::string lower_full(std::string_view utf8);

}  // namespace core
