#pragma once
// While it lives, the calling thread reads files by their permissions alone: a test run as root
// would read past them otherwise. Nothing changes for a thread without those powers.

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace testing_support {

class ByPermissions {
 public:
  ByPermissions() {
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    constexpr std::uint32_t kPast = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    reduced[0].effective &= ~kPast;
    dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~ByPermissions() {
    if (dropped_) (void)::syscall(SYS_capset, &header_, saved_);
  }
  ByPermissions(const ByPermissions&) = delete;
  ByPermissions& operator=(const ByPermissions&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
  bool dropped_ = false;
};

}  // namespace testing_support
