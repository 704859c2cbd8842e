// shelvane --folder <library folder> [--workspace <folder>] [--max-diff <0..0.02>] [--limit <n>]
// Curates the folder's layered templates into the workspace's library.

#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "shelvane.hpp"

int main(int argc, char** argv) {
  // Each file's check holds pictures of the same few sizes (the design's renders, its composite,
  // the picture made of it) and frees them before the next file: the pages freed stay in the heap
  // for the next picture instead of being unmapped and faulted in again, which cost the run as much
  // time as encoding them. One heap for every thread, so that a picture freed on one thread is
  // found by the next file's threads.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_ARENA_MAX, 1);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return shelvane::library_main(args, std::cout, std::cerr);
}
