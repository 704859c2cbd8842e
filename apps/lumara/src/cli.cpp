#include "cli.hpp"

#include <malloc.h>
#include <unistd.h>

#include "core/safe_path.hpp"

namespace lumara_cli {

void log_line(const std::string& text) { core::write_all(STDERR_FILENO, "lumara-cli: " + text + "\n"); }

void tune_heap() {
  // A run draws pictures of the same few sizes: pages it frees stay in the heap for the next
  // picture instead of going back to the kernel and being faulted in again (the allocator's default
  // maps and unmaps every buffer above a few hundred KB, and a fresh page costs microseconds).
  // Buffers of a big document's size are still mapped on their own and given back when freed.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  // One heap for every thread: a drawing's threads allocate a few rows each, and pictures decoded
  // on them and freed after the drawing stayed in those threads' heaps, seldom where the next
  // drawing's threads looked (measured: a quarter fewer fresh pages, less memory, no slower).
  mallopt(M_ARENA_MAX, 1);
}

int fail(const std::string& reason) {
  core::write_all(STDERR_FILENO, "error: " + reason + "\n");
  return 1;
}

}  // namespace lumara_cli
