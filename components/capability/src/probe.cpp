/*
 * Each measurement reads small text files under the given roots, turns them into numbers or names
 * with strict parsers, and answers with an absent or empty value when a step fails. probe_machine
 * drives it all: memory, processors, adapters, then nvidia-smi when an NVIDIA adapter was listed,
 * then disk space and Vulkan. list_gpus sorts its adapters by PCI address, and apply_smi_rows
 * depends on that order to pair rows with cards. Disk space joins the mount table with statvfs and
 * picks one volume by path prefix. No state is kept between calls; the roots are passed down to
 * the readers that need them.
 */
#include "capability/probe.hpp"

#include <poll.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "core/child_process.hpp"
#include "core/text.hpp"
#include "json/engine.hpp"

namespace capability {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The most read of one small system file, and of nvidia-smi's answer.
constexpr std::size_t kSmallFileCap = std::size_t{4} << 20;
// The id lists get a larger cap than other files because read_text_file refuses a text over its
// cap, which would leave adapters without names.
constexpr std::size_t kPciIdsCap = std::size_t{32} << 20;
// The cap bounds what run_nvidia_smi keeps in memory; an answer beyond it is discarded whole.
constexpr std::size_t kSmiOutputCap = std::size_t{1} << 20;

// Reads to the end in chunks instead of asking for the size first, since files under /proc report
// a size of 0. A text longer than the cap is refused, not cut, so no parser is handed half a line;
// one of exactly `cap` bytes is still returned.
std::optional<std::string> read_text_file(const fs::path& path, std::size_t cap = kSmallFileCap) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text;
  char buf[65536];
  // The last, partly filled read sets the stream's fail state although it delivered bytes. Without
  // the gcount test the tail of a file, and the whole of one shorter than the buffer, would be
  // lost.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<std::size_t>(in.gcount()));
    if (text.size() > cap) return std::nullopt;
  }
  // Reaching the end sets only the eof and fail bits; the bad bit means a real read error, after
  // which the text may be incomplete.
  if (in.bad()) return std::nullopt;
  return text;
}

// An unsigned decimal: an optional "+", then digits only.
std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  // "+5" gives 5, while a lone "+" leaves nothing and gives none. A minus sign is refused by
  // from_chars, because the target type is unsigned.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The error code catches values beyond 64 bits, the end pointer trailing characters: "12x" stops
  // after "12" and is refused.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Serves both spellings of an id: "0x10de" from sysfs and the bare "10de" of the PCI id lists. The
