// Prints whether the automation gate it was compiled with honours the switch: "honoured" or
// "refused"; then whether, with the switch on, it names the file the end waits for: "hold" or
// "no hold".
#include <cstdio>

#include "automation_gate.hpp"

int main() {
  std::puts(platform::automation_switch_built() ? "honoured" : "refused");
  std::puts(platform::end_hold_file(true) != nullptr ? "hold" : "no hold");
  return 0;
}
