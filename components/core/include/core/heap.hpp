#pragma once
// The process's heap: how much memory it holds from the system, and giving its free pages back.

#include <malloc.h>

#include <cstddef>

namespace core {

// Bytes the allocator holds from the system: its heaps, and the buffers it mapped on their own.
inline std::size_t heap_held() noexcept {
  const struct mallinfo2 m = ::mallinfo2();
  return m.arena + m.hblkhd;
}

// Gives the pages under the allocator's free memory back to the system; they are faulted in afresh
// when that memory is used again.
inline void release_free_heap() noexcept { ::malloc_trim(0); }

}  // namespace core
