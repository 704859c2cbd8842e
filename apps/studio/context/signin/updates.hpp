#pragma once
// Updates of the program from the release manifest of the server in the settings: the one step
// both update commands share (`find_update`) over the `ReleaseUpdater` seam, which the desktop
// shell fills with the signed-release updater and tests with a double.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "json/engine.hpp"
#include "lib/codec.hpp"
#include "workspace/workspace.hpp"

namespace studio {

struct ReleaseInfo {
  std::string version;
  std::optional<std::string> notes;
  std::string url;        // the package's address
  std::string signature;  // Base64 text of its signature file
};

enum class UpdateFailure { Endpoint, Check, Install };

// The updater: one built anew for each call, with `endpoint` as its only release manifest.
class ReleaseUpdater {
 public:
  virtual ~ReleaseUpdater() = default;
  // A newer signed release, or none (status 204, or nothing newer than the running program).
  virtual core::Result<std::optional<ReleaseInfo>, UpdateFailure> check(const std::string& endpoint) = 0;
  // Downloads, verifies and installs the release for the next start.
  virtual core::Result<void, UpdateFailure> install(const std::string& endpoint, const ReleaseInfo& release) = 0;
  // Ends the program after an installed update (the real one does not return).
  virtual void end_after_install() = 0;
};

// The answer of `update_check`.
struct UpdateInfo {
  std::string current;
  std::optional<std::string> version;
  std::string notes;
};

inline constexpr std::size_t kUpdateNotesChars = 2000;

// The settings' server, its manifest address, and the updater's check: "server.invalid_origin",
// "update.check_failed" or a workspace code.
core::Result<std::optional<ReleaseInfo>, CommandError> find_update(ReleaseUpdater& updater,
                                                                   const workspace::Workspace& ws,
                                                                   std::string* endpoint = nullptr);
UpdateInfo update_info(std::string_view current, const std::optional<ReleaseInfo>& release);

}  // namespace studio

template <>
struct pjson::Describe<studio::UpdateInfo> {
  using U = studio::UpdateInfo;
  static constexpr auto desc = pjson::record<U>("UpdateInfo", pjson::Unknown::Skip, pjson::fld<&U::current>("current"),
                                                pjson::fld<&U::version>("version"), pjson::fld<&U::notes>("notes"));
};
