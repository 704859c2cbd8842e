#include "lib/job_slot.hpp"

#include <exception>
#include <string>

namespace studio {

ipc::IpcError escaped_job_error(std::string_view target) noexcept {
  try {
    std::string what = "unknown exception";
    try {
      throw;
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    core::log::error(target, "job stopped by an exception: {}", what);
  } catch (...) {
    // A log that cannot be written leaves the job's error as it is.
  }
  return ipc::IpcError(ipc::IpcErrorVariant::Unknown);
}

}  // namespace studio
