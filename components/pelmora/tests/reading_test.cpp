#include "pelmora/reading.hpp"

#include <gtest/gtest.h>

namespace {

using namespace pelmora;

TEST(Reading, CleanedTexts) {
  const json s = "abcd\tefghij";
  EXPECT_EQ(json_clean_line(&s, 5), "abcde");
  const json n = 5;
  EXPECT_EQ(json_clean_line(&n, 5), "");
  EXPECT_EQ(json_clean_line(nullptr, 5), "");
  EXPECT_EQ(json_clean_line(&s, 0), "");
  const json t = "a\nb\rc\xc2\x85" "d";
  EXPECT_EQ(json_clean_text(&t, 100), "a\nbcd");
  EXPECT_EQ(json_clean_line(&t, 100), "abcd");
  const json persian = "\xd8\xb3\xd9\x84\xd8\xa7\xd9\x85";  // three letters, never cut inside one
  EXPECT_EQ(json_clean_line(&persian, 2), "\xd8\xb3\xd9\x84");
  EXPECT_EQ(json_text_trimmed(json{{"x", "     "}}, "x", 10), "");
  EXPECT_EQ(json_text_trimmed(json{{"x", "    abc"}}, "x", 5), "a");
  EXPECT_EQ(json_text_trimmed(json{{"x", 1}}, "x", 5), "");
  EXPECT_EQ(strip_control_chars_keep_newline("a\nb\x01", 2), "a\n");
}

TEST(Reading, IdentityErrorCode) {
  EXPECT_EQ(identity_error_code(json::object()), "failed");
  EXPECT_EQ(identity_error_code(json{{"code", 7}}), "failed");
  EXPECT_EQ(identity_error_code(json{{"code", "ABC"}}), "failed");
  EXPECT_EQ(identity_error_code(json{{"code", "invalid_grant"}}), "invalid_grant");
  EXPECT_EQ(identity_error_code(json{{"code", "Bad-Code 9"}}), "adode9");
  EXPECT_EQ(identity_error_code(json{{"code", std::string(70, 'a')}}), std::string(60, 'a'));
}

TEST(Reading, Numbers) {
  for (const auto& [v, want] : std::vector<std::pair<json, std::uint64_t>>{
           {json(7), 7}, {json(7.5), 0}, {json(-7), 0}, {json("7"), 0}, {json(0), 0},
           {json(18446744073709551615ULL), 0}, {json(9223372036854775807LL), 9223372036854775807ULL}, {json(), 0}})
    EXPECT_EQ(json_positive_int(&v), want) << v;
  EXPECT_EQ(json_positive_int(nullptr), 0u);
  for (const json& v : {json(0), json(-5), json(2.5)}) EXPECT_TRUE(is_json_number(&v)) << v;
  for (const json& v : {json("1"), json(nullptr), json(true)}) EXPECT_FALSE(is_json_number(&v)) << v;
  EXPECT_FALSE(is_json_number(nullptr));
}

TEST(Reading, BoundedLists) {
  json o;
  o["a"] = json::array();
  for (int i = 0; i < 500; ++i) o["a"].push_back(i);
  EXPECT_TRUE(json_array_max500(o, "a"));
  o["a"].push_back(1);
  EXPECT_EQ(json_array_max500(o, "a"), core::unexpected(ClientErrorKind::InvalidResponse));
  EXPECT_TRUE(json_array_max600(o, "a"));
  for (int i = 0; i < 99; ++i) o["a"].push_back(i);
  EXPECT_TRUE(json_array_max600(o, "a"));
  o["a"].push_back(1);
  EXPECT_FALSE(json_array_max600(o, "a"));
  EXPECT_FALSE(json_array_max500(o, "missing"));
  EXPECT_FALSE(json_array_max500(json{{"a", json::object()}}, "a"));
  const json ids = {"a/b", "x", "", "y", "z", 5};
  EXPECT_EQ(json_id_list(&ids, 2), (std::vector<std::string>{"x", "y"}));
  const json not_list = "x";
  EXPECT_TRUE(json_id_list(&not_list, 2).empty());
}

TEST(Reading, Validators) {
  EXPECT_FALSE(is_valid_cloud_key(".a"));
  EXPECT_FALSE(is_valid_cloud_key("_a"));
  EXPECT_FALSE(is_valid_cloud_key("a:b"));
  EXPECT_TRUE(is_valid_cloud_key("a.b_c-d"));
  EXPECT_TRUE(is_plain_cloud_id(".."));
  EXPECT_FALSE(is_valid_cloud_id(".."));
  EXPECT_TRUE(is_sha256_hex(std::string(64, 'a')));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a')));
  EXPECT_FALSE(is_sha256_hex(std::string(65, 'a')));
  EXPECT_FALSE(is_sha256_hex(std::string(63, 'a') + "A"));
  EXPECT_TRUE(is_iso_date_or_empty(""));
  EXPECT_TRUE(is_iso_date_or_empty("2024-13-45"));
  EXPECT_FALSE(is_iso_date_or_empty("2024/01/01"));
  EXPECT_FALSE(is_iso_date_or_empty("2024-01-01T00:00"));
  EXPECT_FALSE(is_valid_revision(0));
  EXPECT_TRUE(is_valid_revision(2147483647));
  EXPECT_FALSE(is_valid_revision(2147483648ULL));
  EXPECT_FALSE(is_clean_text_8k(""));
  EXPECT_FALSE(is_clean_text_8k(std::string(8193, 'a')));
  EXPECT_TRUE(is_clean_text_8k(std::string(8192, 'a')));
  EXPECT_FALSE(is_clean_text_8k("a\tb"));
  EXPECT_FALSE(is_clean_text_8k("a\nb"));
  EXPECT_TRUE(is_clean_text_8k("a\xc2\x85" "b"));
  EXPECT_TRUE(is_currency_code("usd"));
  EXPECT_TRUE(is_currency_code("USDT"));
  EXPECT_FALSE(is_currency_code("US"));
  EXPECT_FALSE(is_currency_code("ABCDEFGHI"));
  EXPECT_FALSE(is_currency_code("US1"));
  EXPECT_TRUE(is_collab_object_type("brand_book", "x1"));
  EXPECT_FALSE(is_collab_object_type("comment", "x1"));
  EXPECT_FALSE(is_collab_object_type("tasks", "x1"));
  EXPECT_FALSE(is_collab_object_type("task", ".."));
  EXPECT_TRUE(is_dotted_id_member(json{{"id", "a.b_1"}}));
  EXPECT_TRUE(is_dotted_id_member(json{{"id", "a\x01.b"}}));
  EXPECT_FALSE(is_dotted_id_member(json{{"id", "a-b"}}));
  EXPECT_FALSE(is_dotted_id_member(json{{"id", ""}}));
  EXPECT_FALSE(is_dotted_id_member(json{{"id", 5}}));
}

TEST(Reading, UrlRules) {
  EXPECT_EQ(parse_https_url("   https://Example.com/a?b=1#c"), "https://example.com/a?b=1#c");
  EXPECT_EQ(parse_https_url("http://example.com/"), "");
  EXPECT_EQ(parse_https_url("https://user@example.com/"), "");
  EXPECT_EQ(parse_https_url("not a url"), "");

  EXPECT_TRUE(parse_storage_url("https://store.example.com/bucket/key?sig=1"));
  EXPECT_TRUE(parse_storage_url("http://127.0.0.1:9000/bucket/key"));
  EXPECT_FALSE(parse_storage_url("http://store.example.com/bucket/key"));
  EXPECT_FALSE(parse_storage_url("https://store.example.com"));
  EXPECT_FALSE(parse_storage_url("https://store.example.com/"));
  EXPECT_FALSE(parse_storage_url("https://store.example.com/k#f"));
  EXPECT_FALSE(parse_storage_url("https://u:p@store.example.com/k"));
  const std::string base = "https://store.example.com/";
  EXPECT_TRUE(parse_storage_url(base + std::string(4096 - base.size(), 'k')));
  EXPECT_FALSE(parse_storage_url(base + std::string(4097 - base.size(), 'k')));

  EXPECT_TRUE(is_endpoint_url("https://api.example.com/v1", "cloud"));
  EXPECT_FALSE(is_endpoint_url("http://192.168.1.5:8080/v1", "cloud"));
  EXPECT_TRUE(is_endpoint_url("http://192.168.1.5:8080/v1", "local"));
  EXPECT_FALSE(is_endpoint_url("https://api.example.com/v1?key=1", "cloud"));
  EXPECT_FALSE(is_endpoint_url("https://api.example.com/v1#x", "cloud"));
  EXPECT_FALSE(is_endpoint_url("https://k@api.example.com/v1", "cloud"));

  EXPECT_TRUE(is_identity_authorize_url("https://id.example.com/identity/o/authorize?client_id=x&state=y"));
  EXPECT_FALSE(is_identity_authorize_url("https://id.example.com/identity/o/authorize/"));
  EXPECT_FALSE(is_identity_authorize_url("https://id.example.com/identity/o/authorize?a=b c"));
  EXPECT_FALSE(is_identity_authorize_url("https://id.example.com/identity/o/authorize?a=\xc3\xa9"));
  EXPECT_FALSE(is_identity_authorize_url("http://id.example.com/identity/o/authorize"));
  EXPECT_FALSE(is_identity_authorize_url("https://id.example.com/identity/o/authorize#x"));
  EXPECT_FALSE(is_identity_authorize_url("https://id.example.com/identity/o/%61uthorize"));
  // At most 2,000 bytes: the query fills the rest.
  const std::string authorize = "https://id.example.com/identity/o/authorize?state=";
  EXPECT_TRUE(is_identity_authorize_url(authorize + std::string(2000 - authorize.size(), 's')));
  EXPECT_FALSE(is_identity_authorize_url(authorize + std::string(2001 - authorize.size(), 's')));
}

}  // namespace
