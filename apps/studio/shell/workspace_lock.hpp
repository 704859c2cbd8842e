#pragma once
// One studio per workspace: the studio holds a lock on the file "studio.lock" in the workspace
// folder from its start to its end. The lock is the kernel's (flock), so it goes with the process
// however the process ends, and a second studio on the same folder finds it taken, with or without
// a session bus. Where that lock cannot be had for another reason than another holder (a file
// system without locks, a "studio.lock" that cannot be opened), the workspace is held instead by a
// lock in the person's runtime folder named by the workspace's real path, which every studio on
// this machine takes the same way. The console programs take no lock: they run beside a studio.

#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"

namespace studio {

inline constexpr const char* kWorkspaceLockName = "studio.lock";

class WorkspaceLock {
 public:
  enum class Failure {
    held,    // another studio holds the workspace
    folder,  // the workspace folder itself could not be made
    io,      // neither the workspace's lock nor the one in the runtime folder could be taken
  };
  struct Error {
    Failure failure = Failure::io;
    std::string message;
  };

  // Creates the folder when it is missing, then takes its lock without waiting, else the one in
  // the runtime folder.
  static core::Result<WorkspaceLock, Error> take(const std::filesystem::path& folder);

  // Where the lock that stands in for the workspace's own lies: the folder "pelmora-studio" in
  // $XDG_RUNTIME_DIR when that names an absolute folder, else "/tmp/pelmora-studio-<uid>" (made
  // for the person alone, and refused when it is anything else); the file is named by the digest
  // of the workspace's real path.
  static std::filesystem::path runtime_lock_folder();
  static std::string runtime_lock_name(const std::filesystem::path& real_folder);

  WorkspaceLock(WorkspaceLock&& other) noexcept;
  WorkspaceLock& operator=(WorkspaceLock&& other) noexcept;
  WorkspaceLock(const WorkspaceLock&) = delete;
  WorkspaceLock& operator=(const WorkspaceLock&) = delete;
  ~WorkspaceLock();

  // Whether the workspace is held by the lock in the runtime folder rather than its own.
  bool in_runtime_folder() const noexcept { return in_runtime_folder_; }

 private:
  WorkspaceLock(int fd, bool in_runtime_folder) : fd_(fd), in_runtime_folder_(in_runtime_folder) {}
  int fd_ = -1;
  bool in_runtime_folder_ = false;
};

}  // namespace studio
