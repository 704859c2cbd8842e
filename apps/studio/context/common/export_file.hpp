#pragma once
// Writing a file the person chose: the bytes go to a new file beside the target, created
// exclusively and without following links, synced and renamed over the target, so a failed write
// leaves the old file whole. A replaced file keeps its permissions.

#include <filesystem>
#include <string_view>

namespace studio {

bool replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace studio
