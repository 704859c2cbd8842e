/*
 * Forms the release manifest's address from a server address and hands out the version text. A
 * server that isn't a valid origin and a joined address that doesn't parse both end in
 * ServerInvalidOrigin.
 */
#include "context/signin/app_version.hpp"

#include "pelmora/client.hpp"
#include "pelmora/url.hpp"

namespace studio {

namespace {

using Ipc = ipc::IpcError;

}  // namespace

core::Result<std::string, CommandError> update_manifest_url(std::string_view server) {
  auto origin = pelmora::parse_server_origin(server);
  if (!origin) return core::unexpected(CommandError(Ipc::ServerInvalidOrigin));
  auto url = pelmora::parse_url(*origin + "/downloads/studio/latest.json");
  if (!url) return core::unexpected(CommandError(Ipc::ServerInvalidOrigin));
  return url->href();
}

std::string app_version_text(AppHandle& app) { return std::string(app.version()); }

}  // namespace studio
