// The lenient reading of answers: one table per rule shape and per walker.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/answer.hpp"
#include "json/engine.hpp"

namespace {

using nlohmann::json;
using pjson::AnswerRule;
using pjson::AnswerShape;

// A parse failure is recorded with EXPECT rather than ASSERT, because gtest's fatal assertions
// cannot be used in a function that returns a value. The caller then goes on with a null tree, so
// the rest of the table still runs.
json tree(std::string_view text) {
  auto v = pjson::parse_value(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json();
}

// What one rule makes of one value ("-" for an absent member): the member's text, or "fail".
template <class M>
std::string outcome(const AnswerRule& rule, std::string_view input, M initial = M{}) {
  M out = initial;
  json v;
  // Stays null for "-", which is how an absent member reaches the reader; the JSON text "null"
  // gives a pointer to a null value instead. The tree sits at function scope because p points into
  // it.
  const json* p = nullptr;
  if (input != "-") {
    v = tree(input);
    p = &v;
  }
  // The type descriptor and the output pointer must both come from the same M, since the reader
  // gets the member's type only through the descriptor.
  if (!pjson::read_answer_with(rule, pjson::detail::type_of<M>(), p, &out)) return "fail";
  // Strings come back bare, so a table writes abc and not "abc" in quotes. A text that reads as
  // "fail" could not be told from a refusal, so no row should use it as input.
  if constexpr (std::is_same_v<M, std::string>) {
    return out;
  } else if constexpr (std::is_same_v<M, bool>) {
    return out ? "true" : "false";
  } else {
    // Everything else is compared in its written JSON form: the double 5 is "5.0", an enum is a
    // quoted spelling, and a vector is an array.
    return pjson::to_text(out);
  }
}

// Accepts ASCII a to z only. An empty text passes, so a rule that must refuse one needs
// empty_fails beside this check.
bool is_lower_word(std::string_view s) {
  for (char c : s)
    if (c < 'a' || c > 'z') return false;
  return true;
}

// With no bound named, max counts characters. The Persian row keeps four letters and the
// zero-width non-joiner, five characters that take eleven bytes.
constexpr AnswerRule kLine5{.clean = pjson::Clean::Line, .max = 5};
constexpr AnswerRule kText5{.clean = pjson::Clean::Text, .max = 5};
// The same limit counted in bytes. Each letter of the Persian row takes two, so five bytes have
// room for two whole letters and the odd byte is left unused.
constexpr AnswerRule kBytes5{.clean = pjson::Clean::Line, .bound = pjson::Bound::Bytes, .max = 5};
constexpr AnswerRule kLine5Refuse{.clean = pjson::Clean::Line, .over = pjson::Over::Fail, .max = 5};
constexpr AnswerRule kRaw3{.max = 3};
// The cut comes before the trim: four spaces and "abc" are cut to four spaces and "a", which trims
// to "a". Trimming first would have kept "abc".
constexpr AnswerRule kTrim5{.clean = pjson::Clean::Text, .trim = true, .max = 5};
// The control character row is cleaned down to nothing and then refused by empty_fails;
// is_lower_word alone would have let the empty text through.
constexpr AnswerRule kWord{.clean = pjson::Clean::Line, .empty_fails = true, .max = 10, .check = &is_lower_word};

// Each row pairs one rule with one input. The rules differ from one another in few settings, so a
// failing row points to the setting that changed.
TEST(AnswerText, CleansBoundsAndChecks) {
  struct Row {
    const AnswerRule* rule;
    const char* input;
    std::string want;
  } rows[] = {
      {&kLine5, R"("ab\tcdefgh")", "abcde"},            // the tab is dropped and does not count
      {&kLine5, R"("a\nb")", "ab"},                      // a line drops the line feed
      {&kText5, R"("a\nb\rc")", "a\nbc"},                // a text keeps it (and it counts)
      {&kText5, R"("a\u0085b\u007fc\u009f")", "abc"},    // C1 controls and DEL go
      {&kLine5, R"("\u00a0x")", "\u00a0x"},               // U+00A0 is no control
      {&kLine5, "7", "fail"},
      {&kLine5, "null", "fail"},
      {&kLine5, "-", "fail"},
      {&kLine5, R"(["a"])", "fail"},
      {&kLine5, R"("سلام‌دنیا")", "سلام\u200c"},          // characters, not bytes
      {&kBytes5, R"("سلام")", "سل"},                     // bytes: never half a character
      {&kBytes5, R"("abcdef")", "abcde"},
      {&kLine5Refuse, R"("abcde")", "abcde"},
      {&kLine5Refuse, R"("abcdef")", "fail"},           // longer than the bound: refused, never cut
      {&kLine5Refuse, R"("abc\u0001de\u0002")", "abcde"},  // counted after cleaning
      {&kRaw3, R"("a\tbcd")", "a\tb"},                   // no cleaning
      {&kTrim5, R"("    abc")", "a"},                    // cut first, then trimmed
      {&kTrim5, R"("   ")", ""},
      {&kWord, R"("abc")", "abc"},
      {&kWord, R"("ab c")", "fail"},
      {&kWord, R"("\u0001")", "fail"},                   // empty after cleaning
  };
  for (const auto& r : rows) EXPECT_EQ(outcome<std::string>(*r.rule, r.input), r.want) << r.input;
  // A failed member keeps what it held.
  EXPECT_EQ(outcome<std::string>(kLine5, "1", "kept"), "fail");
}

constexpr AnswerRule kSigned{.shape = AnswerShape::Integer};
// Zero belongs to the non-negative class but lies below lo, so the 0 row fails on the range while
// the -7 row fails on both.
constexpr AnswerRule kCount{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .lo = 1};
// Taking both unsigned classes reaches up to 2^64 - 1, so this rule needs a 64-bit unsigned member
// to hold its results.
constexpr AnswerRule kAnyUnsigned{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative | pjson::kBigUnsigned};
// Clamping works only on values the rule's classes admit: 250 becomes 100, but 2^63 is refused and
// not brought down to 100, and so is the fraction 50.5.
constexpr AnswerRule kPct{.shape = AnswerShape::Integer, .lo = 0, .hi = 100, .clamp_lo = true, .clamp_hi = true};
// The same kind of range without clamps: both ends are allowed, and -2 and 3 fail instead of
// moving to the nearest end.
constexpr AnswerRule kLevel{.shape = AnswerShape::Integer, .lo = -1, .hi = 2};
// Only the upper end is clamped. 400 becomes 365, while -1 is refused because it is outside the
// non-negative class.
constexpr AnswerRule kCap{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative, .hi = 365, .clamp_hi = true};

TEST(AnswerInteger, ClassesRangesAndClamps) {
  struct Row {
    const AnswerRule* rule;
    const char* input;
    std::string want;
  } rows[] = {
      {&kSigned, "-4", "-4"},
      {&kSigned, "9223372036854775807", "9223372036854775807"},
      {&kSigned, "9223372036854775808", "fail"},  // 2^63: beyond the signed range
      {&kSigned, "18446744073709551615", "fail"},
      {&kSigned, "-0", "fail"},                    // a float
      {&kSigned, "1.0", "fail"},
      {&kSigned, "1e2", "fail"},
      {&kSigned, R"("7")", "fail"},
      {&kSigned, "true", "fail"},
      {&kSigned, "-", "fail"},
      {&kCount, "0", "fail"},
      {&kCount, "7", "7"},
      {&kCount, "-7", "fail"},
      {&kAnyUnsigned, "18446744073709551615", "18446744073709551615"},
      {&kPct, "-5", "0"},
      {&kPct, "250", "100"},
      {&kPct, "9223372036854775808", "fail"},
      {&kPct, "50.5", "fail"},
      {&kLevel, "-1", "-1"},
      {&kLevel, "2", "2"},
      {&kLevel, "3", "fail"},
      {&kLevel, "-2", "fail"},
      {&kCap, "400", "365"},
      {&kCap, "-1", "fail"},
  };
  // The rule's address picks the member type. The row with 2^64 - 1 needs an unsigned member; the
  // others are read into a signed one, which the negative rows need.
  for (const auto& r : rows) {
    if (r.rule == &kAnyUnsigned) EXPECT_EQ(outcome<std::uint64_t>(*r.rule, r.input), r.want) << r.input;
    else EXPECT_EQ(outcome<std::int64_t>(*r.rule, r.input), r.want) << r.input;
  }
  // The member's own range fails too: 300 does not fit 8 bits.
  EXPECT_EQ(outcome<std::uint8_t>(kSigned, "300"), "fail");
  // An optional member follows the same rule as a plain one: the clamp gives 365 and the optional
  // then holds it. A fraction is still a failure, not an empty optional.
  EXPECT_EQ(outcome<std::optional<std::int32_t>>(kCap, "400"), "365");
  EXPECT_EQ(outcome<std::optional<std::int32_t>>(kCap, "3.5"), "fail");
}

constexpr AnswerRule kAnyNumber{.shape = AnswerShape::Number};
// Strictly above zero, so both 0 and -0 fail; kNotNegative further down is the rule that lets zero
// through.
constexpr AnswerRule kTime{.shape = AnswerShape::Number, .number = pjson::NumberRule::Positive};

TEST(AnswerNumber, AnyFiniteAndPositive) {
  struct Row {
    const AnswerRule* rule;
    const char* input;
    std::string want;
  } rows[] = {
      {&kAnyNumber, "5", "5.0"},   {&kAnyNumber, "-2.5", "-2.5"},
      {&kAnyNumber, "18446744073709551615", "1.8446744073709552e+19"},
      {&kAnyNumber, R"("1")", "fail"}, {&kAnyNumber, "null", "fail"}, {&kAnyNumber, "-", "fail"},
      {&kTime, "1700000000", "1700000000.0"}, {&kTime, "0", "fail"}, {&kTime, "-0", "fail"}, {&kTime, "-1", "fail"},
  };
  // Integers are widened to double, which can round: 2^64 - 1 has no exact double and becomes
  // 2^64, hence the 1.8446744073709552e+19 in the table.
  for (const auto& r : rows) EXPECT_EQ(outcome<std::optional<double>>(*r.rule, r.input), r.want) << r.input;
}

// With no flag rule named, only the JSON value true gives true. Any other row, even the absent
// member, reads as false and does not fail.
constexpr AnswerRule kTrue{.shape = AnswerShape::Flag};
// The strict one of the five: a value that is not a JSON boolean fails, so the member keeps its
// default instead of becoming false.
constexpr AnswerRule kBoolean{.shape = AnswerShape::Flag, .flag = pjson::FlagRule::Boolean};
// True for the boolean true and for non-zero integers such as 2 and -3. The table expects false
// for 1.0, for the string "true" and for 2^64 - 1, so this is not the truthiness of a scripting
// language.
constexpr AnswerRule kTruthy{.shape = AnswerShape::Flag, .flag = pjson::FlagRule::Truthy};
// Takes true or the integer 1. The float 1.0 does not count as one, and 2 gives false.
constexpr AnswerRule kOne{.shape = AnswerShape::Flag, .flag = pjson::FlagRule::One};
// Only false, null and an absent member give false. Zero therefore reads as true here, the
// opposite of what kTruthy makes of it.
constexpr AnswerRule kNotFalse{.shape = AnswerShape::Flag, .flag = pjson::FlagRule::NotFalse};

TEST(AnswerFlag, EachRule) {
  struct Row {
    const char* input;
    const char *is_true, *boolean, *truthy, *one, *not_false;
  } rows[] = {
      {"true", "true", "true", "true", "true", "true"},
      {"false", "false", "false", "false", "false", "false"},
      {"1", "false", "fail", "true", "true", "true"},
      {"2", "false", "fail", "true", "false", "true"},
      {"-3", "false", "fail", "true", "false", "true"},
      {"0", "false", "fail", "false", "false", "true"},
      {"1.0", "false", "fail", "false", "false", "true"},
      {"18446744073709551615", "false", "fail", "false", "false", "true"},
      {R"("true")", "false", "fail", "false", "false", "true"},
      {"null", "false", "fail", "false", "false", "false"},
      {"-", "false", "fail", "false", "false", "false"},
  };
  // Each input runs through all five rules, so one row shows where they part. For 0 the columns
  // read false, fail, false, false, true.
  for (const auto& r : rows) {
    EXPECT_EQ(outcome<bool>(kTrue, r.input), r.is_true) << r.input;
    EXPECT_EQ(outcome<bool>(kBoolean, r.input), r.boolean) << r.input;
    EXPECT_EQ(outcome<bool>(kTruthy, r.input), r.truthy) << r.input;
    EXPECT_EQ(outcome<bool>(kOne, r.input), r.one) << r.input;
    EXPECT_EQ(outcome<bool>(kNotFalse, r.input), r.not_false) << r.input;
  }
}

enum class Side { User, Ai };
constexpr std::string_view kStatuses[] = {"active", "grace", "expired"};
// The number of choices is given apart from the list, so a spelling added to kStatuses needs
// choice_count raised with it.
constexpr AnswerRule kStatus{.shape = AnswerShape::OneOf, .choices = kStatuses, .choice_count = 3};
// Names no choices: for an enum member the spellings come from the DescribeEnum specialization
// below.
constexpr AnswerRule kSide{.shape = AnswerShape::OneOf};

}  // namespace

// A specialization has to be declared in a namespace that encloses pjson, so the unnamed namespace
// is closed before it and opened again after it. The same holds for the Describe specializations
// further down.
template <>
struct pjson::DescribeEnum<Side> {
  // One spelling for each enumerator, in the order in which Side declares them; keep the two lists
  // in step when adding one.
  static constexpr auto desc = pjson::enumeration<Side>("Side", "user", "ai");
};

namespace {

// Matching is exact, so "Grace" does not pass for "grace". The expected texts differ in form
// because outcome gives strings bare and writes an enum as quoted JSON.
TEST(AnswerOneOf, SpellingsOrFallback) {
  EXPECT_EQ(outcome<std::string>(kStatus, R"("grace")"), "grace");
  EXPECT_EQ(outcome<std::string>(kStatus, R"("Grace")"), "fail");
  EXPECT_EQ(outcome<std::string>(kStatus, "1"), "fail");
  EXPECT_EQ(outcome<Side>(kSide, R"("ai")"), R"("ai")");
  EXPECT_EQ(outcome<Side>(kSide, R"("bot")"), "fail");
}

// ---- records: must, presence, nested, paths, finish, custom ----

constexpr AnswerRule kId{.clean = pjson::Clean::Line, .over = pjson::Over::Fail, .empty_fails = true, .max = 8};
constexpr AnswerRule kLine20{.clean = pjson::Clean::Line, .max = 20};
constexpr AnswerRule kLine20Opt{.clean = pjson::Clean::Line, .empty_fails = true, .max = 20};

// As an answer, a Leaf is refused when code cannot be read, whereas a bad n merely stays 0.
struct Leaf {
  std::string code;
  std::int64_t n = 0;
  friend bool operator==(const Leaf&, const Leaf&) = default;
};

struct Wrapper {
  std::string id;
  // The default is 1 and not 0, so the expected texts tell a priority that kept its default from
  // one that was clamped to 0.
  std::int64_t priority = 1;
  std::string plan_title;
  std::optional<std::string> note;
  std::optional<Leaf> inner;
  // The counterpart of inner without the optional: when its Leaf is refused, inner stays null
  // while this one stays a default Leaf.
  Leaf kept;
  std::string kind;
  std::string kind_fa;
  std::string doubled;
  friend bool operator==(const Wrapper&, const Wrapper&) = default;
};

// Sees the record after its members were read and may still change it. The return value decides
// whether the whole record stands, so "forbidden" refuses it even when each member was fine.
bool finish_wrapper(Wrapper& o) {
  // Fills the label only when the answer left it empty, so one that was sent is not overwritten.
  if (o.kind_fa.empty() && o.kind == "topup") o.kind_fa = "شارژ";
  return o.kind != "forbidden";
}

// A custom reader handles the absent member (null pointer) and the wrong type by itself. Returning
// false before writing to out leaves the member as it was; "ab" gives "abab".
bool read_doubled(const json* v, std::string& out) {
  if (v == nullptr || !v->is_string()) return false;
  out = v->get<std::string>() + v->get<std::string>();
  return true;
}

// Keys that must be there for the record to be accepted at all. Both a missing kind and
// "kind":null refuse it, though the member's own rule is not marked must.
constexpr std::string_view kWrapperPresent[] = {"kind"};
// A priority of 9 is clamped to 3, but 2.5 is no integer, so it fails and leaves the default of 1.
constexpr AnswerRule kPriority{.shape = AnswerShape::Integer, .lo = 0, .hi = 3, .clamp_lo = true, .clamp_hi = true};

}  // namespace

template <>
struct pjson::Describe<Leaf> {
  // must turns a failed code into a refusal of the whole Leaf. Its rule refuses a text over eight
  // characters instead of cutting it, so a long code refuses the record too.
  static constexpr auto desc = pjson::record<Leaf>(
      "Leaf", pjson::Unknown::Skip, pjson::fld<&Leaf::code>("code", pjson::answer(kId), pjson::must),
      pjson::fld<&Leaf::n>("n", pjson::answer(kSigned)));
};

template <>
struct pjson::Describe<Wrapper> {
  // plan_title is read from plan, meta, title but written under its flat key. An answer with a
  // top-level "plan_title" therefore leaves it empty, as the second row shows. The two Leaf
  // members name no rule, since Leaf's own description governs them.
  static constexpr auto desc = pjson::record<Wrapper>(
      "Wrapper", pjson::Unknown::Skip, pjson::fld<&Wrapper::id>("id", pjson::answer(kId), pjson::must),
      pjson::fld<&Wrapper::priority>("priority", pjson::answer(kPriority)),
      pjson::fld<&Wrapper::plan_title>("plan_title", pjson::answer(kLine20), pjson::at<"plan", "meta", "title">),
      pjson::fld<&Wrapper::note>("note", pjson::answer(kLine20Opt)), pjson::fld<&Wrapper::inner>("inner"),
      pjson::fld<&Wrapper::kept>("kept"), pjson::fld<&Wrapper::kind>("kind", pjson::answer(kLine20)),
      pjson::fld<&Wrapper::kind_fa>("kind_fa", pjson::answer(kLine20)),
      pjson::fld<&Wrapper::doubled>("doubled", pjson::answer(pjson::custom_rule<&read_doubled>)));
  // Ties the finish hook and the required keys to the record. The 1 is the length of
  // kWrapperPresent and has to follow it.
  static constexpr pjson::AnswerRecord answer = pjson::answer_record<&finish_wrapper>(kWrapperPresent, 1);
};

namespace {

// Folds both outcomes into one text, so a table can list refusals beside written records.
std::string read_wrapper(std::string_view text) {
  auto r = pjson::from_answer<Wrapper>(tree(text));
  return r ? pjson::to_text(*r) : "refused";
}

// The expected texts spell out each member, so a row also shows that one failed member did not
// disturb its neighbours.
TEST(AnswerRecord, MustPresenceNestingPathsAndHooks) {
  struct Row {
    const char* input;
    const char* want;
  } rows[] = {
      {R"({"id":"a1","kind":"x"})",
       R"({"id":"a1","priority":1,"plan_title":"","note":null,"inner":null,"kept":{"code":"","n":0},"kind":"x","kind_fa":"","doubled":""})"},
      // every member of the wrong type keeps its default
      {R"({"id":"a1","kind":"x","priority":2.5,"plan_title":"t","note":7,"inner":[],"kept":"k","kind_fa":1,"doubled":2})",
       R"({"id":"a1","priority":1,"plan_title":"","note":null,"inner":null,"kept":{"code":"","n":0},"kind":"x","kind_fa":"","doubled":""})"},
      {R"({"id":"a1","kind":"x","priority":9,"plan":{"meta":{"title":"gold\u0001"}},"note":"\u0002","inner":{"code":"c","n":-2},"doubled":"ab"})",
       R"({"id":"a1","priority":3,"plan_title":"gold","note":null,"inner":{"code":"c","n":-2},"kept":{"code":"","n":0},"kind":"x","kind_fa":"","doubled":"abab"})"},
      // a nested record that refuses is none (optional) or keeps its default
      {R"({"id":"a1","kind":"x","inner":{"n":1},"kept":{"code":"123456789"}})",
       R"({"id":"a1","priority":1,"plan_title":"","note":null,"inner":null,"kept":{"code":"","n":0},"kind":"x","kind_fa":"","doubled":""})"},
      {R"({"id":"a1","kind":"topup"})",
       R"({"id":"a1","priority":1,"plan_title":"","note":null,"inner":null,"kept":{"code":"","n":0},"kind":"topup","kind_fa":"شارژ","doubled":""})"},
      {R"({"id":"a1","kind":"forbidden"})", "refused"},  // the finish hook refuses
      {R"({"id":"a1"})", "refused"},                      // a member that must be present
      {R"({"id":"a1","kind":null})", "refused"},
      {R"({"kind":"x"})", "refused"},                     // a must member that is absent
      {R"({"id":"123456789","kind":"x"})", "refused"},    // longer than its bound: never cut
      {R"({"id":7,"kind":"x"})", "refused"},
      {"[]", "refused"},
      {"null", "refused"},
      {R"("id")", "refused"},
  };
  for (const auto& r : rows) EXPECT_EQ(read_wrapper(r.input), r.want) << r.input;
}

// A record holding another record, not optional: one refused after some of its members were read
// keeps none of them.
struct Holder {
  Wrapper w;
  // Read after w, so its value of 3 in the expected text shows that the outer record goes on once
  // the inner one is refused.
  std::int64_t n = 0;
};

}  // namespace

template <>
struct pjson::Describe<Holder> {
  // w is not marked must: a refused Wrapper costs the Holder only that member and not the whole
  // answer.
  static constexpr auto desc = pjson::record<Holder>("Holder", pjson::Unknown::Skip, pjson::fld<&Holder::w>("w"),
                                                     pjson::fld<&Holder::n>("n", pjson::answer(kSigned)));
};

namespace {

TEST(AnswerRecord, ARefusedNestedRecordKeepsNoneOfWhatItRead) {
  // The written form of a default Wrapper. It must be updated with Wrapper's members and defaults;
  // the priority of 1 here, against the 2 in the input, shows that the value already read was
  // dropped.
  constexpr std::string_view kDefault =
      R"({"id":"","priority":1,"plan_title":"","note":null,"inner":null,"kept":{"code":"","n":0},"kind":"","kind_fa":"","doubled":""})";
  struct Row {
    const char* input;
    std::string want;
  } rows[] = {
      {R"({"w":{"id":"a1","kind":"x","priority":2},"n":3})",
       R"({"w":{"id":"a1","priority":2,"plan_title":"","note":null,"inner":null,"kept":{"code":"","n":0},"kind":"x","kind_fa":"","doubled":""},"n":3})"},
      // refused by its finish hook, after every member was read
      {R"({"w":{"id":"a1","kind":"forbidden","priority":2,"doubled":"z","inner":{"code":"c"}},"n":3})",
       R"({"w":)" + std::string(kDefault) + R"(,"n":3})"},
  };
  for (const auto& r : rows) {
    auto h = pjson::from_answer<Holder>(tree(r.input));
    EXPECT_EQ(h ? pjson::to_text(*h) : "refused", r.want) << r.input;
  }
}

// ---- the walkers ----

constexpr AnswerRule kEntryId{.clean = pjson::Clean::None, .empty_fails = true, .max = 0, .check = &is_lower_word};
// Every entry counts toward 3.
constexpr AnswerRule kFirst3{.shape = AnswerShape::List, .count = pjson::Count::Every, .looked = 3, .entry = &kEntryId};
// Only kept entries count; at most 2 kept.
constexpr AnswerRule kKeep2{.shape = AnswerShape::List, .count = pjson::Count::Kept, .kept = 2, .entry = &kEntryId};
// Objects only count toward 3; refused objects count too; at most 2 kept.
constexpr AnswerRule kObjects{.shape = AnswerShape::List, .count = pjson::Count::Objects, .looked = 3, .kept = 2};
// At most 4 entries, all of which must read.
constexpr AnswerRule kAllOrNothing{.shape = AnswerShape::List, .max_len = 4, .refused = pjson::Refused::FailList};

// The limits decide where a walk stops. kFirst3 spends its three looks on 1, "a" and "b" and does
// not reach "c"; kKeep2 passes over 1, "A" and null for free and stops once "a" and "b" are kept.
TEST(AnswerList, CountingAndRefusals) {
  struct Row {
    const AnswerRule* rule;
    const char* input;
    std::string want;
  } rows[] = {
      {&kFirst3, R"([1,"a","b","c"])", R"(["a","b"])"},       // the number counts toward 3
      {&kFirst3, R"(["A","b","c","d"])", R"(["b","c"])"},     // so does a refused entry
      {&kKeep2, R"([1,"A","a",null,"b","c"])", R"(["a","b"])"},
      {&kKeep2, "{}", "fail"},
      {&kKeep2, "-", "fail"},
      {&kKeep2, "[]", "[]"},
  };
  for (const auto& r : rows) EXPECT_EQ(outcome<std::vector<std::string>>(*r.rule, r.input), r.want) << r.input;

  // These lists hold records, so their rules name no entry rule and Leaf's description decides. In
  // the first row the three looks go to "a", the object without code, and "b"; the number and the
  // string cost nothing.
  struct RowI {
    const AnswerRule* rule;
    const char* input;
    std::string want;
  } inner_rows[] = {
      {&kObjects, R"([1,{"code":"a"},"x",{"n":2},{"code":"b"},{"code":"c"}])", R"([{"code":"a","n":0},{"code":"b","n":0}])"},
      {&kObjects, R"([{"code":"a"},{},{},{"code":"b"}])", R"([{"code":"a","n":0}])"},  // three objects looked at
      {&kAllOrNothing, R"([{"code":"a"},{"code":"b"}])", R"([{"code":"a","n":0},{"code":"b","n":0}])"},
      {&kAllOrNothing, R"([{"code":"a"},{"n":1}])", "fail"},
      {&kAllOrNothing, R"([{"code":"a"},3])", "fail"},
      {&kAllOrNothing, R"([{"code":"a"},{"code":"a"},{"code":"a"},{"code":"a"},{"code":"a"}])", "fail"},
  };
  for (const auto& r : inner_rows) EXPECT_EQ(outcome<std::vector<Leaf>>(*r.rule, r.input), r.want) << r.input;
}

// max_len judges the list as it arrived, while kept limits what is taken from it. 501 entries are
// refused outright, although the first 200 would have been enough.
TEST(AnswerList, LengthGuardAt500And600) {
  static constexpr AnswerRule k500{.shape = AnswerShape::List, .max_len = 500, .kept = 200};
  static constexpr AnswerRule k600{.shape = AnswerShape::List, .max_len = 600, .kept = 200};
  // Each limit is tried at its exact value and one above it, where an off-by-one comparison would
  // show.
  for (const auto& [rule, n, ok] : {std::tuple{&k500, 500, true}, std::tuple{&k500, 501, false},
                                     std::tuple{&k600, 600, true}, std::tuple{&k600, 601, false}}) {
    json a = json::array();
    // The inner braces are a key and value pair, so nlohmann builds the object {"code":"c"} and
    // not an array. Each entry is a valid Leaf, which leaves the length as the only possible
    // reason to refuse.
    for (int i = 0; i < n; ++i) a.push_back(json{{"code", "c"}});
    auto r = pjson::from_answer_with<std::vector<Leaf>>(*rule, &a);
    EXPECT_EQ(r.has_value(), ok) << n;
    if (r) {
      EXPECT_EQ(r->size(), 200u);
    }
  }
}

// A key of one to four bytes, each a lower-case ASCII letter or an underscore. Digits, capitals
// and the bytes of "é" all fall outside.
bool is_snake(std::string_view k) {
  if (k.empty() || k.size() > 4) return false;
  for (char c : k)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}
constexpr AnswerRule kCountValue{.shape = AnswerShape::Integer, .classes = pjson::kNonNegative};
// Members that fail the key or value rule use up nothing: with a to e given, -1 and the string "2"
// are skipped, c and d fill the two places, and e is left out.
constexpr AnswerRule kKeptMap{
    .shape = AnswerShape::Map, .count = pjson::Count::Kept, .kept = 2, .entry = &kCountValue, .key = &is_snake};
// Here failures use up the looks: a and b fail but spend both, so the good c is not reached and
// the map is empty. An empty map is still a success, unlike the array given to kKeptMap.
constexpr AnswerRule kLookedMap{
    .shape = AnswerShape::Map, .count = pjson::Count::Every, .looked = 2, .entry = &kCountValue, .key = &is_snake};

TEST(AnswerMap, ByteOrderKeyRuleAndBounds) {
  struct Row {
    const AnswerRule* rule;
    const char* input;
    std::string want;
  } rows[] = {
      // byte order: "B" < "a" < "b" < "é"; "B" fails the key rule, "é" too
      {&kKeptMap, R"({"b":2,"é":1,"a":1,"B":5})", R"({"a":1,"b":2})"},
      {&kKeptMap, R"({"a":-1,"b":"2","c":3,"d":4,"e":5})", R"({"c":3,"d":4})"},  // skipped ones uncounted
      {&kLookedMap, R"({"a":-1,"b":"2","c":3})", "{}"},                          // every member looked at counts
      {&kLookedMap, R"({"A":1,"a":1,"b":2})", R"({"a":1})"},
      {&kKeptMap, "[]", "fail"},
  };
  // The extra parentheses keep the comma inside std::map's template arguments from being taken as
  // a separator of the macro's arguments.
  for (const auto& r : rows) EXPECT_EQ((outcome<std::map<std::string, std::uint64_t>>(*r.rule, r.input)), r.want) << r.input;
}

// A record with an object check, a member read from the whole object and a non-negative number.
struct Picked {
  std::string name;
  double at = 0;
  friend bool operator==(const Picked&, const Picked&) = default;
};

// The contains test has to come first, because operator[] on a const json must not be given a
// missing key. A kind that is not a string simply compares unequal.
bool has_kind_plan(const json& o) { return o.contains("kind") && o["kind"] == "plan"; }
// Gets the whole object, which must not be null. The presence of name decides and not its type:
// with "name":5 the result is empty, and native is not tried.
bool name_or_native(const json* o, std::string& out) {
  const json* v = o->contains("name") ? &(*o)["name"] : o->contains("native") ? &(*o)["native"] : nullptr;
  out = v != nullptr && v->is_string() ? v->get<std::string>() : "";
  // Never reports a failure, so out is always overwritten, with an empty text when nothing fits.
  return true;
}
// Admits zero, even a negative one, which keeps its sign and is written as -0.0. For -1 the read
// fails and at stays 0.0.
constexpr AnswerRule kNotNegative{.shape = AnswerShape::Number, .number = pjson::NumberRule::NotNegative};
constexpr AnswerRule kNameOrNative = pjson::custom_object_rule<&name_or_native>;

}  // namespace

template <>
struct pjson::Describe<Picked> {
  static constexpr auto desc = pjson::record<Picked>("Picked", pjson::Unknown::Skip,
                                                     pjson::fld<&Picked::name>("name", pjson::answer(kNameOrNative)),
                                                     pjson::fld<&Picked::at>("at", pjson::answer(kNotNegative)));
  // No required keys and no finish hook, just a check on the object itself, which refuses any
  // answer whose kind is not "plan".
  static constexpr pjson::AnswerRecord answer = pjson::answer_record(nullptr, 0, &has_kind_plan);
};

namespace {

TEST(AnswerRecord, ObjectCheckWholeObjectMembersAndNotNegative) {
  struct Row {
    const char* input;
    const char* want;
  } rows[] = {
      {R"({"kind":"plan","native":"فارسی","at":-0})", R"({"name":"فارسی","at":-0.0})"},
      {R"({"kind":"plan","name":5,"native":"x","at":-1})", R"({"name":"","at":0.0})"},
      {R"({"kind":"plan","at":2.5})", R"({"name":"","at":2.5})"},
      {R"({"kind":"addon"})", "refused"},
      {R"({"name":"x"})", "refused"},
  };
  for (const auto& r : rows) {
    auto p = pjson::from_answer<Picked>(tree(r.input));
    EXPECT_EQ(p ? pjson::to_text(*p) : "refused", r.want) << r.input;
  }
}

// The code has 13 characters where kId allows 8. The first text fails only for the missing n,
// which an answer may leave out; with n given, the strict reader keeps the long code whole.
TEST(AnswerStrict, SharesTheDeclaration) {
  // The strict reader ignores the answer rules: its keys and required members are the written form's.
  auto strict = pjson::from_text<Leaf>(R"({"code":"much too long"})");
  ASSERT_FALSE(strict.has_value());
  EXPECT_EQ(strict.error().message(), "missing field `n`");
  EXPECT_EQ(pjson::from_text<Leaf>(R"({"code":"much too long","n":1})")->code, "much too long");
}

}  // namespace
