#pragma once
// One studio per workspace: the studio holds a lock on the file "studio.lock" in the workspace
// folder from its start to its end. The lock is the kernel's (flock), so it goes with the process
// however the process ends, and a second studio on the same folder finds it taken, with or without
// a session bus. The console programs take no lock: they run beside a studio.

#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace studio {

inline constexpr const char* kWorkspaceLockName = "studio.lock";

class WorkspaceLock {
 public:
  enum class Failure {
    held,  // another studio holds the workspace
    io,    // the folder or its lock file could not be made or opened
  };
  struct Error {
    Failure failure = Failure::io;
    std::string message;
  };

  // Creates the folder when it is missing, then takes the lock without waiting.
  static core::Result<WorkspaceLock, Error> take(const std::filesystem::path& folder);

  WorkspaceLock(WorkspaceLock&& other) noexcept;
  WorkspaceLock& operator=(WorkspaceLock&& other) noexcept;
  WorkspaceLock(const WorkspaceLock&) = delete;
  WorkspaceLock& operator=(const WorkspaceLock&) = delete;
  ~WorkspaceLock();

 private:
  explicit WorkspaceLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace studio
