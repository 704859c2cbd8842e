#pragma once
// The secret store: the one place for values that must never sit in the workspace database (the
// session token of each server, the person's own API keys, the Hugging Face access token).
//
// `SecretStore` is the interface; `Secrets` is the managed state that owns one store and is shared
// by every thread (it holds no cache and no lock of its own: every `get` asks the store again).
// The desktop store lives in the desktop's keyring (see keyring_secret_store.hpp); the MCP server
// `ondrix` opens the same entries under the same service name. `MemorySecretStore` serves tests.
//
// The store never interprets keys or values and never logs a value. A missing entry is never a
// failure: `get` gives none and `remove` succeeds. Every failure carries the store's message;
// callers log "secret store error {}" with the code "secret.store" and answer that error.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace secret_store {

// The service name of the desktop program; `ondrix` uses the same one.
inline constexpr std::string_view kSecretService = "PelmoraStudio";

// Limits checked before the store is asked (byte lengths of the UTF-8 text unless said otherwise).
inline constexpr std::size_t kSecretKeyMaxBytes = 513;        // the key
inline constexpr std::size_t kSecretTargetMaxBytes = 32767;   // key + "." + service
inline constexpr std::size_t kSecretCommentMaxBytes = 256;    // the entry's informational comment
inline constexpr std::size_t kSecretValueMaxUnits = 1280;     // UTF-16 code units of the value

struct SecretError {
  enum class Kind {
    TooLong,      // a key, target name, comment or value over its limit
    EmptyTarget,  // an empty target name
    Unavailable,  // no store answers (no Secret Service on the session bus, locked keyring refused)
    Store,        // any other failure reported by the store
    BadEncoding,  // a value that is not valid UTF-8 (given to `set` or found under a key)
  };
  Kind kind = Kind::Store;
  std::string message;  // the store's message; never contains a secret value

  // The error code callers answer with.
  static constexpr std::string_view code() noexcept { return "secret.store"; }
};

template <class T>
using SecretResult = core::Result<T, SecretError>;

// One entry's identity: the key and the target name (key, ".", service) it is stored under; also
// the entry's label in the keyring, so that a person can recognise it.
struct SecretEntry {
  std::string key;
  std::string target;
};

// The first step of every operation: builds the target name and checks the key limits.
SecretResult<SecretEntry> credential_entry(std::string_view service, std::string_view key);

// Checks a value before it is written: valid UTF-8 and at most kSecretValueMaxUnits UTF-16 code
// units (a character outside the Basic Multilingual Plane counts two).
SecretResult<void> check_secret_value(std::string_view value);

// Overwrites the bytes of `s` with zeros (in a way the compiler keeps) and empties it.
void wipe_secret(std::string& s) noexcept;

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The stored value, none when no entry exists, or a failure.
  virtual SecretResult<std::optional<std::string>> get(std::string_view key) const = 0;
  // Creates the entry or replaces its value.
  virtual SecretResult<void> set(std::string_view key, std::string_view value) const = 0;
  // Removes the entry; succeeds also when none exists. (The operation "delete": a C++ keyword.)
  virtual SecretResult<void> remove(std::string_view key) const = 0;
};

// The managed state registered by the setup hook.
class Secrets {
 public:
  explicit Secrets(std::shared_ptr<const SecretStore> store) : store_(std::move(store)) {}

  SecretResult<std::optional<std::string>> get(std::string_view key) const { return store_->get(key); }
  SecretResult<void> set(std::string_view key, std::string_view value) const { return store_->set(key, value); }
  SecretResult<void> remove(std::string_view key) const { return store_->remove(key); }
  const SecretStore& store() const noexcept { return *store_; }

 private:
  std::shared_ptr<const SecretStore> store_;
};

// Key builders. Spellings of one address that differ only in surrounding white space, trailing "/"
// or the case of ASCII letters give the same key; nothing else is normalised (no URL parsing, no
// Unicode case folding). They never fail.
std::string session_secret_key(std::string_view server_address);  // "session:" + address
std::string model_key_name(std::string_view endpoint);             // "model:" + endpoint
std::string search_secret_key(std::string_view provider);          // "search:" + name (keeps "/")

// The literal key of the Hugging Face access token.
inline constexpr std::string_view kHuggingFaceTokenKey = "huggingface:token";

// A store in memory with the same checks as the desktop store, for tests. Thread-safe.
class MemorySecretStore final : public SecretStore {
 public:
  explicit MemorySecretStore(std::string service = std::string(kSecretService)) : service_(std::move(service)) {}
  ~MemorySecretStore() override;

  SecretResult<std::optional<std::string>> get(std::string_view key) const override;
  SecretResult<void> set(std::string_view key, std::string_view value) const override;
  SecretResult<void> remove(std::string_view key) const override;

  // Makes every following operation fail as an absent store does (tests of callers' failure paths).
  void set_unavailable(bool unavailable);
  // Number of entries held.
  std::size_t size() const;

 private:
  std::string service_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::string, std::less<>> entries_;  // target name -> value
  bool unavailable_ = false;
};

}  // namespace secret_store
