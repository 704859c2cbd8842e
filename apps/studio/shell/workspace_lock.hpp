#pragma once
// One studio per workspace: the studio holds a lock on the file "studio.lock" in the workspace
// folder from its start to its end. The lock is the kernel's (flock), so it goes with the process
// however the process ends, and a second studio on the same folder finds it taken, with or without
// a session bus. Where that lock cannot be had for another reason than another holder (a file
// system without locks, a "studio.lock" that cannot be opened), the workspace is held instead by a
// stand-in lock of the person's, named by the workspace folder's identity (its device and inode),
// in one folder every studio of this user finds whatever its environment. The console programs
// take no lock: they run beside a studio.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace studio {

inline constexpr const char* kWorkspaceLockName = "studio.lock";

class WorkspaceLock {
 public:
  enum class Failure {
    held,    // another studio holds the workspace
    folder,  // the workspace folder itself could not be made
    io,      // neither the workspace's lock nor its stand-in could be taken
  };
  struct Error {
    Failure failure = Failure::io;
    std::string message;
  };

  // Where the stand-in locks lie: "/tmp/pelmora-studio-<uid>", by the user's id alone. Neither
  // $XDG_RUNTIME_DIR nor $TMPDIR: two starts in different environments would look in two places,
  // and the runtime folder is not there in every session and is removed when the last one ends,
  // while a studio may still run. The folder is made for the person alone, and refused when it is
  // anything else (a link, another's, open to others). Each lock is named by the workspace
  // folder's device and inode.
  static std::filesystem::path stand_in_folder();
  static std::string stand_in_name(std::uint64_t device, std::uint64_t inode);

  // Creates the folder when it is missing, then takes its lock without waiting, else its stand-in
  // in `stand_in` (the tests give a folder of their own).
  static core::Result<WorkspaceLock, Error> take(const std::filesystem::path& folder,
                                                 const std::filesystem::path& stand_in = stand_in_folder());

  WorkspaceLock(WorkspaceLock&& other) noexcept;
  WorkspaceLock& operator=(WorkspaceLock&& other) noexcept;
  WorkspaceLock(const WorkspaceLock&) = delete;
  WorkspaceLock& operator=(const WorkspaceLock&) = delete;
  ~WorkspaceLock();

  // Whether the workspace is held by its stand-in rather than its own lock.
  bool by_stand_in() const noexcept { return folder_fd_ >= 0; }

 private:
  WorkspaceLock(int fd, int folder_fd) : fd_(fd), folder_fd_(folder_fd) {}
  void release() noexcept;
  int fd_ = -1;
  int folder_fd_ = -1;  // the stand-in's folder, held shared while its lock is
};

}  // namespace studio