// prefix is removed by hand because from_chars does not accept one in base 16.
std::optional<std::uint32_t> parse_hex_id(std::string_view s) {
  s = core::trim_white_space(s);
  if (s.starts_with("0x") || s.starts_with("0X")) s.remove_prefix(2);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Lines split at line feeds, a carriage return before one dropped; an empty rest after the last
// line feed is no line.
std::vector<std::string_view> text_lines(std::string_view text) {
  // The lines are views into `text`, so the string behind it must outlive them; callers keep the
  // file's text in a local variable while they loop.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// "Key<white space>: value" of /proc's files.
std::optional<std::string_view> colon_value(std::string_view line, std::string_view key) {
  // Splits at the first colon, so a value may hold further colons. The trimmed key must match as a
  // whole, not as a prefix.
  const auto colon = line.find(':');
  if (colon == std::string_view::npos || core::trim_white_space(line.substr(0, colon)) != key) return std::nullopt;
  return core::trim_white_space(line.substr(colon + 1));
}

// Both members are in MiB, unlike the KiB figures that read_memory takes them from.
struct Memory {
  std::uint64_t total_mb = 0;
  std::uint64_t free_mb = 0;
};

// Both values, or both 0 when either cannot be read. /proc/meminfo counts in KiB.
Memory read_memory(const fs::path& proc) {
  auto text = read_text_file(proc / "meminfo");
  if (!text) return {};
  std::optional<std::uint64_t> total, available;
  for (auto line : text_lines(*text)) {
    // For "MemTotal: 16384000 kB" the value loses its unit, leaving 16384000, which the shift at
    // the end turns into 16000 MiB. A line with another key, or a number that does not parse,
    // gives none and leaves the earlier finding alone.
    auto kib = [&](std::string_view key) -> std::optional<std::uint64_t> {
      auto v = colon_value(line, key);
      if (!v) return std::nullopt;
      std::string_view n = *v;
      if (n.ends_with("kB")) n = core::trim_white_space(n.substr(0, n.size() - 2));
      return parse_unsigned(n);
    };
    if (auto v = kib("MemTotal")) total = v;
    if (auto v = kib("MemAvailable")) available = v;
  }
  if (!total || !available) return {};
  return Memory{*total >> 10, *available >> 10};
}

// The logical processors and the first one's brand name.
void read_processors(const fs::path& proc, MachineSnapshot& snap) {
  auto text = read_text_file(proc / "cpuinfo");
  if (!text) return;
  // Each "processor" line opens a new block. The name is accepted only while the count is 1, so a
  // first block without a "model name" leaves cpu_name empty instead of borrowing a later
  // processor's name.
  std::optional<std::string> first_name;
  std::uint64_t count = 0;
  for (auto line : text_lines(*text)) {
    if (colon_value(line, "processor")) {
      ++count;
    } else if (count == 1 && !first_name) {
      if (auto v = colon_value(line, "model name")) first_name = std::string(*v);
    }
  }
  snap.cpu_cores = count;
  if (count > 0 && first_name) snap.cpu_name = std::move(*first_name);
}

// The PCI id list's names: vendor lines "vvvv  Name", device lines "\tdddd  Name".
struct PciNames {
  std::optional<std::string> vendor;
  std::optional<std::string> device;
};

// The first list that can be read decides, even if it knows neither id; later lists are tried only
// when reading fails. Within a list the vendor's line is found first, then its indented device
// lines are searched until the next vendor begins.
PciNames pci_names(const ProbeRoots& roots, std::uint32_t vendor, std::uint32_t device) {
  for (const auto& file : roots.pci_ids) {
    auto text = read_text_file(file, kPciIdsCap);
    if (!text) continue;
    PciNames names;
    bool in_vendor = false;
    for (auto line : text_lines(*text)) {
      if (line.empty() || line.front() == '#') continue;
      if (line.front() != '\t') {
        // An unindented line after the wanted vendor ends its block. Going on would match the same
        // device number under another vendor.
        if (in_vendor) break;
        // The length test makes room for four digits, the separator and some name, and guards
        // line[4]. An id that does not parse is an empty optional and never equals the vendor.
        if (line.size() > 6 && parse_hex_id(line.substr(0, 4)) == vendor && line[4] == ' ') {
          in_vendor = true;
          names.vendor = std::string(core::trim_white_space(line.substr(4)));
        }
        if (line.starts_with("C ")) break;  // the device classes follow the vendors
        continue;
      }
      // Lines with two tabs describe subsystems of the device above and must not be taken for
      // devices. The length is tested first so that line[1] and line[5] exist.
      if (!in_vendor || line.size() < 6 || line[1] == '\t') continue;
      if (parse_hex_id(line.substr(1, 4)) == device && line[5] == ' ') {
        names.device = std::string(core::trim_white_space(line.substr(5)));
        break;
      }
    }
    return names;
  }
  return {};
}

// Falls back step by step: the device's name, then the vendor's name with the ids, then the ids
// alone. Vendor 0x1234 with device 0xab, both unlisted, becomes "PCI 1234:00ab", so an adapter's
// name is never empty here.
std::string adapter_name(const ProbeRoots& roots, std::uint32_t vendor, std::uint32_t device) {
  auto names = pci_names(roots, vendor, device);
  if (names.device && !names.device->empty()) return *names.device;
  char ids[32];
  std::snprintf(ids, sizeof ids, "%04x:%04x", vendor, device);
  if (names.vendor && !names.vendor->empty()) return *names.vendor + " " + ids;
  return std::string("PCI ") + ids;
}

// "card" followed by digits only (the connectors are "card0-HDMI-A-1" and the like).
std::optional<unsigned> card_number(const std::string& name) {
  if (!name.starts_with("card") || name.size() == 4) return std::nullopt;
  unsigned n = 0;
  auto [end, ec] = std::from_chars(name.data() + 4, name.data() + name.size(), n);
  // "card1" is read to its end and gives 1; "card0-HDMI-A-1" stops at the hyphen and is refused,
  // which keeps connectors out of the adapter list.
  if (ec != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return n;
}

// A listed adapter together with the two keys list_gpus sorts by; only `info` leaves that
// function.
struct Adapter {
  std::string slot;  // the PCI address, the order of the list
  unsigned card = 0;
  GpuInfo info;
};

// Takes the text after "PCI_SLOT_NAME=", whose length is the 14 below. The address has zero-padded
// hexadecimal parts, as in "0000:01:00.0", so comparing two of equal width as text gives PCI
// order.
std::optional<std::string> pci_slot(const fs::path& device) {
  auto uevent = read_text_file(device / "uevent");
  if (!uevent) return std::nullopt;
  for (auto line : text_lines(*uevent)) {
    if (line.starts_with("PCI_SLOT_NAME=")) return std::string(line.substr(14));
  }
  return std::nullopt;
}

// Whether one Vulkan driver manifest names a hardware driver (not Mesa's lavapipe or SwiftShader).
struct IcdLibrary {
  std::string library_path;
};
// The part of a manifest that is needed, {"ICD": {"library_path": "..."}}; other keys are skipped
// when it is read.
struct IcdManifest {
  IcdLibrary ICD;
};

// Only the file name is judged, so a folder called "swiftshader" does not count, while
// "/usr/lib/libvulkan_lvp.so" does through its "lvp". The comparison is case-sensitive.
bool is_software_library(std::string_view library) {
  const auto slash = library.rfind('/');
  if (slash != std::string_view::npos) library.remove_prefix(slash + 1);
  return library.find("lvp") != std::string_view::npos || library.find("swiftshader") != std::string_view::npos;
}

}  // namespace
}  // namespace capability

// These specialisations must stand outside namespace capability and before from_text<IcdManifest>
// is first used, which is why the namespaces are closed above and reopened below.
template <>
struct pjson::Describe<capability::IcdLibrary> {
  using R = capability::IcdLibrary;
  static constexpr auto desc =
      pjson::record<R>("IcdLibrary", pjson::Unknown::Skip, pjson::fld<&R::library_path>("library_path"));
};
template <>
struct pjson::Describe<capability::IcdManifest> {
  using R = capability::IcdManifest;
  static constexpr auto desc = pjson::record<R>("IcdManifest", pjson::Unknown::Skip, pjson::fld<&R::ICD>("ICD"));
};

namespace capability {
namespace {

// True at the first manifest whose library is not a software renderer. The manifest alone decides:
// the library is neither opened nor checked for existence. Folders that cannot be listed and
// manifests that do not read are passed over.
bool hardware_vulkan(const ProbeRoots& roots) {
  for (const auto& dir : roots.vulkan_icd_dirs) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".json") continue;
      auto text = read_text_file(it->path());
      if (!text) continue;
      auto manifest = pjson::from_text<IcdManifest>(*text);
      if (manifest && !manifest->ICD.library_path.empty() && !is_software_library(manifest->ICD.library_path))
        return true;
    }
  }
  return false;
}

