// The desktop secret store against a real Secret Service (a gnome-keyring-daemon on a private bus)
// and against a bus with no Secret Service at all. run-in-session sets the stage; run outside it,
// every case is skipped so that no test ever touches a person's own keyring.

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "secrets/keyring_secret_store.hpp"

namespace {

using secret_store::KeyringSecretStore;
using secret_store::SecretError;

// An unset variable gives an empty string, which matches neither "keyring" nor "none", so both
// fixtures skip their cases.
std::string session_mode() {
  const char* mode = std::getenv("PELMORA_TEST_SESSION");
  return mode ? mode : "";
}

class KeyringUnlocked : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp keeps the case's body from running, so none of its store calls are
    // made.
    if (session_mode() != "keyring") GTEST_SKIP() << "runs only under run-in-session keyring";
  }
  // Built anew for each case and before SetUp, so the constructor runs even for a case that is
  // then skipped.
  KeyringSecretStore store;
};

// Spells out the schema apart from the store, so that a case can read and write entries as another
// program would. With SECRET_SCHEMA_NONE libsecret matches the schema's name as well as the
// attributes, so both must agree with what the store writes. The schema is static because callers
// keep using the pointer after the return.
const SecretSchema* raw_schema() {
  static const SecretSchema kSchema = {
      "org.pelmora.Secret", SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"key", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

TEST_F(KeyringUnlocked, SetGetReplaceAndDelete) {
  const std::string key = "session:https://cloud.example.org";
  // Clears what an earlier run may have left, so that the lookup below really meets a missing
  // entry.
  ASSERT_TRUE(store.remove(key));
  auto missing = store.get(key);
  ASSERT_TRUE(missing) << missing.error().message;
  // A missing entry is a successful result holding an empty optional; an error is kept for a
  // lookup that failed.
  EXPECT_FALSE(missing->has_value());
  ASSERT_TRUE(store.remove(key)) << "deleting a key that was never written succeeds";

  ASSERT_TRUE(store.set(key, "first-token"));
  EXPECT_EQ(store.get(key).value(), "first-token");
  ASSERT_TRUE(store.set(key, "second-token"));
  EXPECT_EQ(store.get(key).value(), "second-token");

  ASSERT_TRUE(store.remove(key));
  EXPECT_FALSE(store.get(key).value().has_value());
}

TEST_F(KeyringUnlocked, ValuesComeBackByteForByte) {
  const struct {
    const char* key;
    // A std::string because a value may hold a NUL: built with length 3, "a\0b" keeps its three
    // bytes, where a plain literal would end after the "a".
    std::string value;
  } cases[] = {
      {"model:https://api.example.com", "کلید-شخصی-۱۲۳"},  // Persian letters and digits
      {"search:brave/", std::string("astral \xF0\x9F\x94\x91 key")},
      {"huggingface:token", ""},  // an empty value is a value, not a missing entry
      {"search:nul", std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    ASSERT_TRUE(store.set(c.key, c.value));
    auto got = store.get(c.key);
    ASSERT_TRUE(got) << got.error().message;
    // Must hold before the double dereference below, and it is what tells the stored empty value
    // from no entry.
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, c.value);
  }
}

TEST_F(KeyringUnlocked, LimitsAreCheckedBeforeTheKeyringIsAsked) {
  const std::string at_limit(1280, 'x');
  ASSERT_TRUE(store.set("limit:value", at_limit));
  EXPECT_EQ(store.get("limit:value").value(), at_limit);

  auto over = store.set("limit:value", at_limit + "x");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, SecretError::Kind::TooLong);
  EXPECT_EQ(store.get("limit:value").value(), at_limit) << "a refused value leaves the stored one";

  // 639 astral characters are 1278 code units: two more BMP characters reach the limit, while one
  // BMP character and one more astral character (two units) pass it.
  std::string astral;
  for (int i = 0; i < 639; ++i) astral += "\xF0\x9F\x94\x91";
  // Both texts have 641 characters, so a limit counted in characters could not tell them apart. In
  // UTF-16 units the first is 1278 + 2 = 1280 and fits, the second 1278 + 1 + 2 = 1281 and does
  // not.
  EXPECT_TRUE(store.set("limit:astral", astral + "xx"));
  EXPECT_FALSE(store.set("limit:astral", astral + "x\xF0\x9F\x94\x91"));

  auto long_key = store.set(std::string(514, 'k'), "v");
  ASSERT_FALSE(long_key);
  EXPECT_EQ(long_key.error().kind, SecretError::Kind::TooLong);
  // Reading under an overlong key is an error too, not an empty answer.
  EXPECT_FALSE(store.get(std::string(514, 'k')));
  EXPECT_TRUE(store.set(std::string(513, 'k'), "v"));
}

TEST_F(KeyringUnlocked, EntriesAreFoundByServiceAndKeyAndLabelledWithTheTargetName) {
  ASSERT_TRUE(store.set("huggingface:token", "hf_abc"));
  KeyringSecretStore other("OtherProgram");
  EXPECT_FALSE(other.get("huggingface:token").value().has_value()) << "another service name sees nothing";

  // Another program that uses the same schema and attributes finds the entry.
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(raw_schema(), nullptr, &error, "service", "PelmoraStudio", "key",
                                             "huggingface:token", nullptr);
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "hf_abc");
  secret_password_free(found);

  GHashTable* attrs = secret_attributes_build(raw_schema(), "service", "PelmoraStudio", "key", "huggingface:token", nullptr);
  // Without SECRET_SEARCH_ALL the search returns only the first match, and a count of one would
  // prove nothing about duplicates.
  GList* items = secret_password_searchv_sync(raw_schema(), attrs, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attrs);
  ASSERT_EQ(error, nullptr);
  ASSERT_EQ(g_list_length(items), 1u) << "a replaced value leaves one entry";
  gchar* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(items->data));
  EXPECT_STREQ(label, "huggingface:token.PelmoraStudio");
  g_free(label);
  // The list owns a reference to each item, so both the items and the list nodes are released.
  g_list_free_full(items, g_object_unref);
}

