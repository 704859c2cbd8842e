#pragma once
// The desktop's release updater behind the update commands' seam: the signed-release updater of
// the platform layer with the compiled-in public key, built anew for each call. A program that the
// system's package manager installed (the Debian package) does not replace itself: its install
// fails with a log line that says to update the package instead, and downloads nothing.

#include <filesystem>
#include <optional>
#include <string>

#include "context/signin/updates.hpp"
#include "platform/updater.hpp"

namespace studio {

// The package (of the name "pelmora-studio") whose file list in dpkg's folder `dpkg_info` holds
// `program`; none when the program came from elsewhere (a build folder, `make install`, an update).
std::optional<std::string> installing_package(const std::filesystem::path& program, const std::filesystem::path& dpkg_info);

inline constexpr const char* kDpkgInfo = "/var/lib/dpkg/info";

class DesktopReleaseUpdater final : public ReleaseUpdater {
 public:
  // `config`: the program's updater configuration; its `ca_file` trusts a test CA (automation only).
  // `dpkg_info`: where the package manager lists the files it installed.
  explicit DesktopReleaseUpdater(platform::UpdaterConfig config, std::filesystem::path dpkg_info = kDpkgInfo)
      : config_(std::move(config)), dpkg_info_(std::move(dpkg_info)) {}
  core::Result<std::optional<ReleaseInfo>, UpdateFailure> check(const std::string& endpoint) override;
  core::Result<void, UpdateFailure> install(const std::string& endpoint, const ReleaseInfo& release) override;
  void end_after_install() override;

 private:
  platform::UpdaterConfig config_;
  std::filesystem::path dpkg_info_;
};

}  // namespace studio
