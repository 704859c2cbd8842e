#pragma once
// A descriptor that turns readable when a child process ends (the system's process descriptor),
// so that a wait for the engine's end wakes when it ends rather than at its next polling interval.
// Invalid where the system gives none; the waits then poll at their interval as before.

#include <poll.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>

#include "core/safe_path.hpp"

namespace lumara::detail {

class ExitWatch {
 public:
  explicit ExitWatch(pid_t pid) noexcept {
#ifdef SYS_pidfd_open
    if (pid > 0) fd_ = core::UniqueFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
#endif
  }
  int fd() const noexcept { return fd_.get(); }

  // Waits until the process has ended or `most` has passed (the whole of it without a descriptor).
  void wait(std::chrono::milliseconds most) const noexcept {
    pollfd p{fd_.get(), POLLIN, 0};
    ::poll(&p, fd_.valid() ? 1 : 0, static_cast<int>(most.count()));
  }

 private:
  core::UniqueFd fd_;
};

}  // namespace lumara::detail
