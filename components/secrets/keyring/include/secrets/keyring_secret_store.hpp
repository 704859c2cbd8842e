#pragma once
// The desktop secret store: entries in the desktop's keyring through the Secret Service
// (GNOME Keyring, KWallet and the like), reached with libsecret.
//
// Every entry has one schema with two attributes, `service` (the service name) and `key`; its label
// is the target name (key, ".", service) so that a person can recognise it in a keyring manager.
// Values are stored as UTF-8 text ("text/plain"). `ondrix` opens the same entries.
//
// When no Secret Service answers, every operation fails with the store's message: there is no
// fallback to a file or to the workspace. Each operation is one blocking D-Bus exchange; call it
// from a worker thread, never from the window's thread.

#include <memory>
#include <string>

#include "secrets/secret_store.hpp"

namespace secret_store {

// The schema's name; entries of any other schema are never matched.
inline constexpr const char* kSecretSchemaName = "org.pelmora.Secret";

class KeyringSecretStore final : public SecretStore {
 public:
  explicit KeyringSecretStore(std::string service = std::string(kSecretService));

  SecretResult<std::optional<std::string>> get(std::string_view key) const override;
  SecretResult<void> set(std::string_view key, std::string_view value) const override;
  SecretResult<void> remove(std::string_view key) const override;

  const std::string& service() const noexcept { return service_; }

 private:
  std::string service_;
};

// The desktop program's `Secrets`: the keyring store under the service name "PelmoraStudio".
// Creating it asks nothing of the session bus; the first operation does.
std::shared_ptr<Secrets> make_desktop_secrets();

}  // namespace secret_store
