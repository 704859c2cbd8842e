#pragma once
// Lenient reading of the cloud service's answers, from the same declaration as the strict readers
// and the writers.
//
// An answer is read forgivingly per member and strictly per record: a member that is missing, of
// the wrong type or out of its rule keeps the record's initial value (the struct's own default);
// only a member marked `must`, a record rule or an answer that is not an object refuses the
// record. A refused record gives no message: no text of an answer reaches a log.
//
//   struct Member { std::string user_id, username; std::optional<double> expires; bool expired = false; };
//   template <> struct pjson::Describe<Member> {
//     static constexpr auto desc = pjson::record<Member>("Member", pjson::Unknown::Skip,
//         pjson::fld<&Member::user_id>("user_id", pjson::answer(kCloudId100), pjson::must),
//         pjson::fld<&Member::username>("username", pjson::answer(kLine100)),
//         pjson::fld<&Member::expires>("expires", pjson::answer(kAnyNumber)),
//         pjson::fld<&Member::expired>("expired", pjson::answer(kBoolean)),
//         pjson::fld<&Member::plan>("plan_title", pjson::answer(kLine100), pjson::at<"plan", "title">));
//     static constexpr pjson::AnswerRecord answer = pjson::answer_record<&finish_member>();  // optional
//   };
//   std::optional<Member> m = pjson::from_answer<Member>(tree);
//
// The rules are constexpr objects with static storage (a rule names its list entry's or map
// value's rule by address); the cloud rules of components/pelmora give the service's shapes.
// A member without a rule reads a nested record leniently, and any other type by the strict rule
// of its type (failing: it keeps its initial value).

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/describe.hpp"

namespace pjson {

enum class AnswerShape : std::uint8_t {
  Text,     // a string, cleaned, bounded and checked
  Integer,  // a JSON integer of the allowed classes, ranged, clamped
  Number,   // a JSON number as a double
  Flag,     // a boolean by one of the flag rules
  OneOf,    // a string that is one of the given spellings (or of the member enum's)
  Record,   // a nested record read leniently
  List,     // an array walked with counting
  Map,      // an object walked in byte order of its member names
  Custom,   // a named rule of the declaring component
};

// Text: which characters cleaning drops. Control characters are U+0000..U+001F and U+007F..U+009F.
enum class Clean : std::uint8_t {
  None,  // unchanged
  Line,  // every control character dropped
  Text,  // control characters but the line feed dropped
};
enum class Bound : std::uint8_t { Chars, Bytes };
// What a text longer than its bound becomes: cut to the bound, or a failed member.
enum class Over : std::uint8_t { Cut, Fail };

// Integer: the JSON classes that read. Others (fractions, -0, strings, ...) fail the member.
enum IntClass : std::uint8_t {
  kNonNegative = 1,  // 0 ..= 2^63 - 1
  kBigUnsigned = 2,  // 2^63 ..= 2^64 - 1
  kNegative = 4,     // -2^63 ..= -1
};

enum class NumberRule : std::uint8_t {
  Any,       // any JSON number
  Finite,       // a finite number
  Positive,     // a finite number above 0
  NotNegative,  // a finite number of at least 0
};

enum class FlagRule : std::uint8_t {
  True,      // JSON true; anything else false
  Boolean,   // a JSON boolean; anything else keeps the default
  Truthy,    // JSON true, or an integer that is not 0
  One,       // JSON true, or the integer 1
  NotFalse,  // false for JSON false, null and absence; true for any other value
};

// List: which entries count toward `looked`.
enum class Count : std::uint8_t {
  Every,    // every entry, whatever its type
  Objects,  // object entries only; the others are skipped uncounted
  Kept,     // kept entries only (`looked` unused)
};
// What a refused entry does: it is skipped, or it fails the whole list.
enum class Refused : std::uint8_t { Skip, FailList };

struct AnswerRule {
  AnswerShape shape = AnswerShape::Text;

  // Text: cleaned, cut or failed at `max` (0: unbounded), trimmed of white space, checked.
  Clean clean = Clean::None;
  Bound bound = Bound::Chars;
  Over over = Over::Cut;
  bool trim = false;
  bool empty_fails = false;  // an empty result fails the member (an optional text is then none)
  std::uint32_t max = 0;
  bool (*check)(std::string_view) = nullptr;  // on the cleaned text; false fails the member
  void (*filter)(std::string&) = nullptr;     // on the cleaned and bounded text

  // Integer: classes, then the range [lo, hi], each end failing or clamping.
  std::uint8_t classes = kNonNegative | kNegative;
  std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  std::uint64_t hi = std::numeric_limits<std::uint64_t>::max();
  bool clamp_lo = false;
  bool clamp_hi = false;

  NumberRule number = NumberRule::Any;
  FlagRule flag = FlagRule::True;

  // One-of: a text member's spellings (an enum member uses its declaration's).
  const std::string_view* choices = nullptr;
  std::size_t choice_count = 0;

