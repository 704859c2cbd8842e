#pragma once
// Small text helpers of the component.

#include <string>
#include <string_view>

namespace production::detail {

// `text` trimmed of White_Space at both ends (ill-formed UTF-8 read lossily).
std::string trimmed(std::string_view text);

// The non-empty pieces between runs of White_Space joined by one space (ill-formed UTF-8 read lossily).
std::string collapse_white_space(std::string_view text);

// True when the text is empty after trimming.
bool blank(std::string_view text);

// Writes `fatal` and stops the program: a compiled-in document that does not read is a defect of
// the build.
[[noreturn]] void fail_build_defect(std::string_view what, std::string_view message);

}  // namespace production::detail
