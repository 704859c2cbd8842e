// Prints whether the automation gate it was compiled with honours the switch: "honoured" or
// "refused"; then whether, with the switch on, it names the file the end waits for at the step the
// environment names: "hold" or "no hold", and at another step.
#include <cstdio>

#include "automation_gate.hpp"

int main() {
  using platform::EndStep;
  std::puts(platform::automation_switch_built() ? "honoured" : "refused");
  std::puts(platform::end_hold_file(true, EndStep::WorkspaceReleased) != nullptr ? "hold" : "no hold");
  std::puts(platform::end_hold_file(true, EndStep::NameLetGo) != nullptr ? "hold" : "no hold");
  return 0;
}
