/*
 * Translates between the update commands' types and the platform updater, reducing its errors to
 * Endpoint, Check or Install. No release is remembered between calls: install works from the
 * ReleaseInfo it is handed, and tests for a packaged program before it builds an updater.
 */
#include "shell/release_updater.hpp"

#include <algorithm>
#include <system_error>

#include "core/log.hpp"

namespace studio {

bool installed_by_package_manager(const std::filesystem::path& program) {
  const std::filesystem::path p = program.lexically_normal();
  auto below = [&](const std::filesystem::path& folder) {
    // Compares whole path components, so "/usrx/app" is not below "/usr". The folder must be used
    // up with something left over, which means "/usr" itself does not count either.
    const auto [end, rest] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
    return end == folder.end() && rest != p.end();
  };
  // "/usr/bin/app" gives true and "/usr/local/bin/app" false. Normalizing first makes
  // "/usr/local/../bin/app" count as "/usr/bin/app".
  return p.is_absolute() && below("/usr") && !below("/usr/local");
}

core::Result<std::optional<ReleaseInfo>, UpdateFailure> DesktopReleaseUpdater::check(const std::string& endpoint) {
  auto updater = platform::Updater::build(config_, {endpoint});
  if (!updater) return core::unexpected(UpdateFailure::Endpoint);
  auto release = updater->check();
  if (!release) return core::unexpected(UpdateFailure::Check);
  // Success with an empty optional means there is no release to offer, which callers must keep
  // apart from a failed check.
  if (!*release) return std::optional<ReleaseInfo>();
  const platform::Release& r = **release;
  return std::optional<ReleaseInfo>(ReleaseInfo{r.version, r.notes, r.url, r.signature});
}

core::Result<void, UpdateFailure> DesktopReleaseUpdater::install(const std::string& endpoint, const ReleaseInfo& release) {
  std::error_code ec;
  const std::filesystem::path program = program_.empty() ? std::filesystem::read_symlink("/proc/self/exe", ec) : program_;
  if (!ec && installed_by_package_manager(program)) {
    core::log::warn("studio_lib",
                    "update {} not installed: this program ({}) belongs to the system's package manager and cannot "
                    "replace itself; install the newer pelmora-studio package with the package manager (apt)",
                    core::log::outside(release.version), core::log::outside(program.string()));
    return core::unexpected(UpdateFailure::Install);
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