// "nvidia-smi" along PATH (empty entries skipped); empty when it is not there.
fs::path find_nvidia_smi() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest = path;
  while (true) {
    const auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / "nvidia-smi";
      // Execute permission is also granted on folders that may be entered, so the candidate must
      // be a regular file as well; is_regular_file follows links.
      if (::access(candidate.c_str(), X_OK) == 0) {
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return candidate;
      }
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// nvidia-smi's answer when it exits with 0 within the limit; killed past the limit.
std::optional<std::string> run_nvidia_smi(const ProbeRoots& roots) {
  core::ChildCommand command;
  command.program = roots.nvidia_smi.empty() ? find_nvidia_smi() : roots.nvidia_smi;
  if (command.program.empty()) return std::nullopt;
  // The column order is a contract with parse_smi_row, which reads fields by position: name 0,
  // total 1, free 2, driver 3, compute 4. "nounits" leaves bare numbers, which parse_unsigned
  // requires.
  command.args = {"--query-gpu=name,memory.total,memory.free,driver_version,compute_cap",
                  "--format=csv,noheader,nounits"};
  command.out = core::ChildStdio::Pipe;
  command.err = core::ChildStdio::Null;
  auto spawned = core::ChildProcess::spawn(command);
  if (!spawned) return std::nullopt;
  core::ChildProcess& child = *spawned;
  const int fd = child.stdout_pipe().get();
  std::string out;
  bool open = true;
  // Reads what the pipe holds now; false once it is at its end or failed.
  auto drain = [&]() {
    char buf[8192];
    while (open) {
      const ssize_t got = ::read(fd, buf, sizeof buf);
      if (got > 0) {
        // Past the cap the bytes are still read but dropped, so the child does not stall on a full
        // pipe. `out` can exceed the cap by at most one buffer, and that excess is what later
        // marks the answer as too long.
        if (out.size() <= kSmiOutputCap) out.append(buf, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      // Nothing more for now. This return needs a non-blocking descriptor; with a blocking one the
      // read would wait and the time limit would not be checked.
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      open = false;
    }
  };
  const auto start = Clock::now();
  while (true) {
    // Three outcomes: the query itself failed, the child still runs (an empty inner value), or it
    // ended with a status. Asking before the limit is tested lets a child that has just finished
    // still count.
    auto status = child.try_wait();
    if (!status) {
      child.kill();
      return std::nullopt;
    }
    if (*status) {
      if (!(*status)->success()) return std::nullopt;
      // It has ended: what it wrote is in the pipe, unless something it left behind holds the pipe
      // open, which is read only until the limit.
      while (open && Clock::now() - start <= roots.smi_limit) {
        // Waiting at most 20 ms at a time lets the loop test the limit again soon, even if no data
        // comes.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 20);
        drain();
      }
      // If the pipe is still open here, its end was never seen and the text may be incomplete, so
      // it is not used.
      if (open || out.size() > kSmiOutputCap || !core::is_valid_utf8(out)) return std::nullopt;
      return out;
    }
    if (Clock::now() - start > roots.smi_limit) {
      child.kill();
      return std::nullopt;
    }
    if (open) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 20);
      drain();
    } else {
      // The child has closed its output but still runs. Polling a pipe at its end returns at once,
      // so a sleep keeps the loop from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
}

// "\040" becomes (0 << 6) | (4 << 3) | 0 = 32, a space. The first digit may be at most 3, so the
// largest value, "\377", is 255 and fits a byte. A backslash without three such digits is copied
// as it stands.
std::string decode_octal_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && s.size() - i >= 4 && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' && s[i + 3] >= '0' &&
        s[i + 3] <= '7') {
      out.push_back(static_cast<char>(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// File systems that hold no disk's files: the kernel's own views, network shares and memory.
bool holds_no_disk(std::string_view type) {
  static constexpr std::string_view kLeftOut[] = {
      "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs", "pstore",
      "bpf", "configfs", "fusectl", "mqueue", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs", "rpc_pipefs",
      "nsfs", "selinuxfs", "fuse.gvfsd-fuse", "fuse.portal",
      // network
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "ceph", "glusterfs", "9p", "fuse.sshfs",
      "fuse.rclone", "davfs", "fuse.davfs2", "fuse.glusterfs", "fuse.ceph",
      // memory
      "tmpfs", "ramfs"};
  // Types are compared whole, so one that is not listed, such as "ext4" or "overlay", counts as a
  // disk.
  return std::find(std::begin(kLeftOut), std::end(kLeftOut), type) != std::end(kLeftOut);
}

// Bytes to MiB, rounded down: anything under 1 MiB becomes 0.
std::uint64_t mb_of(std::uint64_t bytes) { return bytes >> 20; }

}  // namespace

GpuVendor vendor_of(std::uint32_t pci_vendor) noexcept {
  switch (pci_vendor) {
    case 0x10DE: return GpuVendor::Nvidia;
    case 0x1002:
    case 0x1022: return GpuVendor::Amd;
    case 0x8086: return GpuVendor::Intel;
    default: return GpuVendor::Other;
  }
}

std::vector<MountEntry> disk_mounts(std::string_view mountinfo) {
  std::vector<MountEntry> mounts;
  for (auto line : text_lines(mountinfo)) {
    // id parent major:minor root mount-point options [optional fields...] - type source super-options
    const auto fields = core::split_white_space(line);
    // Guards both begin() + 5 and fields[4]. With exactly five fields the search below starts at
    // the end and the line is skipped.
    if (fields.size() < 5) continue;
    // The number of optional fields varies, so the type is found through the "-" separator. In "36
    // 35 8:1 / /data rw shared:1 - ext4 /dev/sda1 rw" the separator is field 7 and the type field
    // 8.
    const auto dash = std::find(fields.begin() + 5, fields.end(), std::string_view("-"));
    if (dash == fields.end() || dash + 1 == fields.end()) continue;
    const std::string_view type = *(dash + 1);
    if (holds_no_disk(type)) continue;
    // Escapes are decoded only after the line was split; decoded earlier, a space in a mount point
    // would break it into two fields.
    mounts.push_back(MountEntry{decode_octal_escapes(fields[4]), std::string(type)});
  }
  return mounts;
}

std::optional<std::size_t> best_mount(const std::vector<MountEntry>& mounts, std::string_view path) {
  std::optional<std::size_t> best;
  std::size_t best_size = 0;
  for (std::size_t i = 0; i < mounts.size(); ++i) {
    std::string_view m = mounts[i].mount_point;
    if (m.empty() || m.front() != '/') continue;
    if (m.size() > 1 && m.ends_with('/')) m.remove_suffix(1);
    // The character after the prefix must be a slash or the end: "/home" holds "/home/x" but not
    // "/home2/x", which falls to "/". The root needs its own case because in "/a" the character
    // after "/" is no slash.
    const bool matches = m == "/" ? path.starts_with('/')
                                  : path.starts_with(m) && (path.size() == m.size() || path[m.size()] == '/');
    // Only shorter matches are passed over, so of two equally long ones the later wins: a later
    // mount on the same point covers the earlier one.
    if (!matches || (best && m.size() < best_size)) continue;
    best = i;
    best_size = m.size();
  }
  return best;
}

std::optional<std::uint64_t> free_disk_mb(const fs::path& path, const ProbeRoots& roots) {
  auto table = read_text_file(roots.mountinfo);
  if (!table) return std::nullopt;
  std::error_code ec;
  fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
  if (ec) return std::nullopt;
  // Links resolved as far as the path exists (the folder itself may not exist yet), so that a
  // folder reached through a link counts on the volume that holds it.
  fs::path resolved = fs::weakly_canonical(absolute, ec);
  // best_mount compares plain text, so "." and ".." must still be folded away when links cannot be
  // resolved.
  if (ec) resolved = absolute.lexically_normal();
  std::string text = resolved.string();
  if (text.size() > 1 && text.ends_with('/')) text.pop_back();
  // Volumes whose size cannot be read, or that report none, are left out.
  std::vector<MountEntry> mounts;
  // Runs parallel to `mounts`: both grow together or not at all, so the index from best_mount fits
  // either.
  std::vector<std::uint64_t> free;
  for (auto& m : disk_mounts(*table)) {
    struct statvfs st {};
    if (::statvfs(m.mount_point.c_str(), &st) != 0 || st.f_blocks == 0) continue;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Widening before
    // the multiplication avoids overflow where the fields are narrower: 262144 blocks of 4096
    // bytes give 1024 MiB.
    free.push_back(mb_of(static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize));
    mounts.push_back(std::move(m));
  }
  auto best = best_mount(mounts, text);
  if (!best) return std::nullopt;
  return free[*best];
}

std::vector<GpuInfo> list_gpus(const ProbeRoots& roots) {
  std::vector<Adapter> found;
  std::error_code ec;
  for (fs::directory_iterator it(roots.sysfs / "class" / "drm", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const auto card = card_number(name);
    if (!card) continue;
    const fs::path device = it->path() / "device";
    auto vendor_text = read_text_file(device / "vendor");
    auto device_text = read_text_file(device / "device");
    if (!vendor_text || !device_text) continue;  // not a PCI adapter (a framebuffer, a virtual card)
    const auto vendor = parse_hex_id(*vendor_text);
    const auto device_id = parse_hex_id(*device_text);
    if (!vendor || !device_id) continue;
    Adapter a;
    a.card = *card;
    // An adapter without an address gets an empty slot, which the sort puts last and the duplicate
    // test ignores.
    a.slot = pci_slot(device).value_or(std::string());
    a.info.vendor = vendor_of(*vendor);
    a.info.name = adapter_name(roots, *vendor, *device_id);
    // Where the driver offers no such file, dedicated memory stays 0 here; for NVIDIA adapters
    // apply_smi_rows may fill it in later.
    if (auto vram = read_text_file(device / "mem_info_vram_total")) {
      if (auto bytes = parse_unsigned(core::trim_white_space(*vram))) a.info.dedicated_mb = mb_of(*bytes);
    }
    found.push_back(std::move(a));
  }
  // PCI order; cards without an address after the others, by number. A device seen twice (two card
  // nodes of one adapter) counts once.
  std::sort(found.begin(), found.end(), [](const Adapter& x, const Adapter& y) {
    if (x.slot.empty() != y.slot.empty()) return !x.slot.empty();
    if (x.slot != y.slot) return x.slot < y.slot;
    return x.card < y.card;
  });
  std::vector<GpuInfo> gpus;
  for (std::size_t i = 0; i < found.size(); ++i) {
    // Sorting has made equal addresses neighbours, so the lowest card number is kept. Only `info`
    // is moved out below, so the previous entry's slot can still be compared.
    if (i > 0 && !found[i].slot.empty() && found[i].slot == found[i - 1].slot) continue;
    gpus.push_back(std::move(found[i].info));
  }
  return gpus;
}

std::optional<std::string> parse_version_field(std::optional<std::string_view> field) {
  if (!field) return std::nullopt;
  const std::string_view t = core::trim_white_space(*field);
  if (t.empty()) return std::nullopt;
  // Only digits and dots pass: "550.54" is kept, while a placeholder such as "[N/A]" gives none.
  for (const char c : t)
    if (!(c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;
  return std::string(t);
}

// "Card A, 8192, 7000, 550.1, 8.9" gives 8192 total and 7000 free. A name and both memory figures
// are required; driver and compute may be missing, and further fields are ignored. Even an empty
// line yields one field, so fields[0] exists.
std::optional<SmiRow> parse_smi_row(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const auto comma = line.find(',');
    fields.push_back(line.substr(0, comma));
    if (comma == std::string_view::npos) break;
    line.remove_prefix(comma + 1);
  }
  auto field = [&](std::size_t i) -> std::optional<std::string_view> {
    if (i < fields.size()) return fields[i];
    return std::nullopt;
  };
  SmiRow row;
  row.name = std::string(core::trim_white_space(fields[0]));
  auto number = [&](std::size_t i) -> std::optional<std::uint64_t> {
    auto f = field(i);
    if (!f) return std::nullopt;
    return parse_unsigned(core::trim_white_space(*f));
  };
  auto total = number(1);
  auto free = number(2);
  if (!total || !free) return std::nullopt;
  row.total_mb = *total;
  row.free_mb = *free;
  row.driver = parse_version_field(field(3));
  row.compute = parse_version_field(field(4));
  if (row.name.empty()) return std::nullopt;
  return row;
}

std::vector<SmiRow> parse_smi_output(std::string_view text) {
  std::vector<SmiRow> rows;
  for (auto line : text_lines(text)) {
    if (auto row = parse_smi_row(line)) rows.push_back(std::move(*row));
  }
  return rows;
}

void apply_smi_rows(std::vector<GpuInfo>& gpus, const std::vector<SmiRow>& rows) {
  // Counts NVIDIA adapters only. With Intel, NVIDIA, NVIDIA and two rows, row 0 goes to gpus[1]
  // and row 1 to gpus[2]. Adapters beyond the last row keep what list_gpus found; surplus rows are
  // ignored.
  std::size_t next = 0;
  for (auto& gpu : gpus) {
    if (gpu.vendor != GpuVendor::Nvidia) continue;
    if (next == rows.size()) return;
    const SmiRow& row = rows[next++];
    gpu.name = row.name;
    gpu.dedicated_mb = row.total_mb;
    gpu.free_mb = row.free_mb;
    gpu.driver = row.driver;
    gpu.compute = row.compute;
  }
}

MachineSnapshot probe_machine(const fs::path& folder, const ProbeRoots& roots) {
  MachineSnapshot snap;
  const Memory memory = read_memory(roots.proc);
  snap.ram_total_mb = memory.total_mb;
  snap.ram_free_mb = memory.free_mb;
  read_processors(roots.proc, snap);
  snap.gpus = list_gpus(roots);
  const bool has_nvidia = std::any_of(snap.gpus.begin(), snap.gpus.end(),
                                      [](const GpuInfo& g) { return g.vendor == GpuVendor::Nvidia; });
  // Without an NVIDIA adapter the program is not started, which saves a wait of up to the limit.
  // When it fails, the adapters keep their names from the PCI lists and have no free memory
  // figure.
  if (has_nvidia) {
    if (auto out = run_nvidia_smi(roots)) apply_smi_rows(snap.gpus, parse_smi_output(*out));
  }
  // A given function replaces the measurement entirely: if it answers none, the volume is not
  // measured instead.
  snap.disk_free_mb = roots.free_mib ? roots.free_mib(folder) : free_disk_mb(folder, roots);
  snap.directml = hardware_vulkan(roots);
  return snap;
}

}  // namespace capability
