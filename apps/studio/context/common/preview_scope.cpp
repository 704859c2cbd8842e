#include "context/common/preview_scope.hpp"

#include "core/asset_scope.hpp"
#include "core/log.hpp"
#include "lib/managed_state.hpp"

namespace studio {

void extend_preview_scope(AppHandle& app, const std::filesystem::path& folder) {
  auto* scope = app.state().try_get<core::AssetScope>();
  if (scope == nullptr || !scope->grant(folder))
    core::log::warn("studio_lib::commands::media", "preview scope not extended for a granted folder");
}

}  // namespace studio
