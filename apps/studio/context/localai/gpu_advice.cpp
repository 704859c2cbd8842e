/*
 * Picks the one graphics adapter that picture work is planned for and turns its raw probe values
 * into the form the advice needs. Adapters are first narrowed to those with enough memory, then
 * one is chosen by vendor and size, and its text fields are parsed strictly, so a malformed value
 * becomes "unknown" and not a wrong number. The probe runs once per process, and its result is
 * reused for later advice.
 */
#include "context/localai/gpu_advice.hpp"

#include <charconv>
#include <mutex>
#include <optional>
#include <string>

namespace studio {
namespace {

std::string vendor_text(capability::GpuVendor vendor) {
  switch (vendor) {
    case capability::GpuVendor::Nvidia: return "nvidia";
    case capability::GpuVendor::Amd: return "amd";
    case capability::GpuVendor::Intel: return "intel";
    case capability::GpuVendor::Other: break;
  }
  return "none";
}

// The number before the first "." of a driver version ("535.104.05" is 535).
std::optional<std::uint32_t> driver_major(const std::optional<std::string>& version) {
  // Without a "." `find` gives npos and the whole text is taken. The number must fill the head
  // completely, so "535.104" gives 535 while "v535.104" and ".5" give none.
  if (!version) return std::nullopt;
  const std::string_view text(*version);
  const std::string_view head = text.substr(0, text.find('.'));
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(head.data(), head.data() + head.size(), value);
  if (ec != std::errc() || end != head.data() + head.size() || head.empty()) return std::nullopt;
  return value;
}

std::optional<float> compute_number(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  float value = 0;
  auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// NVIDIA wins regardless of size: a 6144 MB NVIDIA card is chosen over a 16384 MB one from another
// vendor. The result points into `adapters`, which must outlive it.
const capability::GpuInfo* pick(const std::vector<capability::GpuInfo>& adapters) {
  const capability::GpuInfo* best = nullptr;
  for (const auto& a : adapters)
    if (a.vendor == capability::GpuVendor::Nvidia && (!best || a.dedicated_mb >= best->dedicated_mb)) best = &a;
  if (best) return best;
  for (const auto& a : adapters)
    if (!best || a.dedicated_mb >= best->dedicated_mb) best = &a;
  return best;
}

}  // namespace

std::vector<capability::GpuInfo> large_memory_adapters(const std::vector<capability::GpuInfo>& adapters) {
  std::vector<capability::GpuInfo> out;
  for (const auto& a : adapters)
    if (a.dedicated_mb >= kLargeAdapterMb) out.push_back(a);
  return out;
}

imageai::MachineInfo main_gpu(const capability::MachineSnapshot& snapshot) {
  imageai::MachineInfo info;
  info.ram_gb = static_cast<float>(snapshot.ram_total_mb) / 1024.0f;
  const auto large = large_memory_adapters(snapshot.gpus);
  // Both branches are const lvalues of the same type, so this picks a reference and copies
  // nothing; the chosen pointer stays valid until the return.
  const capability::GpuInfo* chosen = pick(large.empty() ? snapshot.gpus : large);
  if (!chosen) return info;
  info.gpu = chosen->name;
  info.vendor = vendor_text(chosen->vendor);
  info.driver = driver_major(chosen->driver);
  info.compute = compute_number(chosen->compute);
  info.vram_gb = static_cast<float>(chosen->dedicated_mb) / 1024.0f;
  return info;
}

imageai::TierAdvice this_pc_gpu_advice(const workspace::Workspace& ws) {
  static std::once_flag once;
  static imageai::MachineInfo machine;
  // `call_once` makes concurrent first callers wait for a single probe. Later calls reuse that
  // result even when they pass another workspace.
  std::call_once(once, [&] { machine = main_gpu(capability::probe_machine(ws.root())); });
  return imageai::gpu_advice(imageai::image_engines_catalog(), machine);
}

}  // namespace studio
