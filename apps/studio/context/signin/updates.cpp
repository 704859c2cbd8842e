/*
 * Finds a newer release through the server in the settings (find_update) and turns the result,
 * found or none, into the reply for display (update_info); neither keeps state.
 */
#include "context/signin/updates.hpp"

#include "context/signin/app_version.hpp"
#include "context/common/settings.hpp"
#include "core/text.hpp"

namespace studio {

core::Result<std::optional<ReleaseInfo>, CommandError> find_update(ReleaseUpdater& updater,
                                                                   const workspace::Workspace& ws,
                                                                   std::string* endpoint) {
  auto server = load_server_url(ws);
  if (!server) return refusal(server.error());
  auto url = update_manifest_url(*server);
  if (!url) return refusal(url.error());
  auto release = updater.check(*url);
  if (!release) return refusal(CommandError::UpdateCheckFailed);
  // Written only after a successful check, even when that found no newer release; on a failure the
  // caller's string keeps its old value.
  if (endpoint != nullptr) *endpoint = *url;
  return std::move(*release);
}

UpdateInfo update_info(std::string_view current, const std::optional<ReleaseInfo>& release) {
  UpdateInfo info;
  info.current = std::string(current);
  if (!release) return info;
  info.version = release->version;
  const std::string notes = release->notes.value_or(std::string());
  // Repair comes before the cut, so the limit of 2000 counts scalars of valid text.
  info.notes = std::string(core::truncate_scalars(core::is_valid_utf8(notes) ? notes : core::utf8_lossy(notes),
                                                  kUpdateNotesChars));
  return info;
}

}  // namespace studio
