#pragma once
// The secret store as the commands take it: the secret store's `Secrets` (managed state) over one
// `SecretStore`. Values never reach a log line; callers turn a store failure into "secret.store".

#include "secrets/secret_store.hpp"

namespace studio {

using secret_store::MemorySecretStore;
using secret_store::SecretStore;
using secret_store::Secrets;
using secret_store::session_secret_key;

}  // namespace studio
