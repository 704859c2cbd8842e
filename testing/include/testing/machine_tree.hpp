#pragma once
// A made PC for the machine probe: sysfs, proc and mount-table files under a temporary folder, a
// PCI id list, Vulkan driver manifests, and the fake `nvidia-smi` with its answer.

#include <cstdint>
#include <filesystem>
#include <string>

#include "testing/temp_dir.hpp"

namespace testing_support {

// The fake nvidia-smi program (built beside the tests).
std::filesystem::path fake_nvidia_smi_program();

class MachineTree {
 public:
  MachineTree();

  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path sysfs() const { return dir_ / "sys"; }
  std::filesystem::path proc() const { return dir_ / "proc"; }
  std::filesystem::path mountinfo() const { return dir_ / "mountinfo"; }
  std::filesystem::path pci_ids() const { return dir_ / "pci.ids"; }
  std::filesystem::path icd_dir() const { return dir_ / "icd.d"; }
  std::filesystem::path smi_answer() const { return dir_ / "smi-answer.txt"; }

  // /proc/meminfo with these KiB figures, /proc/cpuinfo with `threads` processors of this name.
  void memory(std::uint64_t total_kib, std::uint64_t available_kib) const;
  void processors(unsigned threads, const std::string& model_name) const;
  // class/drm/card<N>/device with vendor, device and uevent (PCI_SLOT_NAME); `vram_bytes` > 0 adds
  // amdgpu's mem_info_vram_total.
  void card(unsigned n, std::uint32_t vendor, std::uint32_t device, const std::string& slot,
            std::uint64_t vram_bytes = 0) const;
  // One line of the PCI id list: a vendor and one device of it.
  void pci_name(std::uint32_t vendor, const std::string& vendor_name, std::uint32_t device,
                const std::string& device_name) const;
  // A Vulkan driver manifest naming this library.
  void vulkan_driver(const std::string& file, const std::string& library) const;
  // The mount table's text.
  void mounts(const std::string& text) const;
  // What the fake nvidia-smi prints.
  void smi_rows(const std::string& text) const;

 private:
  TempDir dir_;
};

}  // namespace testing_support
