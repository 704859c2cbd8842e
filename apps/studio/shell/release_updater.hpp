#pragma once
// The desktop's release updater behind the update commands' seam: the signed-release updater of
// the platform layer with the compiled-in public key, built anew for each call.

#include <filesystem>
#include <optional>

#include "context/signin/updates.hpp"
#include "platform/updater.hpp"

namespace studio {

class DesktopReleaseUpdater final : public ReleaseUpdater {
 public:
  // `config`: the program's updater configuration; its `ca_file` trusts a test CA (automation only).
  explicit DesktopReleaseUpdater(platform::UpdaterConfig config) : config_(std::move(config)) {}
  core::Result<std::optional<ReleaseInfo>, UpdateFailure> check(const std::string& endpoint) override;
  core::Result<void, UpdateFailure> install(const std::string& endpoint, const ReleaseInfo& release) override;
  void end_after_install() override;

 private:
  platform::UpdaterConfig config_;
};

}  // namespace studio
