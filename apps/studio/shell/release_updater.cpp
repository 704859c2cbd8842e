#include "shell/release_updater.hpp"

#include <fstream>
#include <string>
#include <system_error>

#include "core/log.hpp"

namespace studio {

namespace {
constexpr const char* kPackage = "pelmora-studio";
}  // namespace

std::optional<std::string> installing_package(const std::filesystem::path& program, const std::filesystem::path& dpkg_info) {
  // dpkg lists each installed file of a package, one absolute path a line, in <package>.list (or
  // <package>:<arch>.list for a package installed for several architectures).
  for (const std::string& name : {std::string(kPackage) + ".list", std::string(kPackage) + ":amd64.list"}) {
    std::ifstream list(dpkg_info / name);
    for (std::string line; std::getline(list, line);)
      if (!line.empty() && std::filesystem::path(line) == program) return std::string(kPackage);
  }
  return std::nullopt;
}

core::Result<std::optional<ReleaseInfo>, UpdateFailure> DesktopReleaseUpdater::check(const std::string& endpoint) {
  auto updater = platform::Updater::build(config_, {endpoint});
  if (!updater) return core::unexpected(UpdateFailure::Endpoint);
  auto release = updater->check();
  if (!release) return core::unexpected(UpdateFailure::Check);
  if (!*release) return std::optional<ReleaseInfo>();
  const platform::Release& r = **release;
  return std::optional<ReleaseInfo>(ReleaseInfo{r.version, r.notes, r.url, r.signature});
}

core::Result<void, UpdateFailure> DesktopReleaseUpdater::install(const std::string& endpoint, const ReleaseInfo& release) {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    if (const auto package = installing_package(program, dpkg_info_)) {
      core::log::warn("studio_lib",
                      "update {} not installed: this program ({}) belongs to the system package {}, which it cannot "
                      "replace itself; install the newer package with the package manager (apt)",
                      core::log::outside(release.version), core::log::outside(program.string()), *package);
      return core::unexpected(UpdateFailure::Install);
    }
  }
  auto updater = platform::Updater::build(config_, {endpoint});
  if (!updater) return core::unexpected(UpdateFailure::Endpoint);
  platform::Release r;
  r.version = release.version;
  r.notes = release.notes;
  r.url = release.url;
  r.signature = release.signature;
  // No progress reaches the page.
  auto installed = updater->download_and_install(r, [](std::size_t, std::optional<std::uint64_t>) {}, [] {});
  if (!installed) return core::unexpected(UpdateFailure::Install);
  return {};
}

void DesktopReleaseUpdater::end_after_install() { platform::end_after_update(); }

}  // namespace studio
