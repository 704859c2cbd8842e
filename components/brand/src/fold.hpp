#pragma once
// The per-character step of fold_for_match, shared by the walks that fold word by word.

#include <string>

namespace brand::detail {

// Appends the comparison form of one character (nothing for the zero-width characters).
void append_folded(std::string& out, char32_t c);

}  // namespace brand::detail
