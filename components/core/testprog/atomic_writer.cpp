// For the interrupted-write tests: writes `size` bytes of 'n' to `name` in `folder` through
// Folder::write_file_atomic, again and again, until it is killed.
#include <cstdlib>
#include <string>

#include "core/safe_path.hpp"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  auto folder = core::Folder::open_root(argv[1]);
  if (!folder) return 3;
  const std::string bytes(std::strtoull(argv[3], nullptr, 10), 'n');
  while (true)
    if (!folder->write_file_atomic(argv[2], bytes)) return 4;
}
