// The declared readers of the access, entitlement, account and sign-in answers agree with the
// member-by-member readers they replaced, on fixtures and on generated answers. Where they differ
// on purpose (a map's bound counts kept members, not looked-at ones), the generator stays below
// the bound and a row of its own shows the new rule.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "context/common/signed_in.hpp"
#include "records/account_records.hpp"
#include "records/signin.hpp"
#include "tests/support/hand_readers.hpp"

namespace {

using nlohmann::json;

// Random answers over the members these readers look at, with values of every JSON class and the
// edges that matter: -0, 1.0, 2^63, 2^64 - 1, control characters, multi-byte text, long texts.
class Answers {
 public:
  // One seed fixes the whole sequence, so a failing round comes back on the next run. Another
  // standard library may draw different values, as the distribution's algorithm is not fixed by
  // the standard.
  explicit Answers(unsigned seed) : rng_(seed) {}

  json value(int depth) {
    // At depth 0 the draw stops at 6, so arrays and objects cannot come up and the recursion ends.
    // Text holds three of the slots and is the most frequent kind.
    switch (pick(depth > 0 ? 9 : 7)) {
      case 0: return nullptr;
      case 1: return pick(2) == 0;
      case 2: return integer();
      // These stay floating point values in the JSON, so 1.0 tests whether a reader treats it like
      // the integer 1.
      case 3: return json(pick(2) ? 2.5 : (pick(2) ? -0.0 : 1.0));
      case 4: case 5: case 6: return text();
      case 7: {
        json a = json::array();
        for (int i = pick(6); i > 0; --i) a.push_back(value(depth - 1));
        return a;
      }
      default: return object(depth - 1);
    }
  }

  json object(int depth) {
    static const char* kKeys[] = {"roles", "permissions", "level", "org_wide", "brand_role", "human_only",
                                  "organisation", "brands", "plan_id", "limits", "today", "day_utc", "stored_bytes",
                                  "reserved_upload_bytes", "models_last_30_days", "jobs", "reported_tokens", "name",
                                  "code", "starts", "ends", "quotas", "per_task", "per_day", "per_month",
                                  "model_access", "modes", "models", "username", "admin", "flow", "url",
                                  "expires_in", "pending", "token", "ai_jobs", "b-1", "x.y", "Up"};
    json o = json::object();
    // Up to nine draws, fewer members when a key repeats and overwrites itself. That keeps
    // generated maps well under the bound of 64. The depth is passed on unchanged because value
    // lowers it for nested content.
    for (int i = pick(10); i > 0; --i) o[kKeys[pick(std::size(kKeys))]] = value(depth);
    return o;
  }

  json integer() {
    // The unsigned casts keep the type for values on both sides of 2^63. The smallest signed value
    // is written as a subtraction because its positive counterpart does not fit the signed type.
    static const json kInts[] = {json(0), json(1), json(2), json(3), json(-1), json(-2), json(7), json(600),
                                 json(601), json(std::uint64_t{9223372036854775807ULL}),
                                 json(std::uint64_t{9223372036854775808ULL}), json(std::uint64_t{18446744073709551615ULL}),
                                 json(std::int64_t{-9223372036854775807LL - 1})};
    return kInts[pick(std::size(kInts))];
  }

  json text() {
    static const std::string kTexts[] = {"", "owner", "brain.read", "ai:voice_secretary", "a b", "x/y", "2024-01-01",
                                         "\x01", "a\tb\nc", "سلام‌دنیا", std::string(81, 'a'), std::string(130, 'x'),
                                         "https://id.example/identity/o/authorize?x=1", "flow-1",
                                         "tokentokentokentokentoken", "byok", "..", std::string(64, 'k')};
    return kTexts[pick(std::size(kTexts))];
  }

