/*
 * Judges which features a machine can run by comparing a snapshot of its hardware and software
 * with a list of requirements read from JSON. For each requirement the built flag is checked
 * first, then the minimum needs, then the recommended ones, and the first thing that fails sets
 * the status, the reason code and the parameters of the verdict. When nothing fails the verdict is
 * Available without a reason. The evaluating functions only read their arguments and keep no
 * state, so the same snapshot and requirement give the same verdict.
 */
#include "capability/requirements.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "json/engine.hpp"

namespace capability {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Carries the first unmet need from a check to make_verdict; the checks return an empty optional
// when their block is met.
struct Failure {
  std::string reason;
  VerdictStatus status = VerdictStatus::Unavailable;
  Pairs pairs;
};

std::string text_of(std::uint64_t v) { return std::to_string(v); }
// An unknown reading becomes empty text, which keeps it apart from a real zero.
std::string text_of(const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : std::string(); }

// A provider that is not in the map counts the same as one recorded as unreachable.
bool reachable(const MachineSnapshot& snap, const std::string& provider) {
  const auto it = snap.providers.find(provider);
  return it != snap.providers.end() && std::holds_alternative<ProviderReachable>(it->second);
}

// Without an NVIDIA card this is 0, so a memory need above 0 fails.
std::uint64_t best_nvidia_mb(const MachineSnapshot& snap) {
  const GpuInfo* best = best_nvidia_gpu(snap);
  return best ? best->dedicated_mb : 0;
}

// Returns at the first unmet need, so the order of the checks decides what is reported. A value
// equal to the need passes.
std::optional<Failure> check_min_needs(const MachineSnapshot& snap, const Needs& n) {
  auto unavailable = [](std::string reason, Pairs pairs = {}) {
    return Failure{std::move(reason), VerdictStatus::Unavailable, std::move(pairs)};
  };
  // An unknown build number fails the need, with an empty "have" in the parameters.
  if (n.os_build && !(snap.os_build && *snap.os_build >= *n.os_build)) {
    return unavailable("os.too_old", {{"have", snap.os_build ? text_of(*snap.os_build) : std::string()},
                                      {"need", text_of(*n.os_build)}});
  }
  if (n.cores && snap.cpu_cores < *n.cores)
    return unavailable("cpu.insufficient", {{"have", text_of(snap.cpu_cores)}, {"need", text_of(*n.cores)}});
  if (n.ram_mb && snap.ram_total_mb < *n.ram_mb)
    return unavailable("ram.insufficient", {{"have_mb", text_of(snap.ram_total_mb)}, {"need_mb", text_of(*n.ram_mb)}});
  // Unknown free disk space fails as well, since the need cannot be shown to be met.
  if (n.disk_mb && !(snap.disk_free_mb && *snap.disk_free_mb >= *n.disk_mb))
    return unavailable("disk.insufficient", {{"have_mb", text_of(snap.disk_free_mb)}, {"need_mb", text_of(*n.disk_mb)}});
  if (n.webview2 && !snap.webview2) return unavailable("webview2.missing");
  for (const auto& engine : n.engines) {
    const auto it = snap.engines.find(engine);
    if (it == snap.engines.end() || std::holds_alternative<EngineMissing>(it->second))
      return unavailable("engine.missing", {{"engine", engine}});
    if (const auto* wrong = std::get_if<EngineWrongVersion>(&it->second))
      return unavailable("engine.version_mismatch", {{"engine", engine}, {"found", wrong->found}, {"pinned", wrong->pinned}});
  }
  for (const auto& provider : n.providers) {
    if (!reachable(snap, provider)) return unavailable("provider.unreachable", {{"provider", provider}});
  }
  if (!n.providers_any.empty()) {
    bool any = false;
    // Any one of these providers is enough, so a failure names them together in one parameter,
    // such as "a,b".
    std::string all;
    for (const auto& provider : n.providers_any) {
      any = any || reachable(snap, provider);
      if (!all.empty()) all += ',';
      all += provider;
    }
    if (!any) return unavailable("provider.unreachable", {{"provider", all}});
  }
  if (n.nvidia_vram_mb && best_nvidia_mb(snap) < *n.nvidia_vram_mb) {
    return unavailable("gpu.insufficient",
                       {{"have_mb", text_of(best_nvidia_mb(snap))}, {"need_mb", text_of(*n.nvidia_vram_mb)}});
  }
  // Comes after the check of total memory, so a card that is too small is reported as insufficient
  // and not as busy. No card or an unknown free amount passes here.
  if (n.free_vram_mb) {
    const GpuInfo* best = best_nvidia_gpu(snap);
    if (best && best->free_mb && *best->free_mb < *n.free_vram_mb) {
      return Failure{"gpu.busy", VerdictStatus::Busy,
                     {{"need_mb", text_of(*n.free_vram_mb)}, {"free_mb", text_of(*best->free_mb)}}};
    }
  }
  return std::nullopt;
}

// Reads only the memory, directml and NVIDIA memory needs of the block; other needs set there do
// not change the verdict.
std::optional<Failure> check_recommended_needs(const MachineSnapshot& snap, const Needs& n) {
  auto slow = [](std::string reason, Pairs pairs = {}) {
    return Failure{std::move(reason), VerdictStatus::Slow, std::move(pairs)};
  };
  if (n.ram_mb && snap.ram_total_mb < *n.ram_mb)
    return slow("ram.below_recommended", {{"need_mb", text_of(*n.ram_mb)}, {"have_mb", text_of(snap.ram_total_mb)}});
  // The flag alone is not enough: an empty adapter list also means slow.
  if (n.directml && (!snap.directml || snap.gpus.empty())) return slow("gpu.cpu_only");
  if (n.nvidia_vram_mb && best_nvidia_mb(snap) < *n.nvidia_vram_mb) {
    return slow("gpu.below_recommended",
                {{"need_mb", text_of(*n.nvidia_vram_mb)}, {"have_mb", text_of(best_nvidia_mb(snap))}});
  }
  return std::nullopt;
}

Verdict make_verdict(const std::string& feature, VerdictStatus status, std::optional<std::string> reason, Pairs pairs) {
  Verdict v{feature, status, std::move(reason), {}};
  // The names must differ within one failure, because emplace keeps the first value of a repeated
  // name.
  for (auto& [name, value] : pairs) v.params.emplace(std::move(name), std::move(value));
  return v;
}

}  // namespace

