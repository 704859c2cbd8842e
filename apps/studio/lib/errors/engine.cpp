#include "lib/errors/engine.hpp"

#include "core/log.hpp"
#include "ipc/convert.hpp"

namespace studio {

ipc::IpcError engine_error_to_ipc(const lumara::EngineError& error) noexcept { return ipc::to_ipc_error(error); }

namespace {

// How the engine words its refusal of a write that the file system failed once the path was
// checked (a full disk, a quota): the file it names, then this, then the system's reason.
constexpr std::string_view kFailedWrite = "\" could not be written: ";

}  // namespace

ipc::IpcError curate_error_to_ipc(lumara::EngineError error) {
  // Such a refusal is no verdict on the file: it is the engine's output that failed, as an engine
  // file the studio could not read or write is, and a check tried again with room goes through.
  if (error.kind == lumara::EngineError::Kind::Rejected && error.text.find(kFailedWrite) != std::string::npos)
    error = lumara::EngineError::io(std::move(error.text));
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
