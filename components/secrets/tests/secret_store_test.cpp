/*
 * Pins how secret names are built, which entries and values fit the limits, and how the in-memory
 * store behaves behind Secrets. The first three tests call free functions and need no store. The
 * last one runs one sequence on a single MemorySecretStore, so its later expectations depend on
 * the writes and removals before them.
 */
#include <gtest/gtest.h>

#include <string>

#include "secrets/secret_store.hpp"

namespace {

using namespace secret_store;

// The port ":443" stays in the key, so the same address with and without it gives two different
// keys. search_secret_key keeps a trailing slash that the other two builders strip.
TEST(SecretKeys, BuildersNormaliseOnlySpacesTrailingSlashesAndAsciiCase) {
  const struct {
    std::string got;
    std::string want;
  } cases[] = {
      {session_secret_key("  HTTPS://Cloud.Example.ORG:8443/// "), "session:https://cloud.example.org:8443"},
      {session_secret_key("https://cloud.example.org/api/"), "session:https://cloud.example.org/api"},
      {session_secret_key("https://cloud.example.org:443"), "session:https://cloud.example.org:443"},
      {session_secret_key("///"), "session:"},
      {model_key_name("\tHTTP://Models.Local/v1/\n"), "model:http://models.local/v1"},
      {search_secret_key("  Brave/ "), "search:brave/"},
      {search_secret_key(""), "search:"},
      // Non-ASCII letters keep their case; Unicode white space is trimmed.
      {session_secret_key("\u3000https://ÄBC.example/\u00A0"), "session:https://Äbc.example"},
      {search_secret_key("Ärger"), "search:Ärger"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  EXPECT_NE(session_secret_key("https://Äbc.example"), session_secret_key("https://äbc.example"));
}

TEST(SecretKeys, EntryLimits) {
  auto entry = credential_entry("PelmoraStudio", "search:");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->target, "search:.PelmoraStudio");

  EXPECT_TRUE(credential_entry("S", std::string(513, 'k')));
  auto long_key = credential_entry("S", std::string(514, 'k'));
  ASSERT_FALSE(long_key);
  EXPECT_EQ(long_key.error().kind, SecretError::Kind::TooLong);

  // The target is the key, a dot and the service: 32765 + 1 + 1 = 32767 characters fit, while
  // 32767 + 1 + 1 = 32769 do not.
  auto long_target = credential_entry(std::string(32767, 's'), "k");
  ASSERT_FALSE(long_target);
  EXPECT_EQ(long_target.error().kind, SecretError::Kind::TooLong);
  EXPECT_TRUE(credential_entry(std::string(32765, 's'), "k"));

  // The explicit length 3 keeps the embedded NUL in the string; the bare literal would end at "a".
  EXPECT_FALSE(credential_entry("S", std::string("a\0b", 3)));
  EXPECT_FALSE(credential_entry("S", "\xC3"));
}

TEST(SecretKeys, ValueLimitCountsUtf16CodeUnits) {
  EXPECT_TRUE(check_secret_value(std::string(1280, 'x')));
  EXPECT_FALSE(check_secret_value(std::string(1281, 'x')));
  std::string persian;
  for (int i = 0; i < 1280; ++i) persian += "ک";  // two bytes, one unit each
  EXPECT_TRUE(check_secret_value(persian));
  std::string astral;
  // Four bytes but two UTF-16 units a piece: 640 * 2 = 1280 units just fit, and one more "x" makes
  // 1281.
  for (int i = 0; i < 640; ++i) astral += "\xF0\x9F\x94\x91";
  EXPECT_TRUE(check_secret_value(astral));
  EXPECT_FALSE(check_secret_value(astral + "x"));
  auto bad = check_secret_value("\xFF");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, SecretError::Kind::BadEncoding);
}

TEST(MemorySecretStore, BehavesAsTheDesktopStore) {
  auto store = std::make_shared<MemorySecretStore>();
  Secrets secrets(store);
  // An absent key is a successful read holding no value, unlike the Unavailable error at the end.
  EXPECT_FALSE(secrets.get("k").value().has_value());
  EXPECT_TRUE(secrets.remove("k"));
  ASSERT_TRUE(secrets.set("k", "v1"));
  ASSERT_TRUE(secrets.set("k", "v2"));
  EXPECT_EQ(secrets.get("k").value(), "v2");
  EXPECT_EQ(store->size(), 1u);
  EXPECT_FALSE(secrets.set("k", std::string(1281, 'x')));
  EXPECT_EQ(secrets.get("k").value(), "v2");
  ASSERT_TRUE(secrets.remove("k"));
  EXPECT_FALSE(secrets.get("k").value().has_value());

  store->set_unavailable(true);
  auto failed = secrets.get("k");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, SecretError::Kind::Unavailable);
}

}  // namespace
