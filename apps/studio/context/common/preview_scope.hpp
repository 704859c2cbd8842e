#pragma once
// The page's preview scope: the folders whose pictures the page may load as previews.

#include <filesystem>

#include "lib/app_handle.hpp"

namespace studio {

// Lets the page show the folder and everything below it; a failure is only logged.
void extend_preview_scope(AppHandle& app, const std::filesystem::path& folder);

}  // namespace studio
