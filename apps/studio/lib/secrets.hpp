#pragma once
// The secret store as the commands take it: the platform's `Secrets` (managed state) over one
// `SecretStore`. Values never reach a log line; callers turn a store failure into "secret.store".

#include "platform/secret_store.hpp"

namespace studio {

using platform::MemorySecretStore;
using platform::SecretStore;
using platform::Secrets;
using platform::session_secret_key;

}  // namespace studio
