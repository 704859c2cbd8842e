#include "capability/probe.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>

#include "json/engine.hpp"
#include "testing/machine_tree.hpp"

namespace capability {
namespace {

using testing_support::MachineTree;

// A test may change the roots after SetUp, for example to a folder that does not exist; the change
// counts from the next probe call.
struct Probe : ::testing::Test {
  MachineTree tree;
  ProbeRoots roots;
  void SetUp() override {
    roots.sysfs = tree.sysfs();
    roots.proc = tree.proc();
    roots.mountinfo = tree.mountinfo();
    roots.pci_ids = {tree.pci_ids()};
    roots.vulkan_icd_dirs = {tree.icd_dir()};
    roots.nvidia_smi = testing_support::fake_nvidia_smi_program();
    ::setenv("FAKE_NVIDIA_SMI_OUT", tree.smi_answer().c_str(), 1);
    ::unsetenv("FAKE_NVIDIA_SMI_EXIT");
    ::unsetenv("FAKE_NVIDIA_SMI_HANG");
  }
  // Clears the variables even after a failed assertion, so a later test in the same process does
  // not inherit a hang or an exit code.
  void TearDown() override {
    ::unsetenv("FAKE_NVIDIA_SMI_OUT");
    ::unsetenv("FAKE_NVIDIA_SMI_EXIT");
    ::unsetenv("FAKE_NVIDIA_SMI_HANG");
  }
  // Two NVIDIA cards around an Intel one, in PCI order 00:02.0, 01:00.0, 02:00.0.
  void three_cards() {
    // Added out of PCI order and with card numbers that differ from the order of creation, so
    // neither creation order nor chance gives the sorted result.
    tree.card(2, 0x10de, 0x2684, "0000:02:00.0");
    tree.card(0, 0x8086, 0x46a6, "0000:00:02.0");
    tree.card(1, 0x10de, 0x2484, "0000:01:00.0");
  }
  MachineSnapshot probe() { return probe_machine(tree.root(), roots); }
};

TEST_F(Probe, MemoryProcessorsAndDriverOfAMadePc) {
  tree.memory(16303888, 9216000);
  // The spaces around the name are there to be trimmed; the expected name below has none.
  tree.processors(8, "  Intel(R) Core(TM) i7-1165G7 @ 2.80GHz ");
  tree.card(0, 0x8086, 0x46a6, "0000:00:02.0");
  tree.pci_name(0x8086, "Intel Corporation", 0x46a6, "Alder Lake-P GT2 [Iris Xe Graphics]");
  tree.vulkan_driver("intel_icd.x86_64.json", "/usr/lib/x86_64-linux-gnu/libvulkan_intel.so");
  const auto snap = probe();
  EXPECT_EQ(snap.ram_total_mb, 15921u);  // 16303888 KiB >> 10
  // 9216000 KiB / 1024 = 9000 MiB.
  EXPECT_EQ(snap.ram_free_mb, 9000u);
  EXPECT_EQ(snap.cpu_cores, 8u);  // logical processors, not cores
  EXPECT_EQ(snap.cpu_name, "Intel(R) Core(TM) i7-1165G7 @ 2.80GHz");
  ASSERT_EQ(snap.gpus.size(), 1u);
  // For this Intel card the dedicated memory stays 0 and the free memory, driver and compute
  // fields stay absent.
  EXPECT_EQ(snap.gpus[0], (GpuInfo{"Alder Lake-P GT2 [Iris Xe Graphics]", GpuVendor::Intel, 0, {}, {}, {}}));
  // The Vulkan driver file made above is what sets this flag; the tests further down show it false
  // without a hardware driver.
  EXPECT_TRUE(snap.directml);
  EXPECT_FALSE(snap.os_build);
  EXPECT_FALSE(snap.webview2);
  EXPECT_TRUE(snap.engines.empty() && snap.providers.empty());
  EXPECT_FALSE(snap.disk_free_mb);  // the made mount table is empty
}

// Missing folders must not make the probe fail: numbers become 0, the name and the adapter list
// become empty and the driver flag false.
TEST_F(Probe, NothingReadableGivesZeroAndEmpty) {
  roots.proc = tree.root() / "no-proc";
  roots.sysfs = tree.root() / "no-sys";
  roots.vulkan_icd_dirs = {tree.root() / "no-icd"};
  const auto snap = probe();
  EXPECT_EQ(snap.ram_total_mb, 0u);
  EXPECT_EQ(snap.ram_free_mb, 0u);
  EXPECT_EQ(snap.cpu_cores, 0u);
  EXPECT_EQ(snap.cpu_name, "");
  EXPECT_TRUE(snap.gpus.empty());
  EXPECT_FALSE(snap.directml);
}

TEST_F(Probe, OnlySoftwareVulkanDriversAreNoHardwareDriver) {
  tree.vulkan_driver("lvp_icd.x86_64.json", "/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so");
  // The JSON breaks off in the middle. Such a file must neither count as a driver nor stop the
  // search.
  std::ofstream(tree.icd_dir() / "broken.json") << "{\"ICD\": {\"library_path\": ";
  EXPECT_FALSE(probe().directml);
  // A bare library name without a folder counts too. The software driver and the broken file are
  // still there, so one hardware driver among them is enough.
  tree.vulkan_driver("radeon_icd.x86_64.json", "libvulkan_radeon.so");
  EXPECT_TRUE(probe().directml);
}

TEST_F(Probe, AdaptersComeInPciOrderWithNamesVendorsAndAmdMemory) {
  // 16 << 30 bytes are 16 GiB, which the last check expects as 16384 MB.
  tree.card(1, 0x1002, 0x73bf, "0000:03:00.0", std::uint64_t{16} << 30);
  tree.card(0, 0x8086, 0x46a6, "0000:00:02.0");
  tree.card(3, 0x1af4, 0x1050, "0000:00:01.0");  // a listed vendor without this device
  tree.card(4, 0x1234, 0x1111, "0000:00:04.0");  // an unlisted vendor
  tree.pci_name(0x1002, "Advanced Micro Devices, Inc. [AMD/ATI]", 0x73bf, "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  tree.pci_name(0x1af4, "Red Hat, Inc.", 0x1000, "Virtio network device");
  // Connectors and a card without a PCI device are no adapters.
  std::filesystem::create_directories(tree.sysfs() / "class/drm/card0-HDMI-A-1");
  // This device folder is left empty, so there are no PCI ids to read from it.
  std::filesystem::create_directories(tree.sysfs() / "class/drm/card9/device");
  const auto gpus = list_gpus(roots);
  // Sorted by PCI address the cards come as 00:01.0, 00:02.0, 00:04.0 and 03:00.0, which are card
  // numbers 3, 0, 4 and 1.
  ASSERT_EQ(gpus.size(), 4u);
  // The vendor is in the list but the device is not, so the name is the vendor's followed by both
  // ids in hex.
  EXPECT_EQ(gpus[0].name, "Red Hat, Inc. 1af4:1050");
  EXPECT_EQ(gpus[0].vendor, GpuVendor::Other);
  EXPECT_EQ(gpus[1].vendor, GpuVendor::Intel);
  EXPECT_EQ(gpus[1].name, "PCI 8086:46a6");  // no list entry for Intel here
  EXPECT_EQ(gpus[2].name, "PCI 1234:1111");
  EXPECT_EQ(gpus[3].name, "Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]");
  EXPECT_EQ(gpus[3].vendor, GpuVendor::Amd);
  EXPECT_EQ(gpus[3].dedicated_mb, 16384u);
}

TEST(Vendor, PciIds) {
  EXPECT_EQ(vendor_of(0x10DE), GpuVendor::Nvidia);
  EXPECT_EQ(vendor_of(0x1002), GpuVendor::Amd);
  // AMD has two vendor ids, and both must give the same vendor.
  EXPECT_EQ(vendor_of(0x1022), GpuVendor::Amd);
  EXPECT_EQ(vendor_of(0x8086), GpuVendor::Intel);
  EXPECT_EQ(vendor_of(0x1AF4), GpuVendor::Other);
}

TEST_F(Probe, NvidiaCardsTakeTheRowsInOrder) {
  three_cards();
  // The rows carry no PCI address, so they can only be matched by position: the first row goes to
  // the first NVIDIA card in PCI order. The lines end in \r\n, and the \r must not end up in the
  // last field.
  tree.smi_rows("NVIDIA GeForce RTX 3070, 8192, 7000, 560.94, 8.6\r\n"
                "NVIDIA GeForce RTX 4090, 24564, 20000, 560.94, 8.9\r\n");
  const auto snap = probe();
  ASSERT_EQ(snap.gpus.size(), 3u);
  // The Intel card comes first but takes no row; otherwise both NVIDIA cards would get the wrong
  // values.
  EXPECT_EQ(snap.gpus[0].vendor, GpuVendor::Intel);
  EXPECT_FALSE(snap.gpus[0].free_mb);
  // The name from the row replaces the one found through the PCI ids.
  EXPECT_EQ(snap.gpus[1], (GpuInfo{"NVIDIA GeForce RTX 3070", GpuVendor::Nvidia, 8192, 7000, "560.94", "8.6"}));
  EXPECT_EQ(snap.gpus[2], (GpuInfo{"NVIDIA GeForce RTX 4090", GpuVendor::Nvidia, 24564, 20000, "560.94", "8.9"}));
}

// An unusable answer must cost only the details: the three adapters stay in the list, with 0 as
// dedicated memory.
TEST_F(Probe, AFailedOrBrokenAnswerLeavesTheNvidiaDetailsAbsent) {
  struct Case {
    const char* what;
    std::string rows;
    const char* exit_code;
  };
  // The first case has a good row, which must still be dropped because the program reported
  // failure. In the second, one row has a word as free memory and the other a negative total.
  const Case cases[] = {
      {"non-zero exit after good rows", "NVIDIA A, 8192, 7000, 560.94, 8.6\n", "3"},
      {"bad numbers", "NVIDIA A, 8192, lots, 560.94, 8.6\nNVIDIA B, -1, 10, 560.94, 8.6\n", nullptr},
      {"not UTF-8", "NVIDIA \xff, 8192, 7000, 560.94, 8.6\n", nullptr},
      {"no output", "", nullptr},
  };
  three_cards();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tree.smi_rows(c.rows);
    // Unsetting matters as much as setting: the exit code of the first case would otherwise spoil
    // the later ones and hide what they test.
    if (c.exit_code) ::setenv("FAKE_NVIDIA_SMI_EXIT", c.exit_code, 1); else ::unsetenv("FAKE_NVIDIA_SMI_EXIT");
    const auto snap = probe();
    ASSERT_EQ(snap.gpus.size(), 3u);
    for (const auto& g : snap.gpus) {
      EXPECT_FALSE(g.free_mb);
      EXPECT_FALSE(g.driver);
      EXPECT_EQ(g.dedicated_mb, 0u);
    }
  }
}

TEST_F(Probe, AMissingProgramLeavesTheDetailsAbsent) {
  three_cards();
  // Starting the program fails here, which must look the same as an answer without rows. Index 1
  // is the first NVIDIA card, after the Intel one.
  roots.nvidia_smi = tree.root() / "no-such-program";
  EXPECT_FALSE(probe().gpus[1].free_mb);
}

TEST_F(Probe, AHangingNvidiaSmiIsKilledAtTheLimit) {
  three_cards();
  tree.smi_rows("NVIDIA A, 8192, 7000, 560.94, 8.6\n");
  ::setenv("FAKE_NVIDIA_SMI_HANG", "30", 1);
  // A short limit keeps the test quick; the row above is good, so only the hang can leave the
  // details absent.
  roots.smi_limit = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  const auto snap = probe();
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(snap.gpus[1].free_mb);
  // The lower bound shows that the program was started and waited for, the upper one that the wait
  // was cut off. The steady clock is used because changes of the system time do not move it.
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(Probe, WithoutAnNvidiaCardTheProgramIsNotStarted) {
  tree.card(0, 0x1002, 0x73bf, "0000:03:00.0", std::uint64_t{8} << 30);
  ::setenv("FAKE_NVIDIA_SMI_HANG", "30", 1);  // would take 5 s were it started
  const auto start = std::chrono::steady_clock::now();
  const auto snap = probe();
  // The bound lies well under the time a started, hanging program would cost, yet leaves room for
  // a slow test machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(snap.gpus[0].free_mb);
}

// Name, total and free memory are required, and a row without them is refused as a whole. The two
// version fields are optional: a missing, empty or unreadable one is just absent. Fields are
// trimmed, one leading plus sign is accepted and fields after the fifth are ignored.
TEST(SmiRow, Parsing) {
  struct Case {
    std::string_view line;
    std::optional<SmiRow> row;
  };
  const Case cases[] = {
      {"NVIDIA GeForce RTX 3060, 12288, 11020, 560.94, 8.6", SmiRow{"NVIDIA GeForce RTX 3060", 12288, 11020, "560.94", "8.6"}},
      {"  Card  ,+12288 , 11020 ,560.94,8.6, extra", SmiRow{"Card", 12288, 11020, "560.94", "8.6"}},
      {"Card, 12288, 11020, [N/A], 8.6", SmiRow{"Card", 12288, 11020, std::nullopt, "8.6"}},
      {"Card, 12288, 11020", SmiRow{"Card", 12288, 11020, std::nullopt, std::nullopt}},
      {"Card, 12288, 11020, , ", SmiRow{"Card", 12288, 11020, std::nullopt, std::nullopt}},
      {"Card, 12288, [N/A], 560.94, 8.6", std::nullopt},
      {"Card, 12288", std::nullopt},
      {"Card, 18446744073709551616, 1, 1, 1", std::nullopt},  // beyond 64 bits
      {"Card, 1 2, 1, 1, 1", std::nullopt},
      {"Card, ++1, 1, 1, 1", std::nullopt},
      {", 12288, 11020, 560.94, 8.6", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    EXPECT_EQ(parse_smi_row(c.line), c.row);
  }
  EXPECT_EQ(parse_version_field(std::nullopt), std::nullopt);
  // One letter makes the whole field absent; the number before it is not kept.
  EXPECT_EQ(parse_version_field(" 1.2a "), std::nullopt);
  EXPECT_EQ(parse_version_field(" 12.4 "), "12.4");
}

TEST(SmiRow, OutputLines) {
  const auto rows = parse_smi_output("A, 1, 1, 1, 1\r\nbroken\nB, 2, 2, 2, 2");
  // The broken line is dropped without leaving a gap, so B becomes the second row. The last line
  // needs no line end.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].name, "B");
  EXPECT_TRUE(parse_smi_output("\n").empty());
}

TEST(SmiRow, MoreNvidiaCardsThanRowsKeepTheirOwnValues) {
  std::vector<GpuInfo> gpus = {{"a", GpuVendor::Nvidia, 0, {}, {}, {}}, {"b", GpuVendor::Amd, 4096, {}, {}, {}},
                               {"c", GpuVendor::Nvidia, 0, {}, {}, {}}};
  // One row for two NVIDIA cards: "a" takes it, the AMD card is passed over, and "c" keeps the
  // values it had.
  apply_smi_rows(gpus, {SmiRow{"NVIDIA A", 8192, 100, std::nullopt, "8.6"}});
  EXPECT_EQ(gpus[0], (GpuInfo{"NVIDIA A", GpuVendor::Nvidia, 8192, 100, std::nullopt, "8.6"}));
  EXPECT_EQ(gpus[1].dedicated_mb, 4096u);
  EXPECT_EQ(gpus[2], (GpuInfo{"c", GpuVendor::Nvidia, 0, {}, {}, {}}));
}

// The file system type stands after the lone dash. The fields before the dash vary in number,
// none, one or two in these lines, so the type cannot be read from a fixed column.
TEST(Mounts, DiskMountsLeavePseudoNetworkAndMemoryOut) {
  const auto mounts = disk_mounts(
      "22 28 0:21 / /proc rw,nosuid - proc proc rw\n"
      "28 1 259:2 / / rw,relatime shared:1 - ext4 /dev/nvme0n1p2 rw\n"
      "30 28 0:25 / /dev/shm rw shared:4 - tmpfs tmpfs rw\n"
      "40 28 259:1 / /boot/efi rw,relatime shared:29 - vfat /dev/nvme0n1p1 rw\n"
      "41 28 0:40 / /mnt/share rw - cifs //nas/share rw\n"
      "42 28 0:41 / /mnt/nfs rw - nfs4 nas:/x rw\n"
      "43 28 8:17 / /media/me/My\\040Disk rw,nosuid shared:30 master:2 - exfat /dev/sdb1 rw\n"
      "44 28 0:50 / /home/me/remote rw - fuse.sshfs me@host: rw\n"
      "broken line\n");
  // In the mount table \040 is the octal escape of a space, so the path must be decoded before it
  // can match a real folder. The line that cannot be read is skipped and the rest is kept.
  const std::vector<MountEntry> want = {{"/", "ext4"}, {"/boot/efi", "vfat"}, {"/media/me/My Disk", "exfat"}};
  EXPECT_EQ(mounts, want);
}

TEST(Mounts, LongestWholeComponentPrefixLastAmongEquals) {
  // "/data" is there twice, at index 1 and 3. The later mount covers the earlier one, so index 3
  // must win.
  const std::vector<MountEntry> mounts = {{"/", "ext4"}, {"/data", "ext4"}, {"/data/big", "xfs"}, {"/data", "btrfs"}};
  struct Case {
    std::string_view path;
    std::optional<std::size_t> best;
  };
  // "/database" starts with the letters of "/data" but is another folder, so it falls back to "/"
  // at index 0. In the same way "/data/bigger" is not inside "/data/big" and belongs to index 3.
  const Case cases[] = {
      {"/home/me", 0}, {"/", 0}, {"/database", 0}, {"/data", 3}, {"/data/x", 3}, {"/data/big/y", 2}, {"/data/bigger", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    EXPECT_EQ(best_mount(mounts, c.path), c.best);
  }
  // Without a mount at "/" a path can lie outside the whole table, and then there is no index to
  // give.
  EXPECT_EQ(best_mount({{"/data", "ext4"}}, "/home"), std::nullopt);
  EXPECT_EQ(best_mount({}, "/home"), std::nullopt);
}

TEST_F(Probe, FreeDiskOfTheFolderVolume) {
  // The made table mounts the tree's own folder; a network share inside it is left out.
  const auto inside = tree.root() / "ws";
  std::filesystem::create_directories(inside / "share");
  tree.mounts("28 1 259:2 / " + tree.root().string() + " rw - ext4 /dev/x rw\n" +
              "41 28 0:40 / " + (inside / "share").string() + " rw - cifs //nas/share rw\n");
  // The network share is not in the filtered table, so the longest match is the tree's folder. The
  // last part of the path does not exist, and a value is still expected.
  EXPECT_TRUE(free_disk_mb(inside / "share" / "x", roots).has_value());
  EXPECT_TRUE(free_disk_mb(inside / "not-yet" / ".." / "ws", roots).has_value());
  // No mount in the table contains this path, so the free space is unknown and not 0.
  EXPECT_FALSE(free_disk_mb("/elsewhere", roots).has_value());
  // A folder reached through a link counts where the link leads.
  std::filesystem::create_directories(tree.root() / "disk");
  std::filesystem::create_directory_symlink(tree.root() / "disk", inside / "link");
  tree.mounts("28 1 259:2 / " + (tree.root() / "disk").string() + " rw - ext4 /dev/x rw\n");
  // Only the "disk" folder is mounted now. By its spelling the path lies outside it, so a value
  // shows that the link was resolved before the mount was looked up.
  EXPECT_TRUE(free_disk_mb(inside / "link" / "new-folder", roots).has_value());
  EXPECT_FALSE(free_disk_mb(inside, roots).has_value());
  // With a network mount alone, no disk mount is left for the folder.
  tree.mounts("41 1 0:40 / " + tree.root().string() + " rw - nfs4 nas:/x rw\n");
  EXPECT_FALSE(free_disk_mb(inside, roots).has_value());
}

// Compares the whole text, so a renamed, moved or dropped member fails the test. Absent values are
// written as null, and an engine or provider state becomes an object whose "state" names the case.
TEST_F(Probe, SnapshotJsonKeepsTheMemberOrder) {
  MachineSnapshot snap;
  snap.gpus.push_back(GpuInfo{"G", GpuVendor::Nvidia, 8192, 100, "560.94", std::nullopt});
  snap.engines["lumara"] = EngineWrongVersion{"1.0", "2.0"};
  snap.providers["comfyui"] = ProviderUnreachable{};
  EXPECT_EQ(pjson::to_text(snap),
            R"({"os_build":null,"cpu_name":"","cpu_cores":0,"ram_total_mb":0,"ram_free_mb":0,"disk_free_mb":null,)"
            R"("gpus":[{"name":"G","vendor":"nvidia","dedicated_mb":8192,"free_mb":100,"driver":"560.94","compute":null}],)"
            R"("directml":false,"webview2":null,"engines":{"lumara":{"state":"wrong_version","found":"1.0","pinned":"2.0"}},)"
            R"("providers":{"comfyui":{"state":"unreachable"}}})");
}

}  // namespace
}  // namespace capability
