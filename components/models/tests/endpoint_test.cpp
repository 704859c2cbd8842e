/*
 * Checks the rules for endpoints and API keys, and the switches that choose between cloud and
 * local text models. The plain functions run through tables or single calls, and nullopt in a
 * table means that the input is refused. The TextModelMode tests combine stored settings with
 * environment variables, which belong to the whole process and are therefore unset after each
 * test.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "models/endpoint.hpp"
#include "fixture.hpp"

namespace models::test {
namespace {

TEST(NormalizeModelEndpoint, Table) {
  // The prefix is 18 characters long, so 182 letters bring the text to exactly 200, the longest
  // accepted. The letter takes two bytes, giving 18 + 364 = 382, so this limit counts characters;
  // one more letter is refused.
  const std::string persian200 = "https://x.example/" + [] {
    std::string s;
    for (int i = 0; i < 200 - 18; ++i) s += "ب";
    return s;
  }();
  // 151 characters, yet 541 bytes: its key name is longer than the store takes.
  std::string emoji130 = "https://x.example/";
  // Each emoji is one character of four bytes, so the text stays under the character limit and
  // fails on its bytes.
  for (int i = 0; i < 130; ++i) emoji130 += "\U0001F600";
  // Outer blanks, a final slash and one "/v1" are cut: "/v1/v1" keeps one, and "/V1" stays because
  // case counts. Plain http passes for localhost, 127.x and [::1], but not for 192.168.1.10. A
  // user name, "?" or "#" is refused, even with nothing after the sign, while an empty user before
  // "@" passes. The text with a NUL byte needs its length of 27, or the string would end at that
  // byte.
  const struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"  https://api.example.com/v1/ ", "https://api.example.com"},
      {"https://api.example.com/v1/chat", "https://api.example.com/v1/chat"},
      {"https://api.example.com//v1", "https://api.example.com/"},
      {"https://api.example.com/V1", "https://api.example.com/V1"},
      {"https://api.example.com/v1/v1", "https://api.example.com/v1"},
      {"/v1", std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {"http://localhost:8080/v1", "http://localhost:8080"},
      {"http://127.3.4.5:11434", "http://127.3.4.5:11434"},
      {"http://[::1]:8080/v1/", "http://[::1]:8080"},
      {"http://[::1]", "http://[::1]"},
      {"http://192.168.1.10:8080", std::nullopt},
      {"ftp://api.example.com", std::nullopt},
      {"https://user@api.example.com", std::nullopt},
      {"https://user:pw@api.example.com", std::nullopt},
      {"https://@api.example.com", "https://@api.example.com"},
      {"https://api.example.com/?", std::nullopt},
      {"https://api.example.com/#", std::nullopt},
      {"HTTPS://API.Example.COM/", "HTTPS://API.Example.COM"},
      {persian200, persian200},
      {persian200 + "ب", std::nullopt},
      // Keys are kept under a name made of the endpoint: one the key store cannot hold is refused.
      {std::string("https://api.example.com/a\0b", 27), std::nullopt},
      {emoji130, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_model_endpoint(c.in), c.out) << c.in;
}

TEST(EndpointRules, HostKeysAndApiKind) {
  // The host comes back in lower case and without its port; text that is no URL comes back
  // unchanged.
  EXPECT_EQ(endpoint_host("https://API.Example.com:8443/v1"), "api.example.com");
  EXPECT_EQ(endpoint_host("not a url"), "not a url");
  EXPECT_EQ(secret_store::model_key_name("https://API.example.com/"),
            secret_store::model_key_name("https://api.example.com"));
  EXPECT_TRUE(is_local_http_url("http://127.0.0.9:1"));
  EXPECT_FALSE(is_local_http_url("https://127.0.0.1"));
  EXPECT_FALSE(is_local_http_url("::"));
  // A stated kind decides whatever the host is, but must match exactly, so "Anthropic" does not
  // count. An empty kind leaves the decision to the host.
  EXPECT_TRUE(is_anthropic_api("anthropic", "https://other.example", "api.anthropic.com"));
  EXPECT_FALSE(is_anthropic_api("Anthropic", "https://other.example", "api.anthropic.com"));
  EXPECT_TRUE(is_anthropic_api("", "https://api.anthropic.com/v1", "api.anthropic.com"));
  EXPECT_FALSE(is_anthropic_api("", "no url", "api.anthropic.com"));
}

TEST(CheckApiKey, Table) {
  // Outer spaces are trimmed, while a blank inside refuses the key, including the non-ASCII ones
  // U+00A0 and U+0085.
  const struct {
    std::string in;
    std::optional<std::string> out;
  } cases[] = {
      {"  sk-abc  ", "sk-abc"},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"sk ab", std::nullopt},
      {"sk\tab", std::nullopt},
      {"sk\nab", std::nullopt},
      {"sk\u00a0ab", std::nullopt},
      {"sk\u0085ab", std::nullopt},
      {std::string(1280, 'k'), std::string(1280, 'k')},
      // Within the 4096 characters but beyond what the store holds: refused as a key.
      {std::string(1281, 'k'), std::nullopt},
      {std::string(4097, 'k'), std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = check_api_key(c.in);
    if (c.out) {
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(*got, *c.out);
    } else {
      ASSERT_FALSE(got) << c.in;
      EXPECT_EQ(got.error(), Error(Error::ModelKeyInvalid));
    }
  }
}

class TextModelMode : public WorkspaceTest {
 protected:
  // Runs after a failed assertion as well, so no switch leaks into a later test of the same
  // process.
  ~TextModelMode() override {
    unsetenv("PELMORA_STUDIO_DEVELOPER");
    unsetenv("PELMORA_STUDIO_SYNC_PULL_ONLY");
  }
};

TEST_F(TextModelMode, FollowsTheStoredPreferenceOnlyWithTheDeveloperSwitch) {
  put(kCloudModelKey, CloudModel{"", "", "local"});
  // The stored preference is "local", so "cloud" here is the work of the switch alone. " 1" and
  // "01" show that the value is neither trimmed nor read as a number.
  for (const char* off : {"0", "yes", " 1", "01", ""}) {
    setenv("PELMORA_STUDIO_DEVELOPER", off, 1);
    EXPECT_EQ(text_model_mode(*ws), "cloud") << off;
  }
  unsetenv("PELMORA_STUDIO_DEVELOPER");
  EXPECT_EQ(text_model_mode(*ws), "cloud");
  setenv("PELMORA_STUDIO_DEVELOPER", "1", 1);
  EXPECT_EQ(text_model_mode(*ws), "local");
  // The switch is still on, so this "cloud" is the fallback for an unreadable setting.
  put_text(kCloudModelKey, "{not json");
  EXPECT_EQ(text_model_mode(*ws), "cloud");
  put_text(kCloudModelKey, R"({"endpoint":"https://e.example"})");
  EXPECT_EQ(read_cloud_model(*ws).preference, "cloud");

  // Pull-only needs both variables: it falls back to false once the developer switch is gone or
  // holds "true".
  setenv("PELMORA_STUDIO_SYNC_PULL_ONLY", "1", 1);
  EXPECT_TRUE(sync_pull_only());
  unsetenv("PELMORA_STUDIO_DEVELOPER");
  EXPECT_FALSE(sync_pull_only());
  setenv("PELMORA_STUDIO_DEVELOPER", "true", 1);
  EXPECT_FALSE(sync_pull_only());
}

TEST_F(TextModelMode, ReadModelKeySharesOneKeyAcrossSpellings) {
  ASSERT_TRUE(secrets.set(secret_store::model_key_name("https://api.example.com"), "k1"));
  EXPECT_EQ(read_model_key(secrets, "HTTPS://api.example.com/").value(), "k1");
  // A missing key is a success without a value, whereas a failing store is an error, so callers
  // can tell them apart.
  EXPECT_EQ(read_model_key(secrets, "https://other.example").value(), std::nullopt);
  store->set_unavailable(true);
  EXPECT_EQ(read_model_key(secrets, "https://api.example.com").error(), Error(Error::SecretStore));
}

}  // namespace
}  // namespace models::test
