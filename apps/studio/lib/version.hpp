#pragma once
// The program's version, a semantic version text: the desktop program's and its console programs'.

#include <string_view>

namespace studio {

inline constexpr std::string_view kAppVersion = "0.6.9";

}  // namespace studio
