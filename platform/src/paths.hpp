#pragma once
// Folder containment of paths, compared component by component (so "/a/bc" is not inside "/a/b").

#include <filesystem>

namespace platform::detail {

// Whether `path` is `folder` or lies below it. Both are taken as they stand (no resolving).
inline bool path_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the empty last component of "/a/b/"
    if (p == path.end() || *p != *f) return false;
  }
  return true;
}

}  // namespace platform::detail
