#pragma once
// Feature by feature, whether this PC runs what the studio offers and, when not, the first need
// that it misses: a reason code with its parameters, from which the front end words its message.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capability/probe.hpp"
#include "core/result.hpp"
#include "json/describe.hpp"

namespace capability {

// One block of needs; an absent member is no need.
struct Needs {
  std::optional<std::uint32_t> os_build;
  std::optional<std::uint64_t> cores;
  std::optional<std::uint64_t> ram_mb;
  std::optional<std::uint64_t> disk_mb;
  bool webview2 = false;
  std::vector<std::string> engines;
  std::vector<std::string> providers;
  std::vector<std::string> providers_any;
  std::optional<std::uint64_t> nvidia_vram_mb;
  std::optional<std::uint64_t> free_vram_mb;
  bool directml = false;
};

struct Requirement {
  std::string feature;
  bool built = false;
  Needs min;
  Needs recommended;
};

enum class VerdictStatus : std::uint8_t { Available, Slow, Busy, Unavailable };

struct Verdict {
  std::string feature;
  VerdictStatus status = VerdictStatus::Available;
  std::optional<std::string> reason;
  std::map<std::string, std::string> params;
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

// The compiled-in requirements document.
std::string_view requirements_text();
// A requirements text read strictly: the message of the first fault.
core::Result<std::vector<Requirement>, std::string> parse_requirements(std::string_view text);
// The compiled-in requirements in document order. The document is checked by this component's
// tests; a text that does not read ends the program.
std::vector<Requirement> load_requirements();

// One verdict per requirement, in the same order.
std::vector<Verdict> evaluate_requirements(const MachineSnapshot& snap, const std::vector<Requirement>& requirements);
Verdict evaluate_requirement(const MachineSnapshot& snap, const Requirement& requirement);
// Of the NVIDIA adapters, the one with the most dedicated memory (the later among equals).
const GpuInfo* best_nvidia_gpu(const MachineSnapshot& snap);

}  // namespace capability

template <>
struct pjson::Describe<capability::Needs> {
  using R = capability::Needs;
  static constexpr auto desc = pjson::record<R>(
      "Needs", pjson::Unknown::Deny, pjson::fld<&R::os_build>("os_build", pjson::optional_default),
      pjson::fld<&R::cores>("cores", pjson::optional_default), pjson::fld<&R::ram_mb>("ram_mb", pjson::optional_default),
      pjson::fld<&R::disk_mb>("disk_mb", pjson::optional_default), pjson::fld<&R::webview2>("webview2", pjson::defaulted),
      pjson::fld<&R::engines>("engines", pjson::defaulted), pjson::fld<&R::providers>("providers", pjson::defaulted),
      pjson::fld<&R::providers_any>("providers_any", pjson::defaulted),
      pjson::fld<&R::nvidia_vram_mb>("nvidia_vram_mb", pjson::optional_default),
      pjson::fld<&R::free_vram_mb>("free_vram_mb", pjson::optional_default),
      pjson::fld<&R::directml>("directml", pjson::defaulted));
};
template <>
struct pjson::Describe<capability::Requirement> {
  using R = capability::Requirement;
  static constexpr auto desc =
      pjson::record<R>("Requirement", pjson::Unknown::Deny, pjson::fld<&R::feature>("feature"),
                       pjson::fld<&R::built>("built"), pjson::fld<&R::min>("min"),
                       pjson::fld<&R::recommended>("recommended"));
};
template <>
struct pjson::DescribeEnum<capability::VerdictStatus> {
  static constexpr auto desc =
      pjson::enumeration<capability::VerdictStatus>("VerdictStatus", "available", "slow", "busy", "unavailable");
};
template <>
struct pjson::Describe<capability::Verdict> {
  using R = capability::Verdict;
  static constexpr auto desc = pjson::record<R>("Verdict", pjson::Unknown::Skip, pjson::fld<&R::feature>("feature"),
                                                pjson::fld<&R::status>("status"), pjson::fld<&R::reason>("reason"),
                                                pjson::fld<&R::params>("params"));
};
