#pragma once
// The secret store as the commands see it: `Secrets` (managed state) holds one `SecretStore`.
// Values never reach a log line; callers turn a store failure into "secret.store".

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.hpp"

namespace studio {

// A failure of the store carries the store's own message, which callers never show or log.
template <class T>
using SecretResult = core::Result<T, std::string>;

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored value, or none when the key has no entry.
  virtual SecretResult<std::optional<std::string>> get(std::string_view key) = 0;
  virtual SecretResult<void> set(std::string_view key, std::string_view value) = 0;
  // Removes the entry; a key without one succeeds too.
  virtual SecretResult<void> remove(std::string_view key) = 0;
};

class Secrets {
 public:
  explicit Secrets(std::shared_ptr<SecretStore> store) : store_(std::move(store)) {}
  SecretResult<std::optional<std::string>> get(std::string_view key) const { return store_->get(key); }
  SecretResult<void> set(std::string_view key, std::string_view value) const { return store_->set(key, value); }
  SecretResult<void> remove(std::string_view key) const { return store_->remove(key); }

 private:
  std::shared_ptr<SecretStore> store_;
};

// A store that keeps its entries in memory (tests, and programs without a keyring).
class MemorySecretStore final : public SecretStore {
 public:
  SecretResult<std::optional<std::string>> get(std::string_view key) override {
    std::lock_guard lock(mutex_);
    if (failing) return core::unexpected(std::string("store unavailable"));
    const auto it = entries_.find(std::string(key));
    if (it == entries_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  SecretResult<void> set(std::string_view key, std::string_view value) override {
    std::lock_guard lock(mutex_);
    if (failing) return core::unexpected(std::string("store unavailable"));
    entries_[std::string(key)] = std::string(value);
    return {};
  }
  SecretResult<void> remove(std::string_view key) override {
    std::lock_guard lock(mutex_);
    if (failing) return core::unexpected(std::string("store unavailable"));
    entries_.erase(std::string(key));
    return {};
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  // Every operation fails while this is set.
  bool failing = false;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
};

// "session:" + the address trimmed, without trailing "/" and with ASCII letters in lower case.
std::string session_secret_key(std::string_view server);

}  // namespace studio
