#pragma once
// Memory for the large planes an effect is drawn on (its shape, distances, mattes and their blurs),
// each a mapping of its own, kept for the next plane when let go. A document's nested groups draw
// their effects one level after another over boxes that grow a little at each level: the heap
// would find no hole of a level's size among the pictures kept between levels and grow at its top
// instead, faulting in fresh pages (zeroed by the kernel) and keeping them. A plane here takes one
// kept mapping of about its size, or the largest resized (the pages kept are not faulted in
// again), and a plane made smaller gives back the pages it no longer covers.

#include <cstddef>

namespace layers::detail {

// Planes of fewer bytes come from the heap.
inline constexpr std::size_t kPlaneMemoryMin = std::size_t{1} << 20;

// `bytes` of memory (at least kPlaneMemoryMin), not cleared; throws std::bad_alloc when the system
// has none.
void* take_plane_memory(std::size_t bytes);
// Memory take_plane_memory gave for `bytes`, no longer used.
void give_back_plane_memory(void* p, std::size_t bytes) noexcept;
// Unmaps the memory kept for planes to come: what is in use stays.
void release_plane_memory() noexcept;

// Told of every plane taken (bytes > 0) and given back (bytes < 0), with the bytes asked for, on
// the thread that does it; none by default. For a count of what a drawing holds beside the heap.
using PlaneMemoryWatch = void (*)(std::ptrdiff_t bytes);
void watch_plane_memory(PlaneMemoryWatch watch) noexcept;

}  // namespace layers::detail
