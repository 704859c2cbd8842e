/*
 * Holds the checks and key builders that do not depend on a keyring, and the store in memory.
 * credential_entry and check_secret_value run before a store is touched, so bad input gets the
 * same error from either store. The store in memory keeps its values in a map by target name,
 * guards the map and the unavailable flag with one mutex, and wipes values before it drops or
 * replaces them.
 */
#include "secrets/secret_store.hpp"

#include <string.h>

#include <string>

#include "core/text.hpp"
#include "core/try.hpp"

namespace secret_store {

namespace {

SecretError too_long(std::string what, std::size_t limit, std::string_view unit) {
  return SecretError{SecretError::Kind::TooLong,
                     what + " is longer than " + std::to_string(limit) + " " + std::string(unit)};
}

// Bytes of multi-byte UTF-8 characters all lie above the ASCII range, so they pass unchanged and
// the text stays valid.
void ascii_lower_in_place(std::string& s) noexcept {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string_view trimmed(std::string_view s) noexcept {
  // Callers hand over valid UTF-8; anything else is kept as it stands rather than cut inside a sequence.
  return core::is_valid_utf8(s) ? core::trim_white_space(s) : s;
}

std::string address_key(std::string_view prefix, std::string_view address) {
  std::string_view s = trimmed(address);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  std::string key;
  key.reserve(prefix.size() + s.size());
  key.append(prefix);
  std::string rest(s);
  ascii_lower_in_place(rest);
  key += rest;
  return key;
}

}  // namespace

SecretResult<SecretEntry> credential_entry(std::string_view service, std::string_view key) {
  // The cheap length test comes first, so an oversized key is never scanned for encoding.
  if (key.size() > kSecretKeyMaxBytes) return core::unexpected(too_long("the key", kSecretKeyMaxBytes, "bytes"));
  // Keys travel as D-Bus strings: valid UTF-8 without NUL, or two keys could meet in one entry.
  if (!core::is_valid_utf8(key) || key.find('\0') != std::string_view::npos) {
    return core::unexpected(SecretError{SecretError::Kind::BadEncoding, "the key is not valid UTF-8 text"});
  }
  SecretEntry entry;
  entry.key = std::string(key);
  entry.target.reserve(key.size() + 1 + service.size());
  // The key "search:x" with the service "PelmoraStudio" gives "search:x.PelmoraStudio", 8 + 1 + 13
  // = 22 bytes.
  entry.target.append(key).append(".").append(service);
  if (entry.target.empty()) {
    return core::unexpected(SecretError{SecretError::Kind::EmptyTarget, "the target name is empty"});
  }
  // The key is at most 513 bytes by now, so only a service name above 32253 bytes can reach this
  // limit.
  if (entry.target.size() > kSecretTargetMaxBytes) {
    return core::unexpected(too_long("the target name", kSecretTargetMaxBytes, "bytes"));
  }
  return entry;
}

SecretResult<void> check_secret_value(std::string_view value) {
  // Must precede the loop, which decodes characters and relies on valid input.
  if (!core::is_valid_utf8(value)) {
    return core::unexpected(SecretError{SecretError::Kind::BadEncoding, "the value is not valid UTF-8"});
  }
  std::size_t units = 0;
  for (std::size_t pos = 0; pos < value.size();) {
    // next_scalar moves pos past the character it reads. 640 characters outside the Basic
    // Multilingual Plane make 1280 units and pass; one more makes 1282 and fails. An empty value
    // counts 0 and passes.
    units += core::next_scalar(value, pos) >= 0x10000 ? 2 : 1;
    if (units > kSecretValueMaxUnits) {
      return core::unexpected(too_long("the value", kSecretValueMaxUnits, "UTF-16 code units"));
    }
  }
  return {};
}

// The zeroing must come before clear, which sets the size to 0 and would leave nothing to
// overwrite.
void wipe_secret(std::string& s) noexcept {
  // A zeroing that the compiler may not drop, however dead the text is afterwards.
  explicit_bzero(s.data(), s.size());
  s.clear();
}

std::string session_secret_key(std::string_view server_address) { return address_key("session:", server_address); }

std::string model_key_name(std::string_view endpoint) { return address_key("model:", endpoint); }

std::string search_secret_key(std::string_view provider) {
  std::string key = "search:";
  std::string rest(trimmed(provider));
  ascii_lower_in_place(rest);
  key += rest;
  return key;
}

// Takes no lock, so no other thread may still be using the store when it is destroyed.
MemorySecretStore::~MemorySecretStore() {
  for (auto& [target, value] : entries_) wipe_secret(value);
}

SecretResult<std::optional<std::string>> MemorySecretStore::get(std::string_view key) const {
  auto entry = PELMORA_TRY(credential_entry(service_, key));
  std::lock_guard lock(mutex_);
  if (unavailable_) return core::unexpected(SecretError{SecretError::Kind::Unavailable, "the secret store is unavailable"});
  auto it = entries_.find(entry.target);
  if (it == entries_.end()) return std::optional<std::string>();
  // Returns a copy made under the lock; wiping it is up to the caller.
  return std::optional<std::string>(it->second);
}

SecretResult<void> MemorySecretStore::set(std::string_view key, std::string_view value) const {
  auto entry = PELMORA_TRY(credential_entry(service_, key));
  if (auto ok = check_secret_value(value); !ok) return ok;
  std::lock_guard lock(mutex_);
  if (unavailable_) return core::unexpected(SecretError{SecretError::Kind::Unavailable, "the secret store is unavailable"});
  // Finds the existing entry or creates an empty one. The old value is wiped before the
  // assignment, which could otherwise leave its tail behind or free its buffer unwiped.
  auto [it, inserted] = entries_.try_emplace(std::move(entry.target));
  wipe_secret(it->second);
  it->second.assign(value);
  return {};
}

SecretResult<void> MemorySecretStore::remove(std::string_view key) const {
  auto entry = PELMORA_TRY(credential_entry(service_, key));
  std::lock_guard lock(mutex_);
  if (unavailable_) return core::unexpected(SecretError{SecretError::Kind::Unavailable, "the secret store is unavailable"});
  if (auto it = entries_.find(entry.target); it != entries_.end()) {
    // Wiped before erase, which frees the memory without clearing it.
    wipe_secret(it->second);
    entries_.erase(it);
  }
  return {};
}

// Entries are kept while the flag is set and can be read again once it is cleared.
void MemorySecretStore::set_unavailable(bool unavailable) {
  std::lock_guard lock(mutex_);
  unavailable_ = unavailable;
}

std::size_t MemorySecretStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace secret_store
