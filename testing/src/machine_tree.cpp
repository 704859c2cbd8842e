/*
 * Builds a directory that imitates the system files describing a machine's memory, processors,
 * graphics cards, drivers and mounts. The constructor lays out the empty folders and a PCI list,
 * and each method then writes the text for one part under dir_.
 */
#include "testing/machine_tree.hpp"

#include <cstdio>
#include <fstream>

#include "testing/tree_path.hpp"

namespace testing_support {

namespace fs = std::filesystem;

fs::path fake_nvidia_smi_program() {
#ifdef PELMORA_FAKE_NVIDIA_SMI
  return tree_path(PELMORA_FAKE_NVIDIA_SMI);
#else
  // Without the macro the path is empty, so callers have to test for that before running it.
  return {};
#endif
}

MachineTree::MachineTree() : dir_("pelmora-machine") {
  fs::create_directories(sysfs() / "class" / "drm");
  fs::create_directories(proc());
  fs::create_directories(icd_dir());
  dir_.write("pci.ids", "# made list\n");
}

void MachineTree::memory(std::uint64_t total_kib, std::uint64_t available_kib) const {
  dir_.write("proc/meminfo", "MemTotal:       " + std::to_string(total_kib) + " kB\nMemFree:         1024 kB\n"
                             "MemAvailable:   " + std::to_string(available_kib) + " kB\n");
}

void MachineTree::processors(unsigned threads, const std::string& model_name) const {
  std::string text;
  for (unsigned i = 0; i < threads; ++i) {
    // Eight threads report 4 cores. One thread would halve to 0, so it reports 1. Zero threads
    // leave the file empty.
    text += "processor\t: " + std::to_string(i) + "\nvendor_id\t: GenuineIntel\nmodel name\t: " + model_name +
            "\ncpu cores\t: " + std::to_string(threads / 2 == 0 ? 1 : threads / 2) + "\n\n";
  }
  dir_.write("proc/cpuinfo", text);
}

void MachineTree::card(unsigned n, std::uint32_t vendor, std::uint32_t device, const std::string& slot,
                       std::uint64_t vram_bytes) const {
  const fs::path base = fs::path("sys/class/drm") / ("card" + std::to_string(n)) / "device";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04x\n", vendor);
  dir_.write(base / "vendor", hex);
  std::snprintf(hex, sizeof hex, "0x%04x\n", device);
  dir_.write(base / "device", hex);
  dir_.write(base / "uevent", "DRIVER=made\nPCI_CLASS=30000\nPCI_SLOT_NAME=" + slot + "\n");
  // With 0 no size file is written, so the card looks like one whose driver reports no memory.
  if (vram_bytes > 0) dir_.write(base / "mem_info_vram_total", std::to_string(vram_bytes) + "\n");
}

void MachineTree::pci_name(std::uint32_t vendor, const std::string& vendor_name, std::uint32_t device,
                           const std::string& device_name) const {
  char line[64];
  std::snprintf(line, sizeof line, "%04x  ", vendor);
  // Only the number goes through the fixed buffer; the names are appended as strings and can be of
  // any length.
  std::string text = line + vendor_name + "\n";
  std::snprintf(line, sizeof line, "\t%04x  ", device);
  text += line + device_name + "\n\t\t1043 8777  A sub-system\n";
  // Appending keeps earlier entries, so several calls build up one list.
  std::ofstream(pci_ids(), std::ios::app) << text;
}

void MachineTree::vulkan_driver(const std::string& file, const std::string& library) const {
  // The library path goes into the JSON unescaped, so it must hold no quotes or backslashes.
  dir_.write(fs::path("icd.d") / file,
             R"({"file_format_version": "1.0.0", "ICD": {"library_path": ")" + library + R"(", "api_version": "1.3.255"}})");
}

void MachineTree::mounts(const std::string& text) const { dir_.write("mountinfo", text); }

void MachineTree::smi_rows(const std::string& text) const { dir_.write("smi-answer.txt", text); }

}  // namespace testing_support
