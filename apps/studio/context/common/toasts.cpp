/*
 * Reads the toast switch so that a missing, failing or non-boolean setting leaves toasts on; only
 * a stored JSON false turns them off.
 */
#include "context/common/toasts.hpp"

#include "json/engine.hpp"
#include "workspace/settings.hpp"

namespace studio {

bool read_toasts_enabled(const workspace::Workspace& ws) {
  const auto stored = workspace::get_setting_text(ws, kToastsEnabledKey);
  if (!stored || !*stored) return true;
  const auto value = pjson::from_text<bool>(**stored);
  return value ? *value : true;
}

}  // namespace studio
