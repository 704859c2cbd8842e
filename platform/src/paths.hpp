#pragma once
// Folder containment of paths, compared component by component (so "/a/bc" is not inside "/a/b").

#include "core/asset_scope.hpp"

namespace platform::detail {

using core::path_inside;

}  // namespace platform::detail
