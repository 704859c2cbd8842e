// The memory large effect planes are drawn on: planes held at once never share a page, however the
// kept mappings are resized for them, on many threads; and letting the kept ones go leaves those
// in use as they are.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "plane_memory.hpp"

namespace layers::detail {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kMiB = std::size_t{1} << 20;

struct Held {
  std::uint8_t* p = nullptr;
  std::size_t bytes = 0;
};

// A mark on every page of a plane (and its last byte), and whether they are all still there.
void mark(const Held& h, std::uint8_t tag) {
  for (std::size_t i = 0; i < h.bytes; i += kPage) h.p[i] = tag;
  h.p[h.bytes - 1] = tag;
}
bool marked(const Held& h, std::uint8_t tag) {
  for (std::size_t i = 0; i < h.bytes; i += kPage)
    if (h.p[i] != tag) return false;
  return h.p[h.bytes - 1] == tag;
}

TEST(PlaneMemory, PlanesHeldAtOnceNeverShareAPageAsTheKeptOnesAreResized) {
  // Sizes that grow and shrink from one round to the next, none a whole number of pages.
  const std::size_t sizes[] = {kMiB + 1, 5 * kMiB + 17, 3 * kMiB - 5, 9 * kMiB + 4095, 2 * kMiB + 1, 7 * kMiB + 3};
  constexpr int kThreads = 8, kRounds = 12, kAtOnce = 3;
  std::vector<int> wrong(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        Held held[kAtOnce];
        for (int k = 0; k < kAtOnce; ++k) {
          const std::size_t bytes = sizes[static_cast<std::size_t>(t + r + k) % std::size(sizes)];
          held[k] = {static_cast<std::uint8_t*>(take_plane_memory(bytes)), bytes};
          mark(held[k], static_cast<std::uint8_t>(1 + t * kAtOnce + k));
        }
        for (int k = 0; k < kAtOnce; ++k) {
          wrong[static_cast<std::size_t>(t)] += !marked(held[k], static_cast<std::uint8_t>(1 + t * kAtOnce + k));
          give_back_plane_memory(held[k].p, held[k].bytes);
        }
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(wrong[static_cast<std::size_t>(t)], 0) << "thread " << t;
}

TEST(PlaneMemory, LettingTheKeptOnesGoLeavesThoseInUse) {
  const Held kept{static_cast<std::uint8_t*>(take_plane_memory(4 * kMiB)), 4 * kMiB};
  give_back_plane_memory(kept.p, kept.bytes);
  const Held used{static_cast<std::uint8_t*>(take_plane_memory(6 * kMiB + 9)), 6 * kMiB + 9};
  mark(used, 0x5A);
  release_plane_memory();
  EXPECT_TRUE(marked(used, 0x5A));
  mark(used, 0xA5);
  EXPECT_TRUE(marked(used, 0xA5));
  give_back_plane_memory(used.p, used.bytes);
  release_plane_memory();
}

}  // namespace
}  // namespace layers::detail
