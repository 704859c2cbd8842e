#pragma once
// The JSON texts of the two manifests compiled into the program.

#include <string_view>

namespace production::detail {

std::string_view occasions_text();
std::string_view ad_scenarios_text();

}  // namespace production::detail
