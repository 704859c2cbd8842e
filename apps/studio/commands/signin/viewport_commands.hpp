#pragma once
// The viewport check: the page reports its size; when it and its window disagree by more than 40
// CSS pixels, the window is nudged so that the web view lays itself out again.

#include <memory>

#include "core/result.hpp"
#include "lib/app_handle.hpp"
#include "lib/codec.hpp"

namespace studio {

class CommandTable;

core::Result<bool, CommandError> viewport_check(std::shared_ptr<Window> window, double css_width, double css_height);

void register_viewport_commands(CommandTable& t);

}  // namespace studio
