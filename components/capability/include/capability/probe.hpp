#pragma once
// What this PC is: processor, memory, the free space of a folder's volume, the graphics adapters
// (with NVIDIA's memory and driver details from `nvidia-smi`) and whether a hardware Vulkan driver
// is installed. Every call measures again; what cannot be measured stays absent, zero or empty, and
// nothing is logged.
//
// The places read are injectable, so that tests run the probe over made trees:
//   <sysfs>/class/drm/card<N>/device/{vendor,device,uevent,mem_info_vram_total}
//   <proc>/meminfo, <proc>/cpuinfo, the mount table (mountinfo form)
//   the PCI id name lists, the Vulkan driver manifests' folders, the nvidia-smi program;
// and the free space of the folder's volume may be given instead of measured.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/describe.hpp"

namespace capability {

enum class GpuVendor : std::uint8_t { Nvidia, Amd, Intel, Other };

struct GpuInfo {
  std::string name;
  GpuVendor vendor = GpuVendor::Other;
  std::uint64_t dedicated_mb = 0;
  std::optional<std::uint64_t> free_mb;
  std::optional<std::string> driver;
  std::optional<std::string> compute;
  friend bool operator==(const GpuInfo&, const GpuInfo&) = default;
};

struct EngineReady {
  std::string version;
  friend bool operator==(const EngineReady&, const EngineReady&) = default;
};
struct EngineMissing {
  friend bool operator==(const EngineMissing&, const EngineMissing&) = default;
};
struct EngineWrongVersion {
  std::string found;
  std::string pinned;
  friend bool operator==(const EngineWrongVersion&, const EngineWrongVersion&) = default;
};
using EngineState = std::variant<EngineReady, EngineMissing, EngineWrongVersion>;

struct ProviderReachable {
  friend bool operator==(const ProviderReachable&, const ProviderReachable&) = default;
};
struct ProviderUnreachable {
  friend bool operator==(const ProviderUnreachable&, const ProviderUnreachable&) = default;
};
using ProviderState = std::variant<ProviderReachable, ProviderUnreachable>;

// The measured PC. `os_build` is never known on this system; `webview2` (the web view's version),
// `engines` and `providers` are filled by the callers.
struct MachineSnapshot {
  std::optional<std::uint32_t> os_build;
  std::string cpu_name;
  std::uint64_t cpu_cores = 0;
  std::uint64_t ram_total_mb = 0;
  std::uint64_t ram_free_mb = 0;
  std::optional<std::uint64_t> disk_free_mb;
  std::vector<GpuInfo> gpus;
  bool directml = false;  // a hardware Vulkan driver is installed
  std::optional<std::string> webview2;
  std::map<std::string, EngineState> engines;
  std::map<std::string, ProviderState> providers;
};

// One line of nvidia-smi's answer.
struct SmiRow {
  std::string name;
  std::uint64_t total_mb = 0;
  std::uint64_t free_mb = 0;
  std::optional<std::string> driver;
  std::optional<std::string> compute;
  friend bool operator==(const SmiRow&, const SmiRow&) = default;
};

inline constexpr std::chrono::milliseconds kSmiTimeLimit{5000};

struct ProbeRoots {
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path proc = "/proc";
  std::filesystem::path mountinfo = "/proc/self/mountinfo";
  // The first list that opens names the PCI vendors and devices.
  std::vector<std::filesystem::path> pci_ids = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
  std::vector<std::filesystem::path> vulkan_icd_dirs = {"/etc/vulkan/icd.d", "/usr/local/share/vulkan/icd.d",
                                                        "/usr/share/vulkan/icd.d"};
  // Empty: "nvidia-smi" searched along PATH.
  std::filesystem::path nvidia_smi;
  std::chrono::milliseconds smi_limit = kSmiTimeLimit;
  // The free MiB of a folder's volume; empty: measured on the volume (see free_disk_mb).
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_mib;
};

// The PC as the system's own places show it.
MachineSnapshot probe_machine(const std::filesystem::path& folder, const ProbeRoots& roots = {});

// The free MiB (for this user) of the volume whose mount point is the longest whole-component
// prefix of the path; none when no disk volume (pseudo, network and RAM file systems left out)
// holds it.
std::optional<std::uint64_t> free_disk_mb(const std::filesystem::path& path, const ProbeRoots& roots = {});

// The hardware adapters in PCI order, without the NVIDIA details.
std::vector<GpuInfo> list_gpus(const ProbeRoots& roots = {});

// One mount of the mount table.
struct MountEntry {
  std::string mount_point;
  std::string fs_type;
  friend bool operator==(const MountEntry&, const MountEntry&) = default;
};
// The mounts of a mountinfo text that can hold a folder's files: pseudo, network and RAM file
// systems are left out. Octal escapes of the mount point ("\040") are decoded.
std::vector<MountEntry> disk_mounts(std::string_view mountinfo);
// The index of the longest mount point that is a whole-component prefix of the absolute path
// (among equally long ones, the last); none when none is.
std::optional<std::size_t> best_mount(const std::vector<MountEntry>& mounts, std::string_view path);

std::optional<SmiRow> parse_smi_row(std::string_view line);
std::optional<std::string> parse_version_field(std::optional<std::string_view> field);
std::vector<SmiRow> parse_smi_output(std::string_view text);
// Puts the rows on the NVIDIA adapters in order (nvidia-smi lists its cards in PCI order, as the
// adapters are): name, memory and details of the k-th row go to the k-th NVIDIA adapter.
void apply_smi_rows(std::vector<GpuInfo>& gpus, const std::vector<SmiRow>& rows);

GpuVendor vendor_of(std::uint32_t pci_vendor) noexcept;

}  // namespace capability

