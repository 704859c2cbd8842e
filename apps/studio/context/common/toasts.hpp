#pragma once
// The switch that allows desktop notifications (toasts), kept in the workspace settings.

#include <string_view>

#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::string_view kToastsEnabledKey = "toasts_enabled";

// The stored boolean; true when the setting is absent, is not a JSON boolean, or cannot be read
// (that failure is dropped without a log). No toast is shown while this is false.
bool read_toasts_enabled(const workspace::Workspace& ws);

}  // namespace studio
