#pragma once
// Large buffers on huge pages: a picture of several megabytes is faulted in a 2 MiB page at a time
// instead of 4 KiB ones (hundreds of faults fewer each, and the kernel's time on them), where the
// kernel lets a program ask for them (transparent huge pages in "madvise" or "always" mode).
//
// On a virtual machine whose balloon hands the guest's free memory to its host (free page
// reporting: free blocks of 2 MiB, a couple of seconds after they are freed), a huge page touched
// after that is backed again by the host 4 KiB at a time, at a sixth of the speed of small pages
// (measured here: 200 MiB in 650 to 850 ms, against 120 ms on small pages and 12 ms on huge pages
// freed a moment before). Small pages were tried there: a post's session after a pause of three
// seconds took 5 to 25 % less, but a tenth to a sixth more run back to back (as a curation runs its
// engines), and a 1 GB photo swap a third more either way. Huge pages stay.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace core {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a buffer stays on ordinary pages: a huge page half filled costs more than it saves.
inline constexpr std::size_t kHugeBufferMin = 2 * kHugePage;

// Asks for huge pages under the whole 2 MiB pages inside [p, p + bytes), before they are first
// touched: pages already faulted in stay as they are. A refusal changes nothing.
inline void advise_huge_pages(void* p, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  if (bytes < kHugeBufferMin) return;
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (at + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
  const std::uintptr_t last = (at + bytes) & ~(std::uintptr_t{kHugePage} - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace core
