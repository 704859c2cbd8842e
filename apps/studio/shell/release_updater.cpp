#include "shell/release_updater.hpp"

namespace studio {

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
