#include "automation_gate.hpp"

#include <cstdlib>

namespace platform {

#ifdef PELMORA_TEST_SEAMS
bool automation_switch_built() noexcept { return true; }

const char* end_hold_file(bool automation) noexcept {
  const char* file = std::getenv("PELMORA_TEST_HOLD_AT_END");
  return automation && file != nullptr && *file != '\0' ? file : nullptr;
}
#else
bool automation_switch_built() noexcept { return false; }

const char* end_hold_file(bool) noexcept { return nullptr; }
#endif

}  // namespace platform
