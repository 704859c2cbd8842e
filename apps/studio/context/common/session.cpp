/*
 * Reads the stored session for other code: the token from the secret store, the brand list and the
 * account from the workspace settings. Token and brand reads return failures as command errors,
 * while the account read turns a failure into an empty account.
 */
#include "context/common/session.hpp"

#include "core/try.hpp"
#include "lib/errors/secrets.hpp"
#include "lib/errors/workspace.hpp"
#include "workspace/settings.hpp"

namespace studio {
namespace {

using Ipc = ipc::IpcError;

}  // namespace

core::Result<std::optional<std::string>, CommandError> stored_token(const Secrets& secrets, std::string_view origin) {
  auto token = secrets.get(session_secret_key(origin));
  if (!token) return core::unexpected(secret_store_error());
  return std::move(*token);
}

core::Result<std::string, CommandError> read_session_token(const Secrets& secrets, std::string_view origin) {
  auto token = PELMORA_TRY(stored_token(secrets, origin));
  if (!token) return core::unexpected(CommandError(Ipc::AuthRequired));
  return std::move(*token);
}

core::Result<Brand, CommandError> find_saved_brand(const workspace::Workspace& ws, std::string_view brand_id) {
  auto brands = workspace::get_setting<std::vector<Brand>>(ws, kBrandsKey);
  if (!brands) return core::unexpected(workspace_error_to_ipc(std::move(brands).error()));
  // A missing list ends in the same refusal as an id that is not in it; the match is moved out
  // because the list is a local copy.
  if (*brands)
    for (Brand& b : **brands)
      if (b.id == brand_id) return std::move(b);
  return core::unexpected(CommandError(Ipc::BrandUnavailable));
}

SignedInAccount read_account_setting(const workspace::Workspace& ws) {
  auto stored = workspace::get_setting<SignedInAccount>(ws, kAccountKey);
  if (!stored || !*stored) return {};
  return std::move(**stored);
}

}  // namespace studio
