#pragma once
// A program run on a nearly full disk of its own: the folder it writes to becomes, for that run
// alone, a small file system of a fixed size (a tmpfs mounted in a mount namespace of the run's
// own, inside a user namespace, so that no privilege is needed and nothing else sees it) holding
// what the folder held, with only the given number of bytes left free. Afterwards the folder, back
// on the ordinary disk, holds what the run left in it, so that a test can make room and run again.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/run_program.hpp"

namespace testing_support {

struct SmallDiskRun {
  bool mounted = false;  // false: this machine cannot make such a disk (the folder is as it was)
  ProgramRun run;
  std::uint64_t used = 0;  // bytes the run left written on the disk (the room it took, less what it freed)
};

// Runs `program` with `argv` (its own first argument included) and `env` ("NAME=value"; PATH is
// needed) while `folder` is such a disk with `free_bytes` left (to the 4 KiB page). Nothing may
// hold a file of the folder open meanwhile: the folder is moved aside and back.
SmallDiskRun run_on_small_disk(const std::filesystem::path& folder, std::uint64_t free_bytes,
                               const std::filesystem::path& program, const std::vector<std::string>& argv,
                               const std::vector<std::string>& env);

}  // namespace testing_support
