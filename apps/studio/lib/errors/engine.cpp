#include "lib/errors/engine.hpp"

#include "core/log.hpp"
#include "ipc/convert.hpp"

namespace studio {

ipc::IpcError engine_error_to_ipc(const lumara::EngineError& error) noexcept { return ipc::to_ipc_error(error); }

ipc::IpcError curate_error_to_ipc(lumara::EngineError error) {
  // A refusal made as a rejection is taken by whose it is, as the driver takes the engine's: a
  // write the file system failed is the engine's output's failure, a machine's fault no verdict on
  // the file; either goes through once tried again on a mended machine.
  if (error.kind == lumara::EngineError::Kind::Rejected) error = lumara::EngineError::refused(std::move(error.text));
  core::log::warn("studio_lib::commands::curate", "curator engine error {}: {}", error.code(),
                  core::log::outside(error.message()));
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
