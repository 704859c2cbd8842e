// For the interrupted-write tests: replaces `name` in `folder` through Folder::write_file_atomic and
// stops inside the write, once its temporary has its name and before the rename that puts it in
// place, until it is killed. This program's renameat (the one the write calls) never returns.
#include <unistd.h>

#include <string>

#include "core/safe_path.hpp"

extern "C" int renameat(int, const char*, int, const char*) noexcept {
  for (;;) ::pause();
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto folder = core::Folder::open_root(argv[1]);
  if (!folder) return 3;
  (void)folder->write_file_atomic(argv[2], std::string(1 << 16, 'n'));
  return 4;
}