TEST_F(KeyringUnlocked, AValueThatIsNotTextFailsToReadAndCanStillBeDeleted) {
  // Written by another program as raw bytes under our schema and key.
  GError* error = nullptr;
  // The bytes FF and FE never occur in UTF-8. The length is given because the third byte is a NUL.
  SecretValue* raw = secret_value_new("\xFF\xFE\x00", 3, "application/octet-stream");
  secret_password_store_binary_sync(raw_schema(), SECRET_COLLECTION_DEFAULT, "foreign", raw, nullptr, &error,
                                    "service", "PelmoraStudio", "key", "foreign:blob", nullptr);
  secret_value_unref(raw);
  ASSERT_EQ(error, nullptr);

  auto got = store.get("foreign:blob");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, SecretError::Kind::BadEncoding);
  // Removal works by attributes and does not depend on the value being readable.
  EXPECT_TRUE(store.remove("foreign:blob"));
  EXPECT_FALSE(store.get("foreign:blob").value().has_value());
}

class NoSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (session_mode() != "none") GTEST_SKIP() << "runs only under run-in-session none";
  }
};

TEST_F(NoSecretService, EveryOperationFailsClearlyAndNothingIsWritten) {
  // Local to the case, unlike in the other fixture, so a skipped case never constructs a store.
  KeyringSecretStore store;
  const std::string value = "do-not-leak-this-value";
  auto set = store.set("session:https://cloud.example.org", value);
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().kind, SecretError::Kind::Unavailable);
  EXPECT_NE(set.error().message.find("keyring"), std::string::npos) << set.error().message;
  // The error text must not carry the secret, since messages may end up in logs.
  EXPECT_EQ(set.error().message.find(value), std::string::npos);
  EXPECT_EQ(SecretError::code(), "secret.store");

  auto get = store.get("session:https://cloud.example.org");
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error().kind, SecretError::Kind::Unavailable);
  // Removing an absent entry succeeds when a keyring answers; here the same call must fail, so
  // that an unreachable service is not taken for a finished deletion.
  auto removed = store.remove("session:https://cloud.example.org");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().kind, SecretError::Kind::Unavailable);

  // No fallback: the home holds no file at all.
  const char* home = std::getenv("PELMORA_TEST_HOME");
  // Stops here when the variable is unset, as a path cannot be built from a null pointer.
  ASSERT_NE(home, nullptr);
  std::size_t files = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home)) {
    // Empty folders are tolerated; anything else found at any depth counts.
    if (!e.is_directory()) ++files;
  }
  EXPECT_EQ(files, 0u);
}

}  // namespace
