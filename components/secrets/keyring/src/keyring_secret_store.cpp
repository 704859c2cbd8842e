/*
 * Reads, writes and deletes keyring entries through libsecret's blocking calls. Each operation
 * first has the key checked by credential_entry, then builds an attribute table from the service
 * name and the key, calls libsecret with the one shared schema and turns a GError into a
 * SecretError through failure. Entries are found by the two attributes; the target name serves
 * only as the label. GLib and libsecret objects sit in unique_ptr with the deleters below, so
 * every early return releases them.
 */
#include "secrets/keyring_secret_store.hpp"

#include <gio/gio.h>
#include <libsecret/secret.h>

#include <memory>

#include "core/try.hpp"

namespace secret_store {


namespace {

// The schema is a function-local static, so the pointer handed to libsecret stays valid for the
// whole run. The entry with the null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      kSecretSchemaName,
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const noexcept { secret_value_unref(v); }
};
struct TableUnref {
  void operator()(GHashTable* t) const noexcept { g_hash_table_unref(t); }
};

// The attributes of one entry. The strings stay owned by the caller.
std::unique_ptr<GHashTable, TableUnref> attributes(const std::string& service, const std::string& key) {
  // Created without free functions, so the table holds bare pointers into the two strings. Both
  // must outlive it: callers pass the member service_ and an entry declared before the table,
  // which is destroyed after it.
  std::unique_ptr<GHashTable, TableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("key"), const_cast<char*>(key.c_str()));
  return table;
}

// Decides between Unavailable and Store. Error codes have meaning only within their domain, so the
// domain is tested first. A D-Bus error outside the list, such as access denied, means that
// something did answer and is reported as Store.
bool no_service(const GError* e) {
  if (e->domain == G_DBUS_ERROR) {
    switch (e->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_NO_REPLY:
      case G_DBUS_ERROR_TIMEOUT:
      case G_DBUS_ERROR_TIMED_OUT:
        return true;
      default:
        return false;
    }
  }
  // No session bus at all (no address, a socket that nobody listens on).
  return e->domain == G_IO_ERROR || e->domain == G_SPAWN_ERROR;
}

// Takes ownership of the error and frees it, so callers must not touch it afterwards; the message
// is copied out before that. The text in what completes the sentence "could not ...", for example
// "read the entry".
SecretError failure(GError* raw, const char* what) {
  std::unique_ptr<GError, ErrorFree> e(raw);
  // A null error is possible: set comes here also when libsecret answers false without giving a
  // reason.
  if (!e) return SecretError{SecretError::Kind::Store, std::string("the desktop keyring could not ") + what};
  const bool locked = e->domain == SECRET_ERROR && e->code == SECRET_ERROR_IS_LOCKED;
  if (no_service(e.get())) {
    return SecretError{SecretError::Kind::Unavailable,
                       std::string("the desktop keyring is unavailable (no Secret Service answers): ") + e->message};
  }
  if (locked) {
    return SecretError{SecretError::Kind::Unavailable, std::string("the desktop keyring is locked: ") + e->message};
  }
  return SecretError{SecretError::Kind::Store, std::string("the desktop keyring could not ") + what + ": " + e->message};
}

}  // namespace

KeyringSecretStore::KeyringSecretStore(std::string service) : service_(std::move(service)) {}

SecretResult<std::optional<std::string>> KeyringSecretStore::get(std::string_view key) const {
  auto entry = PELMORA_TRY(credential_entry(service_, key));
  auto attrs = attributes(service_, entry.key);
  GError* error = nullptr;
  std::unique_ptr<SecretValue, ValueUnref> value(
      secret_password_lookupv_binary_sync(schema(), attrs.get(), nullptr, &error));
  // The error is tested before the value, because a null value alone means that no entry exists.
  if (error) return core::unexpected(failure(error, "read the entry"));
  if (!value) return std::optional<std::string>();
  gsize length = 0;
  const gchar* data = secret_value_get(value.get(), &length);
  std::string_view text(data, length);
  // Only bad encoding is refused here. A stored value above the length limit is still returned, so
  // that limit binds writes, not reads.
  if (auto ok = check_secret_value(text); !ok && ok.error().kind == SecretError::Kind::BadEncoding) {
    return core::unexpected(SecretError{SecretError::Kind::BadEncoding, "the stored value is not valid UTF-8"});
  }
  // The SecretValue's own memory is wiped when it is released; the returned copy is the caller's.
  return std::optional<std::string>(std::string(text));
}

SecretResult<void> KeyringSecretStore::set(std::string_view key, std::string_view value) const {
  auto entry = PELMORA_TRY(credential_entry(service_, key));
  // Checked before the keyring is asked, so a refused value leaves an existing entry as it was.
  if (auto ok = check_secret_value(value); !ok) return ok;
  auto attrs = attributes(service_, entry.key);
  // secret_value_new copies the bytes into the keyring library's non-pageable memory, which it
  // wipes on release; no other copy is made here.
  std::unique_ptr<SecretValue, ValueUnref> secret(
      secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* error = nullptr;
  // An entry with the same schema and attributes is replaced, which makes a second set on one key
  // an update and not a duplicate.
  const gboolean stored = secret_password_storev_binary_sync(schema(), attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                              entry.target.c_str(), secret.get(), nullptr, &error);
  if (error || !stored) return core::unexpected(failure(error, "store the entry"));
  return {};
}

SecretResult<void> KeyringSecretStore::remove(std::string_view key) const {
  auto entry = PELMORA_TRY(credential_entry(service_, key));
  auto attrs = attributes(service_, entry.key);
  GError* error = nullptr;
  // Answers false without an error when nothing matched: a missing entry is no failure.
  secret_password_clearv_sync(schema(), attrs.get(), nullptr, &error);
  // Only the error decides; the boolean answer is left unread.
  if (error) return core::unexpected(failure(error, "remove the entry"));
  return {};
}

// The store's only state is the service name, fixed at construction, so threads can share it
// without a lock.
std::shared_ptr<Secrets> make_desktop_secrets() {
  return std::make_shared<Secrets>(std::make_shared<const KeyringSecretStore>(std::string(kSecretService)));
}

}  // namespace secret_store
