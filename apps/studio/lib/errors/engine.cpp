#include "lib/errors/engine.hpp"

#include "core/log.hpp"
#include "ipc/convert.hpp"

namespace studio {

ipc::IpcError engine_error_to_ipc(const lumara::EngineError& error) noexcept { return ipc::to_ipc_error(error); }

ipc::IpcError curate_error_to_ipc(lumara::EngineError error) {
  core::log::warn("studio_lib::commands::curate", "curator engine error {}", error.code());
  return engine_error_to_ipc(error);
}

void record_slot_test_failure(std::vector<std::string>& failures, std::string_view step,
                              const lumara::EngineError& error) {
  core::log::warn("studio_lib::commands::curate", "slot test step {} failed: {}", step, error.message());
  std::string entry(step);
  entry.append(":").append(error.code());
  failures.push_back(std::move(entry));
}

}  // namespace studio
