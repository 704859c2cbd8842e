#include "automation_gate.hpp"

#include <cstdlib>
#include <string_view>

namespace platform {

#ifdef PELMORA_TEST_SEAMS
bool automation_switch_built() noexcept { return true; }

const char* end_hold_file(bool automation, EndStep step) noexcept {
  const char* file = std::getenv("PELMORA_TEST_HOLD_AT_END");
  if (!automation || file == nullptr || *file == '\0') return nullptr;
  const char* named = std::getenv("PELMORA_TEST_HOLD_STEP");
  const std::string_view at = named != nullptr && *named != '\0' ? named : "name-let-go";
  const std::string_view wanted = step == EndStep::SignalCaught        ? "signal-caught"
                                  : step == EndStep::NameHeld          ? "name-held"
                                  : step == EndStep::WorkspaceReleased ? "workspace-released"
                                                                       : "name-let-go";
  return at == wanted ? file : nullptr;
}
#else
bool automation_switch_built() noexcept { return false; }

const char* end_hold_file(bool, EndStep) noexcept { return nullptr; }
#endif

}  // namespace platform
