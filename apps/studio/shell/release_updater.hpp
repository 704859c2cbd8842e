#pragma once
// The desktop's release updater behind the update commands' seam: the signed-release updater of
// the platform layer with the compiled-in public key, built anew for each call. A program that the
// system's package manager installed (the Debian package) does not replace itself: its install
// fails with a log line that says to update the package instead, and downloads nothing.

#include <filesystem>
#include <optional>

#include "context/signin/updates.hpp"
#include "platform/updater.hpp"

namespace studio {

// Whether `program` is one the system's package manager installed and updates: a file below /usr
// other than /usr/local (where `make install` puts it), as the file-system hierarchy reserves /usr
// for the distribution's packages. A build folder's program, one installed under /usr/local or
// /opt, and an update installed for the person are not.
bool installed_by_package_manager(const std::filesystem::path& program);

class DesktopReleaseUpdater final : public ReleaseUpdater {
 public:
  // `config`: the program's updater configuration; its `ca_file` trusts a test CA (automation only).
  // `program`: the running program's file; empty: the one /proc/self/exe names.
  explicit DesktopReleaseUpdater(platform::UpdaterConfig config, std::filesystem::path program = {})
      : config_(std::move(config)), program_(std::move(program)) {}
  core::Result<std::optional<ReleaseInfo>, UpdateFailure> check(const std::string& endpoint) override;
  core::Result<void, UpdateFailure> install(const std::string& endpoint, const ReleaseInfo& release) override;
  void end_after_install() override;

 private:
  platform::UpdaterConfig config_;
  std::filesystem::path program_;
};

}  // namespace studio