  // List: an array longer than `max_len` fails (0: any length; for a map its member count); at most `looked` entries are
  // looked at as `count` says (0: all); at most `kept` are kept (0: all).
  std::uint32_t max_len = 0;
  Count count = Count::Every;
  std::uint32_t looked = 0;
  std::uint32_t kept = 0;
  Refused refused = Refused::Skip;
  // List entry or map value rule; nullptr: the entry type's own lenient reading (a record
  // refuses what is not an object).
  const AnswerRule* entry = nullptr;
  // Map: the rule of member names (nullptr: any name). `looked` and `kept` bound it as for lists.
  bool (*key)(std::string_view) = nullptr;

  // Custom: reads the value (nullptr when absent) into the member; false fails the member. With
  // `whole` it is given the record's object instead of the member.
  bool (*custom)(const nlohmann::json* value, void* member) = nullptr;
  bool whole = false;
};

struct AnswerPath {
  std::string_view keys[3];
  std::uint8_t count = 0;
};

struct AnswerRecord {
  // Members that must be present (not null) for the record to read.
  const std::string_view* present = nullptr;
  std::size_t present_count = 0;
  // Cross-member rules once every member is read; false refuses the record.
  bool (*finish)(void* record) = nullptr;
  // A rule on the object itself before any member is read; false refuses the record.
  bool (*check)(const nlohmann::json& object) = nullptr;
};

namespace detail {

struct AnswerOpt {
  const AnswerRule* rule;
  template <class M>
  constexpr void apply(FieldInfo& f) const {
    f.answer = rule;
  }
};

template <Lit... K>
struct PathHolder {
  static_assert(sizeof...(K) >= 1 && sizeof...(K) <= 3, "an answer path has one to three keys");
  static constexpr AnswerPath value{{std::string_view(K)...}, static_cast<std::uint8_t>(sizeof...(K))};
};

struct PathOpt {
  const AnswerPath* path;
  template <class M>
  constexpr void apply(FieldInfo& f) const {
    f.path = path;
  }
};

template <class>
struct finish_traits;
template <class R>
struct finish_traits<bool (*)(R&)> {
  using record = R;
};
template <auto F>
bool call_finish(void* p) {
  using R = typename finish_traits<decltype(F)>::record;
  return F(*static_cast<R*>(p));
}

template <class>
struct custom_traits;
template <class M>
struct custom_traits<bool (*)(const nlohmann::json*, M&)> {
  using member = M;
};
template <auto F>
bool call_custom(const nlohmann::json* v, void* m) {
  using M = typename custom_traits<decltype(F)>::member;
  return F(v, *static_cast<M*>(m));
}

bool read_answer(const TypeInfo* type, const nlohmann::json& value, void* out);

}  // namespace detail

// The member's rule in an answer.
constexpr detail::AnswerOpt answer(const AnswerRule& rule) { return {&rule}; }
// Where the service keeps the member when it is not under the written key: pjson::at<"plan", "title">.
template <Lit... K>
inline constexpr detail::PathOpt at{&detail::PathHolder<K...>::value};
// The member must read, or the record is refused.
inline constexpr MarkerOpt<detail::kMust> must{};

// A named rule of the declaring component, as a last resort: bool read(const nlohmann::json*, M&).
template <auto F>
inline constexpr AnswerRule custom_rule{.shape = AnswerShape::Custom, .custom = &detail::call_custom<F>};
// The same, given the record's whole object (a member that comes from one of several keys).
template <auto F>
inline constexpr AnswerRule custom_object_rule{.shape = AnswerShape::Custom, .custom = &detail::call_custom<F>, .whole = true};

// The record's own rules: the members that must be present, a finish hook bool(T&) and a check
// of the object bool(const nlohmann::json&).
template <auto Finish = nullptr>
constexpr AnswerRecord answer_record(const std::string_view* present = nullptr, std::size_t present_count = 0,
                                     bool (*check)(const nlohmann::json&) = nullptr) {
  if constexpr (std::is_null_pointer_v<decltype(Finish)>) {
    return AnswerRecord{present, present_count, nullptr, check};
  } else {
    return AnswerRecord{present, present_count, &detail::call_finish<Finish>, check};
  }
}

// The record read leniently from an answer, or none when the answer is refused.
template <class T>
std::optional<T> from_answer(const nlohmann::json& value) {
  std::optional<T> out(std::in_place);
  if (!detail::read_answer(detail::type_of<T>(), value, &*out)) out.reset();
  return out;
}

// Reads into a fresh `out` (a record, or a list or map walked by `rule`); false when refused.
bool read_answer_with(const AnswerRule& rule, const detail::TypeInfo* type, const nlohmann::json* value, void* out);

// A value read by one rule (a list of entries, say), or none when the rule fails it. `value` is
// nullptr for an absent member.
template <class T>
std::optional<T> from_answer_with(const AnswerRule& rule, const nlohmann::json* value) {
  std::optional<T> out(std::in_place);
  if (!read_answer_with(rule, detail::type_of<T>(), value, &*out)) out.reset();
  return out;
}

}  // namespace pjson
