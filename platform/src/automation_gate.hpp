#pragma once
// The automation switch's gate: only builds made for tests (PELMORA_TEST_SEAMS) let `--automation`
// open the window to WebDriver sessions, so that in any other build nobody on the machine can drive
// the installed program. Its own file (gate/automation_gate.cpp), compiled with or without the
// definition.

namespace platform {

// Whether this build honours the automation switch at all.
bool automation_switch_built() noexcept;

}  // namespace platform
