/*
 * Resolves a path against the source tree's root, purely as text, without touching the disk.
 */
#include "testing/tree_path.hpp"

namespace testing_support {

extern const char kSourceTree[];  // generated: tree_root.cpp.in

std::filesystem::path tree_path(std::string_view relative) {
  return (std::filesystem::path(kSourceTree) / relative).lexically_normal();
}

}  // namespace testing_support
