// shelvane --folder <library folder> [--workspace <folder>] [--max-diff <0..0.02>] [--limit <n>]
// Curates the folder's layered templates into the workspace's library.

#include <iostream>
#include <string>
#include <vector>

#include "shelvane.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return shelvane::library_main(args, std::cout, std::cerr);
}
