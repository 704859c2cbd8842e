// ondrix [--workspace <folder>]
// The studio's assistant tools, guides and brands for an outside AI assistant, over the Model
// Context Protocol on standard input and output.

#include <iostream>
#include <string>
#include <vector>

#include "ondrix.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return ondrix::mcp_main(args, std::cerr);
}
