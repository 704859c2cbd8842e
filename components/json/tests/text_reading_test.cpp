// The text reader takes shortcuts for the usual text (keys in declaration order, strings without
// escapes, Persian words): whatever way a document is written, it must read the same, and fail
// with the same message at the same place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.hpp"
#include "seen.hpp"

namespace {

using Member = std::pair<std::string, std::string>;  // key, value text

// `s` with its first byte written as a \u escape (a key or text that must take the long way).
std::string escape_first(const std::string& s) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(s[0]));
  return buf + s.substr(1);
}

std::string object(const std::vector<Member>& members, const std::vector<bool>& escaped) {
  std::string out = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i) out += ',';
    out += '"' + (escaped[i] ? escape_first(members[i].first) : members[i].first) + "\":" + members[i].second;
  }
  return out + "}";
}

// The document in every order tried: as declared, reversed, shuffled, each key plain or escaped,
// with and without unknown keys between the members.
std::vector<std::string> orders(std::vector<Member> members, bool with_unknown) {
  std::mt19937 rng(7);
  std::vector<std::string> docs;
  std::vector<std::vector<Member>> lists = {members, {members.rbegin(), members.rend()}};
  for (int k = 0; k < 6; ++k) {
    std::shuffle(members.begin(), members.end(), rng);
    lists.push_back(members);
  }
  for (auto list : lists) {
    if (with_unknown) {
      for (std::size_t at = 0; at <= list.size(); at += 2) list.insert(list.begin() + at, {"zz" + std::to_string(at), "[1,{}]"});
    }
    std::vector<bool> escaped(list.size(), false);
    docs.push_back(object(list, escaped));
    for (std::size_t i = 0; i < escaped.size(); i += 2) escaped[i] = true;
    docs.push_back(object(list, escaped));
  }
  return docs;
}

TEST(TextReading, KeysInAnyOrderAndFormReadTheSame) {
  const std::vector<Member> numbers = {{"u8", "255"},   {"u16", "7"},    {"u32", "4294967295"},
                                       {"u64", "18446744073709551615"}, {"count", "3"},  {"i8", "-128"},
                                       {"i32", "-5"},   {"i64", "-9223372036854775808"}, {"f32", "1.5"},
                                       {"f64", "-2.5e-3"}};
  const auto expected = pjson::from_text<fx::Numbers>(object(numbers, std::vector<bool>(numbers.size(), false)));
  ASSERT_TRUE(expected);
  for (const auto& doc : orders(numbers, true)) {
    const auto r = pjson::from_text<fx::Numbers>(doc);
    ASSERT_TRUE(r) << doc << ": " << r.error().text();
    EXPECT_EQ(*r, *expected) << doc;
  }
  // Some members left out: the others still read, the rest take their defaults.
  const std::vector<Member> some = {{"i64", "4"}, {"u8", "1"}, {"f64", "0.5"}};
  for (const auto& doc : orders(some, false)) {
    const auto r = pjson::from_text<fx::Numbers>(doc);
    ASSERT_TRUE(r) << doc;
    EXPECT_EQ(r->i64, 4);
    EXPECT_EQ(r->u8, 1);
    EXPECT_EQ(r->f64, 0.5);
    EXPECT_EQ(r->u32, 0u);
  }
}

TEST(TextReading, RepeatedAndNearMissKeysFailTheSameWhateverTheirForm) {
  // The same key met twice, plain or escaped, in or out of declaration order.
  const std::vector<std::pair<std::string, std::string>> repeated = {
      {R"({"id":"a","id":"b"})", "duplicate field `id`"},
      {R"({"id":"a","\u0069d":"b"})", "duplicate field `id`"},
      {R"({"\u0069d":"a","id":"b"})", "duplicate field `id`"},
      {R"({"platform":"p","id":"a","platform":"q"})", "duplicate field `platform`"},
      {R"({"id":"a","platform":"p","label":"l","ready":true,"ready":false})", "duplicate field `ready`"},
  };
  for (const auto& [doc, message] : repeated) {
    const auto r = pjson::from_text<fx::Account>(doc);
    ASSERT_FALSE(r) << doc;
    EXPECT_EQ(r.error().message(), message) << doc;
  }
  // Keys that only begin or end like the one expected next are other keys.
  const std::vector<std::pair<std::string, std::string>> near = {
      {R"({"warmt":1})", "unknown field `warmt`"},
      {R"({"warmthx":1})", "unknown field `warmthx`"},
      {R"({"warmth":1,"contras":2})", "unknown field `contras`"},
      {R"({"warmth":1,"Contrast":2})", "unknown field `Contrast`"},
      {R"({"warmth":1,"contrast\u0041":2})", "unknown field `contrastA`"},
  };
  for (const auto& [doc, message] : near) {
    const auto r = pjson::from_text<fx::Grade>(doc);
    ASSERT_FALSE(r) << doc;
    EXPECT_EQ(r.error().message().substr(0, message.size()), message) << doc;
  }
  // The place of the failure: where the object closes, whichever form the key has.
  EXPECT_EQ(pjson::from_text<fx::Account>(R"({"id":"a","id":"b"})").error().text(),
            "duplicate field `id` at line 1 column 14");
  EXPECT_EQ(pjson::from_text<fx::Account>(R"({"id":"a","\u0069d":"b"})").error().text(),
            "duplicate field `id` at line 1 column 19");
}