template <>
struct pjson::DescribeEnum<capability::GpuVendor> {
  static constexpr auto desc = pjson::enumeration<capability::GpuVendor>("GpuVendor", "nvidia", "amd", "intel", "other");
};
template <>
struct pjson::Describe<capability::GpuInfo> {
  using R = capability::GpuInfo;
  static constexpr auto desc = pjson::record<R>(
      "GpuInfo", pjson::Unknown::Skip, pjson::fld<&R::name>("name"), pjson::fld<&R::vendor>("vendor"),
      pjson::fld<&R::dedicated_mb>("dedicated_mb"), pjson::fld<&R::free_mb>("free_mb"),
      pjson::fld<&R::driver>("driver"), pjson::fld<&R::compute>("compute"));
};
template <>
struct pjson::Describe<capability::EngineReady> {
  using R = capability::EngineReady;
  static constexpr auto desc = pjson::record<R>("EngineReady", pjson::Unknown::Skip, pjson::fld<&R::version>("version"));
};
template <>
struct pjson::Describe<capability::EngineMissing> {
  static constexpr auto desc = pjson::record<capability::EngineMissing>("EngineMissing", pjson::Unknown::Skip);
};
template <>
struct pjson::Describe<capability::EngineWrongVersion> {
  using R = capability::EngineWrongVersion;
  static constexpr auto desc = pjson::record<R>("EngineWrongVersion", pjson::Unknown::Skip,
                                                pjson::fld<&R::found>("found"), pjson::fld<&R::pinned>("pinned"));
};
template <>
struct pjson::DescribeVariant<capability::EngineState> {
  static constexpr auto desc = pjson::variants<capability::EngineState>(
      "EngineState", pjson::internally("state"), pjson::alt<capability::EngineReady>("ready"),
      pjson::alt<capability::EngineMissing>("missing"), pjson::alt<capability::EngineWrongVersion>("wrong_version"));
};
template <>
struct pjson::Describe<capability::ProviderReachable> {
  static constexpr auto desc = pjson::record<capability::ProviderReachable>("ProviderReachable", pjson::Unknown::Skip);
};
template <>
struct pjson::Describe<capability::ProviderUnreachable> {
  static constexpr auto desc = pjson::record<capability::ProviderUnreachable>("ProviderUnreachable", pjson::Unknown::Skip);
};
template <>
struct pjson::DescribeVariant<capability::ProviderState> {
  static constexpr auto desc = pjson::variants<capability::ProviderState>(
      "ProviderState", pjson::internally("state"), pjson::alt<capability::ProviderReachable>("reachable"),
      pjson::alt<capability::ProviderUnreachable>("unreachable"));
};
template <>
struct pjson::Describe<capability::MachineSnapshot> {
  using R = capability::MachineSnapshot;
  static constexpr auto desc = pjson::record<R>(
      "MachineSnapshot", pjson::Unknown::Skip, pjson::fld<&R::os_build>("os_build"),
      pjson::fld<&R::cpu_name>("cpu_name"), pjson::fld<&R::cpu_cores>("cpu_cores"),
      pjson::fld<&R::ram_total_mb>("ram_total_mb"), pjson::fld<&R::ram_free_mb>("ram_free_mb"),
      pjson::fld<&R::disk_free_mb>("disk_free_mb"), pjson::fld<&R::gpus>("gpus"), pjson::fld<&R::directml>("directml"),
      pjson::fld<&R::webview2>("webview2"), pjson::fld<&R::engines>("engines"), pjson::fld<&R::providers>("providers"));
};
