#pragma once
// Photo engine errors into the command error, at the command boundary.

#include <string>
#include <string_view>
#include <vector>

#include "ipc/ipc_error.hpp"
#include "lumara/error.hpp"

namespace studio {

// A photo engine error as the IpcError of its own code ("engine.*", "template.font_missing", or the
// carried path error's "path.*"); nothing logged.
ipc::IpcError engine_error_to_ipc(const lumara::EngineError& error) noexcept;

// A photo engine error in curation: logs "curator engine error <code>: <message>" at Warn under
// studio_lib::commands::curate and answers the engine code; a rejection is taken by whose it is
// (lumara::EngineError::refused): a write the file system failed (a full disk) answers
// "engine.io", as the engine's own files do, and the machine's fault "engine.unavailable".
ipc::IpcError curate_error_to_ipc(lumara::EngineError error);

// A failed step of a slot test: logs "slot test step <step> failed: <message>" at Warn under
// studio_lib::commands::curate and appends "<step>:<engine code>" to `failures`.
void record_slot_test_failure(std::vector<std::string>& failures, std::string_view step,
                              const lumara::EngineError& error);

}  // namespace studio
