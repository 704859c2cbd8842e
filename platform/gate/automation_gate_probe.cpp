// Prints whether the automation gate it was compiled with honours the switch: "honoured" or
// "refused".
#include <cstdio>

#include "automation_gate.hpp"

int main() {
  std::puts(platform::automation_switch_built() ? "honoured" : "refused");
  return 0;
}
