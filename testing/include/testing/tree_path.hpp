#pragma once
// The paths the build gives the tests, as pelmora_tree_paths (cmake/Pelmora.cmake) writes them:
// relative to the source tree, so that the files that use them compile alike in every clone.

#include <filesystem>
#include <string_view>

namespace testing_support {

// `relative` under the source tree this build was configured from.
std::filesystem::path tree_path(std::string_view relative);

}  // namespace testing_support
