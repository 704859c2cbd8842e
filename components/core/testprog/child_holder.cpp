// For the child-process tests: starts `argv[1..]` as a child tied to this process, prints the
// child's pid on a line of its own and waits until it is killed.
#include <unistd.h>

#include <cstdio>

#include "core/child_process.hpp"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  core::ChildCommand command;
  command.program = argv[1];
  command.args.assign(argv + 2, argv + argc);
  command.out = core::ChildStdio::Null;
  command.err = core::ChildStdio::Null;
  command.die_with_parent = true;
  auto child = core::ChildProcess::spawn(command);
  if (!child) return 3;
  std::printf("%d\n", static_cast<int>(child->pid()));
  std::fflush(stdout);
  while (true) ::pause();
}
