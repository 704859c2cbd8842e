// Prints what the test network gate gives this run: "built" or "not-built", then the file it names
// or "none". Started with `--automation` as its first argument, it runs as under GUI automation.
#include <cstdio>
#include <string_view>

#include "context/web/test_network_gate.hpp"

int main(int argc, char** argv) {
  const bool automation = argc > 1 && std::string_view(argv[1]) == "--automation";
  const char* file = studio::test_network_file_name(automation);
  std::printf("%s %s\n", studio::test_network_built() ? "built" : "not-built", file != nullptr ? file : "none");
  return 0;
}