core::Result<std::vector<Requirement>, std::string> parse_requirements(std::string_view text) {
  auto parsed = pjson::from_text<std::vector<Requirement>>(text, pjson::Mode::Bytes);
  if (!parsed) return core::unexpected(parsed.error().text());
  return std::move(*parsed);
}

std::vector<Requirement> load_requirements() {
  auto parsed = parse_requirements(requirements_text());
  if (!parsed) {
    // The caller gets a plain list with no way to see an error, so an unreadable text ends the
    // process here.
    std::fprintf(stderr, "requirements.json is checked by the capability tests: %s\n", parsed.error().c_str());
    std::abort();
  }
  return std::move(*parsed);
}

const GpuInfo* best_nvidia_gpu(const MachineSnapshot& snap) {
  const GpuInfo* best = nullptr;
  for (const auto& gpu : snap.gpus) {
    // With >= the later of two equal cards wins. For 8192, 16384, 16384 the third is chosen, and
    // its free memory then decides whether the verdict is busy. The pointer leads into the
    // snapshot and lasts no longer than it.
    if (gpu.vendor == GpuVendor::Nvidia && (!best || gpu.dedicated_mb >= best->dedicated_mb)) best = &gpu;
  }
  return best;
}

Verdict evaluate_requirement(const MachineSnapshot& snap, const Requirement& r) {
  if (!r.built) return make_verdict(r.feature, VerdictStatus::Unavailable, "feature.not_ready", {});
  if (auto f = check_min_needs(snap, r.min)) return make_verdict(r.feature, f->status, std::move(f->reason), std::move(f->pairs));
  if (auto f = check_recommended_needs(snap, r.recommended))
    return make_verdict(r.feature, f->status, std::move(f->reason), std::move(f->pairs));
  return make_verdict(r.feature, VerdictStatus::Available, std::nullopt, {});
}

// Gives one verdict per requirement, in the same order.
std::vector<Verdict> evaluate_requirements(const MachineSnapshot& snap, const std::vector<Requirement>& requirements) {
  std::vector<Verdict> verdicts;
  verdicts.reserve(requirements.size());
  for (const auto& r : requirements) verdicts.push_back(evaluate_requirement(snap, r));
  return verdicts;
}

}  // namespace capability