// Texts of every kind the reader treats apart: short and long ASCII around the 16-byte steps,
// Persian words with single and double spaces, joiners, 3- and 4-byte characters, mixed text.
std::vector<std::string> texts() {
  const std::string fa = "\xd8\xb9\xda\xa9\xd8\xb3 \xd9\x85\xd8\xad\xd8\xb5\xd9\x88\xd9\x84";  // two words
  const std::string long_fa = fa + " " + fa + " " + fa + " " + fa;                        // several blocks
  std::vector<std::string> out = {long_fa, "x" + long_fa + "\xe2\x80\x8c" + long_fa,
                                  "a", "abcdefghijklmno", "abcdefghijklmnop", "abcdefghijklmnopq",
                                  std::string(31, 'x'), std::string(33, 'y'), fa, fa + " " + fa,
                                  fa + "  " + fa, "\xd9\x85\xdb\x8c\xe2\x80\x8c\xd8\xb4\xd9\x88\xd8\xaf",
                                  "mug \xf0\x9f\x98\x80 and " + fa + " 12", "~ " + fa + ". " + fa + "!",
                                  std::string(20, 'z') + fa + std::string(20, 'z'), "\xe2\x82\xac" + fa + "\x7f"};
  return out;
}

TEST(TextReading, TextsReadTheSameEscapedOrNot) {
  for (const auto& s : texts()) {
    for (auto mode : {pjson::Mode::Text, pjson::Mode::Bytes}) {
      const auto plain = pjson::from_text<std::vector<std::string>>("[\"" + s + "\",\"" + s + "\"]", mode);
      ASSERT_TRUE(plain) << s;
      EXPECT_EQ(*plain, std::vector<std::string>({s, s}));
      // The same text with an escape in front, which takes the reader the long way.
      const auto escaped = pjson::from_text<std::string>("\"\\u0020" + s + "\"", mode);
      ASSERT_TRUE(escaped) << s;
      EXPECT_EQ(*escaped, " " + s);
      // As a key too.
      const auto map = pjson::from_text<std::map<std::string, int>>("{\"" + s + "\":1}", mode);
      ASSERT_TRUE(map) << s;
      EXPECT_EQ(map->count(s), 1u);
    }
  }
}

TEST(TextReading, IllFormedBytesAreFoundWhereverTheyStand) {
  // A byte that starts no character, and a lead byte cut short, at every character boundary:
  // text mode stops at that byte; bytes mode reads to the end of the string and reports there.
  for (const auto& s : texts()) {
    for (std::size_t at = 0; at <= s.size(); ++at) {
      if (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) continue;  // inside a character
      for (const std::string bad : {"\xff", "\xd8 "}) {
        const std::string doc = "\"" + s.substr(0, at) + bad + s.substr(at) + "\"";
        const std::size_t bad_column = at + 2;  // after the quote, 1-based
        EXPECT_EQ(pjson::from_text<std::string>(doc).error().text(),
                  "invalid unicode code point at line 1 column " + std::to_string(bad_column))
            << doc;
        EXPECT_EQ(pjson::from_text<std::string>(doc, pjson::Mode::Bytes).error().text(),
                  "invalid unicode code point at line 1 column " + std::to_string(doc.size()))
            << doc;
      }
    }
  }
}

TEST(TextReading, SeenFieldsAreCountedOnceInSmallAndLargeRecords) {
  for (const std::size_t n : {1u, 64u, 65u, 128u, 129u, 300u}) {
    pjson::detail::Seen seen(n);
    for (std::size_t i = 0; i < n; i += 3) {
      seen.set(i);
      seen.set(i);
    }
    std::size_t expected = 0;
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(seen.get(i), i % 3 == 0) << n << " " << i;
      expected += i % 3 == 0;
    }
    EXPECT_EQ(seen.count(), expected) << n;
  }
}

}  // namespace
