#pragma once
// The graphics adapter the studio plans picture work for, and the advice for this PC's card.

#include <vector>

#include "capability/probe.hpp"
#include "imageai/catalog.hpp"
#include "workspace/workspace.hpp"

namespace studio {

inline constexpr std::uint64_t kLargeAdapterMb = 2048;

// The adapters with at least 2048 MB of dedicated memory, in their order.
std::vector<capability::GpuInfo> large_memory_adapters(const std::vector<capability::GpuInfo>& adapters);
// The adapter picture work plans for, among the large-memory adapters when there are any: the
// NVIDIA one with the most memory, else the one with the most memory (the later on a tie); with
// the PC's memory. No adapter: vendor "none", no memory, no driver.
imageai::MachineInfo main_gpu(const capability::MachineSnapshot& snapshot);
// The tier advice for this PC's main adapter, measured once per process.
imageai::TierAdvice this_pc_gpu_advice(const workspace::Workspace& ws);

}  // namespace studio
