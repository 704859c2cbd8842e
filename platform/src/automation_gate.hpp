#pragma once
// The automation switch's gate: only builds made for tests (PELMORA_TEST_SEAMS) let `--automation`
// open the window to WebDriver sessions, so that in any other build nobody on the machine can drive
// the installed program. Its own file (gate/automation_gate.cpp), compiled with or without the
// definition.

namespace platform {

// Whether this build honours the automation switch at all.
bool automation_switch_built() noexcept;

// The file PELMORA_TEST_HOLD_AT_END names when `automation` is on and the build honours the switch,
// else null: the program, having let go of its name on the bus, waits for that file before it ends
// (a test starts another studio meanwhile).
const char* end_hold_file(bool automation) noexcept;

}  // namespace platform
