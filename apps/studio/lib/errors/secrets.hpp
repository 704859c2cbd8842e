#pragma once
// Secret store failures into the command error, at the command boundary.

#include "ipc/ipc_error.hpp"

namespace studio {

// A failure of the secret store: logs "secret store error secret.store" at Error under
// studio_lib::commands::auth (the store's own message may name what it holds and is dropped) and
// answers "secret.store".
ipc::IpcError secret_store_error() noexcept;

}  // namespace studio
