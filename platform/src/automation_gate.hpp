#pragma once
// The automation switch's gate: only builds made for tests (PELMORA_TEST_SEAMS) let `--automation`
// open the window to WebDriver sessions, so that in any other build nobody on the machine can drive
// the installed program. Its own file (gate/automation_gate.cpp), compiled with or without the
// definition.

namespace platform {

// Whether this build honours the automation switch at all.
bool automation_switch_built() noexcept;

// The steps of the program's end that a test may hold it at, as PELMORA_TEST_HOLD_STEP names them:
// an ending signal caught and not yet acted on, the loop ended with the name on the bus and the
// workspace still held ("name-held"), the workspace let go with the name still held
// ("workspace-released"), and the name let go ("name-let-go", also when the variable is unset).
enum class EndStep { SignalCaught, NameHeld, WorkspaceReleased, NameLetGo };

// The file PELMORA_TEST_HOLD_AT_END names when `automation` is on, the build honours the switch and
// PELMORA_TEST_HOLD_STEP names `step`, else null: the program waits at that step of its end until
// that file exists (a test starts another studio meanwhile).
const char* end_hold_file(bool automation, EndStep step) noexcept;

}  // namespace platform