 private:
  // Gives 0 to n - 1. n must be at least 1, since 0 would wrap round to the largest size.
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::mt19937 rng_;
};

// Fewer than 64 members in every map: the old 64-looked-at bound and the new 64-kept bound agree.
TEST(AnswerAgreement, DeclaredReadersMatchTheHandReaders) {
  Answers gen(17);
  for (int i = 0; i < 4000; ++i) {
    json a = gen.object(3);
    // Purely random objects would rarely have the shape the readers accept, and both sides would
    // agree by refusing. The rounds below plant likely members at different intervals so that
    // accepted answers are compared as well.
    if (i % 3 == 0) a["level"] = gen.integer();
    if (i % 5 == 0) a["organisation"] = gen.object(2);
    if (i % 4 == 1) {
      json org = gen.object(1);
      org["level"] = gen.integer();
      a["organisation"] = org;
      json brand = gen.object(1);
      brand["level"] = i % 8 == 1 ? json(1) : gen.integer();
      // Round 9 gives brand b1 with level 1; round 17 gives the same level under the key b/1;
      // round 1 replaces the map with a random value.
      a["brands"] = i % 12 == 1 ? gen.value(1) : json{{i % 16 == 1 ? "b/1" : "b1", brand}};
    }
    if (i % 4 == 2) {
      a["flow"] = gen.text();
      // Round 10 gets a well-formed address and round 6 a random scalar, while flow and lifetime
      // are random in both.
      a["url"] = i % 8 == 2 ? json("https://id.example/identity/o/authorize?x=1") : gen.value(0);
      a["expires_in"] = gen.integer();
    }
    if (i % 7 == 0) a["quotas"] = json::object({{"ai_jobs", gen.object(1)}, {"x", json{{"per_task", 1}, {"per_day", 2}, {"per_month", 3}}}});
    // Printed with a failure, so the exact answer can be tried again by itself.
    const std::string text = pjson::value_to_text(a);

    const auto old_access = hand::read_service_access(a);
    const auto new_access = pelmora::read_access(a);
    // ASSERT stops the test when just one reader accepts, so the dereferences below have a value
    // on both sides.
    ASSERT_EQ(old_access.has_value(), new_access.has_value()) << text;
    if (old_access) {
      EXPECT_EQ(*old_access, *new_access) << text;
    }

    const auto old_tenant = hand::read_service_tenant_access(a);
    const auto new_tenant = pelmora::read_tenant_access(a);
    ASSERT_EQ(old_tenant.has_value(), new_tenant.has_value()) << text;
    if (old_tenant) {
      EXPECT_EQ(*old_tenant, *new_tenant) << text;
    }

    EXPECT_EQ(hand::read_entitlement_usage(a), pelmora::read_entitlement_usage(a)) << text;
    EXPECT_EQ(hand::read_entitlement(a), pelmora::read_entitlement(a)) << text;
    EXPECT_EQ(hand::account_from_me_answer(a), studio::account_from_me_answer(a)) << text;

    const auto old_start = hand::tolvek_start(a);
    const auto new_start = pjson::from_answer<studio::TolvekStart>(a);
    ASSERT_EQ(old_start.has_value(), new_start.has_value()) << text;
    if (old_start) {
      // Compared as serialised text, which covers the members written out without needing an
      // equality operator.
      EXPECT_EQ(pjson::to_text(*old_start), pjson::to_text(*new_start)) << text;
    }
    // This answer carries nothing to compare; accepting or refusing it is the whole result.
    EXPECT_EQ(hand::tolvek_waiting(a), pjson::from_answer<studio::TolvekWaiting>(a).has_value()) << text;
    const auto old_token = hand::tolvek_token(a);
    const auto new_token = pjson::from_answer<studio::TolvekToken>(a);
    ASSERT_EQ(old_token.has_value(), new_token.has_value()) << text;
    if (old_token) {
      EXPECT_EQ(*old_token, new_token->token);
    }
  }
}

TEST(AnswerAgreement, MapBoundsCountKeptMembers) {
  // 64 members that fail the key rule come first in byte order; the old reader looked at them and
  // stopped, the declared one keeps the next 64 good ones.
  json limits = json::object();
  // Keys are sorted by byte and capitals come before small letters, so A100 to A163 are met first.
  // Starting at 100 gives each number three digits, which makes byte order and numeric order the
  // same.
  for (int i = 0; i < 64; ++i) limits["A" + std::to_string(100 + i)] = 1;
  for (int i = 0; i < 70; ++i) limits["k" + std::to_string(100 + i)] = 2;
  const json answer{{"limits", limits}};
  EXPECT_TRUE(hand::read_entitlement_usage(answer)->limits.empty());
  // Of the 70 good keys, k100 to k169, the first 64 are kept, so the last one is k163 and the
  // remaining six are left out.
  const auto usage = pelmora::read_entitlement_usage(answer);
  ASSERT_EQ(usage->limits.size(), 64u);
  EXPECT_EQ(usage->limits.begin()->first, "k100");
  EXPECT_EQ(usage->limits.rbegin()->first, "k163");
}

}  // namespace

namespace {

TEST(AnswerAgreement, StoredAccountViewRoundTrips) {
  studio::AccountView view;
  view.brand = "b1";
  view.role = "owner";
  // The view is filled through the readers from cloud-shaped text, so the check covers the change
  // from the cloud's member names to the stored ones.
  view.usage = pelmora::read_entitlement_usage(*pjson::parse_value(
      R"({"plan_id":"p1","limits":{"ai_jobs":5},"today":{"ai_jobs":1},"day_utc":"2024-01-01","stored_bytes":9,"models_last_30_days":{"m":{"jobs":1,"reported_tokens":2}}})"));
  view.plan = pelmora::read_entitlement(*pjson::parse_value(
      R"({"name":"Pro","starts":1700000000,"quotas":{"ai_jobs":{"per_task":1,"per_day":2,"per_month":3}},"model_access":{"modes":["byok"]}})"));
  view.limits = {{"ai_jobs", 5, 1}};
  view.at = 1700000000;
  const std::string text = pjson::to_text(view);
  // The exact text pins member order and form: reported_tokens is stored as tokens, the whole
  // number in starts becomes 1700000000.0, a missing code is an empty text and a missing end is
  // null. Changing any of these changes what stored views look like.
  EXPECT_EQ(text,
            R"({"brand":"b1","role":"owner","usage":{"plan_id":"p1","limits":{"ai_jobs":5},"today":{"ai_jobs":1},"day_utc":"2024-01-01",)"
            R"("stored_bytes":9,"reserved_upload_bytes":0,"models":{"m":{"jobs":1,"tokens":2}}},"plan":{"name":"Pro","code":"","starts":1700000000.0,)"
            R"("ends":null,"quotas":{"ai_jobs":{"per_task":1,"per_day":2,"per_month":3}},"modes":["byok"],"models":[]},)"
            R"("limits":[{"name":"ai_jobs","limit":5,"used":1}],"storage_near_full":false,"own_keys_allowed":null,"at":1700000000,"error":null})");
  const auto back = pjson::from_text<studio::AccountView>(text);
  ASSERT_TRUE(back) << back.error().text();
  // Writing the view read back must give the same text, which shows that the stored names are read
  // and not just the cloud's.
  EXPECT_EQ(pjson::to_text(*back), text);
}

}  // namespace
