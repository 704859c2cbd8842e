#include "cli.hpp"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

#include "core/huge_pages.hpp"
#include "core/safe_path.hpp"
#include "document.hpp"

// A sanitizer's shadow memory is a private mapping of terabytes, made before main.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMARA_CLI_SHADOW_MEMORY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define LUMARA_CLI_SHADOW_MEMORY 1
#endif
#endif

namespace lumara_cli {

std::string version_line() { return "lumara-cli 0.8.2 (drawing " + std::to_string(kDrawingVersion) + ")"; }

void log_line(const std::string& text) { core::write_all(STDERR_FILENO, "lumara-cli: " + text + "\n"); }

void tune_heap() {
  // A run draws pictures of the same few sizes: pages it frees stay in the heap for the next
  // picture instead of going back to the kernel and being faulted in again (the allocator's default
  // maps and unmaps every buffer above a few hundred KB, and a fresh page costs microseconds). The
  // planes an effect works on span its reach beyond a 4000-pixel canvas, past 64 MiB each: groups
  // with effects nested deep drew each level's planes on freshly faulted pages, the kernel's time
  // as much as the drawing's. What is freed at the heap's top is given back only past 1 GiB, so
  // that one level's planes are the next one's. Buffers of a larger document's size are still
  // mapped on their own and given back when freed.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // One heap for every thread: a drawing's threads allocate a few rows each, and pictures decoded
  // on them and freed after the drawing stayed in those threads' heaps, seldom where the next
  // drawing's threads looked (measured: a quarter fewer fresh pages, less memory, no slower).
  mallopt(M_ARENA_MAX, 1);
  // The heap's first 64 MiB on huge pages, where the kernel grants them to a program that asks
  // (transparent huge pages in "madvise" mode): the heap is grown by that much at once and the
  // growth, not yet touched, marked for them before it is handed back to the allocator (whose top
  // it stays, below the trim threshold). A session's document, drawing and PNG then fault in 2 MiB
  // at a time instead of 4 KiB: thousands of page faults fewer, several per cent of a preview's time
  // (measured), for a megabyte or two more resident at most. Nothing is touched here. A sanitizer's
  // allocator is not this heap.
#ifndef LUMARA_CLI_SHADOW_MEMORY
  constexpr std::size_t kHugeHeap = std::size_t{64} << 20;
  if (void* p = std::malloc(kHugeHeap)) {
    core::advise_huge_pages(p, kHugeHeap);
    std::free(p);
  }
#endif
}

void cap_data_size() {
#ifndef LUMARA_CLI_SHADOW_MEMORY
  rlimit limit{};
  if (getrlimit(RLIMIT_DATA, &limit) != 0) return;
  const auto cap = static_cast<rlim_t>(kDataCap);
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= cap) return;
  limit.rlim_cur = limit.rlim_max != RLIM_INFINITY && limit.rlim_max < cap ? limit.rlim_max : cap;
  if (setrlimit(RLIMIT_DATA, &limit) != 0) log_line("the data size cannot be capped");
#endif
}

int fail(const std::string& reason) {
  core::write_all(STDERR_FILENO, "error: " + reason + "\n");
  return 1;
}

}  // namespace lumara_cli
