#pragma once
// The kinds of output catalogue making makes: "post", "story", "article", "carousel", and a story
// series' steps as "story:<step>"; and the origins a request may name.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "production/scenarios.hpp"

namespace studio {

// The part before the first ":" (the whole kind without one).
std::string_view base_kind(std::string_view kind);
// The series step after the first ":", when there is one.
std::optional<std::string_view> series_step(std::string_view kind);
// "post", "story", "article", "carousel", or "story:" and 1 to 20 of "a".."z" and "_".
bool valid_make_kind(std::string_view kind);
// Each kind without ":" becomes one "kind:step" per series step of its format, in series order;
// a kind with a ":" or without such a step stays.
std::vector<std::string> expand_series_kinds(const std::vector<std::string>& kinds,
                                             const std::vector<production::Step>& series);
// The base kinds of the outputs, in order.
std::vector<std::string> output_kinds(const std::vector<std::string>& outputs);
bool is_carousel_only(const std::vector<std::string>& kinds);
// "batch", "campaign", "single" or "recipe"; none for anything else.
std::optional<std::string> known_origin(const std::optional<std::string>& origin);

}  // namespace studio
