#include "plane_memory.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace layers::detail {
namespace {

// The mappings kept: no more than the planes of a level's effects drawn at once (shape, distances
// and the scratch of their measure, a matte and its blur's), so that little lies unused.
constexpr std::size_t kKept = 8;

struct Kept {
  void* p = nullptr;
  std::size_t bytes = 0;
};

class Pool {
 public:
  void* take(std::size_t wanted) {
    const std::size_t bytes = whole_pages(wanted);
    Kept k;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      // The closest in size: one at least as large, else the largest.
      auto best = kept_.end();
      for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        const bool fits = it->bytes >= bytes;
        if (best == kept_.end()) best = it;
        else if (fits && (best->bytes < bytes || it->bytes < best->bytes)) best = it;
        else if (!fits && best->bytes < bytes && it->bytes > best->bytes) best = it;
      }
      if (best != kept_.end()) {
        k = *best;
        kept_.erase(best);
      }
    }
    if (!k.p) return fresh(bytes);
    if (k.bytes == bytes) return k.p;
    // Made smaller in place (the pages past its end go back), or larger, moved where need be:
    // the pages it had stay with it.
    void* p = ::mremap(k.p, k.bytes, bytes, k.bytes > bytes ? 0 : MREMAP_MAYMOVE);
    if (p != MAP_FAILED) return p;
    ::munmap(k.p, k.bytes);
    return fresh(bytes);
  }

  void give_back(void* p, std::size_t wanted) noexcept {
    Kept out{p, whole_pages(wanted)};
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (kept_.size() < kKept) {
        kept_.push_back(out);
        return;
      }
      // The smallest goes: the larger are the costlier to fault in again.
      auto smallest = std::min_element(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) { return a.bytes < b.bytes; });
      if (smallest->bytes < out.bytes) std::swap(*smallest, out);
    }
    ::munmap(out.p, out.bytes);
  }

  void release() noexcept {
    std::vector<Kept> gone;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      gone.swap(kept_);
    }
    for (const Kept& k : gone) ::munmap(k.p, k.bytes);
  }

 private:
  static std::size_t whole_pages(std::size_t bytes) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
  }
  static void* fresh(std::size_t bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }

  std::mutex lock_;
  std::vector<Kept> kept_;
};

std::atomic<PlaneMemoryWatch> g_watch{nullptr};

Pool& pool() {
  // Never destroyed: planes may be let go by threads that outlive static destruction's order.
  static Pool* p = new Pool;
  return *p;
}

}  // namespace

void* take_plane_memory(std::size_t bytes) {
  void* p = pool().take(bytes);
  if (const PlaneMemoryWatch w = g_watch.load(std::memory_order_relaxed)) w(static_cast<std::ptrdiff_t>(bytes));
  return p;
}
void give_back_plane_memory(void* p, std::size_t bytes) noexcept {
  if (const PlaneMemoryWatch w = g_watch.load(std::memory_order_relaxed)) w(-static_cast<std::ptrdiff_t>(bytes));
  pool().give_back(p, bytes);
}
void release_plane_memory() noexcept { pool().release(); }
void watch_plane_memory(PlaneMemoryWatch watch) noexcept { g_watch.store(watch, std::memory_order_relaxed); }

}  // namespace layers::detail
