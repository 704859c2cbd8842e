#include "automation_gate.hpp"

namespace platform {

#ifdef PELMORA_TEST_SEAMS
bool automation_switch_built() noexcept { return true; }
#else
bool automation_switch_built() noexcept { return false; }
#endif

}  // namespace platform
